#include "imaging/align.h"

#include <algorithm>
#include <numeric>

#include "imaging/alignsearch.h"
#include "imaging/alignthreads.h"

namespace {

// The input order stacked without overlap: what a caller shows when nothing better is known.
ArrangementProposal Stacked(const std::vector<AlignImage>& images)
{
    ArrangementProposal p;
    p.order.resize(images.size());
    std::iota(p.order.begin(), p.order.end(), 0);
    p.x.assign(images.size(), 0);
    p.y.assign(images.size(), 0);
    for (size_t i = 1; i < images.size(); ++i) {
        p.y[i] = p.y[i - 1] + images[i - 1].nRows;
        p.seams.push_back({0, images[i - 1].nRows, 0, 0, false});
    }
    return p;
}

bool AllConfident(const std::vector<PairAlignment>& seams)
{
    return std::all_of(seams.begin(), seams.end(), [](const PairAlignment& s) { return s.bConfident; });
}

bool AnyPlacement(const std::vector<PairAlignment>& seams)
{
    return !seams.empty() &&
           std::all_of(seams.begin(), seams.end(), [](const PairAlignment& s) { return s.dCorrelation > 0; });
}

// Seams that agree strip by strip first, then those whose structure agrees best.
bool Better(const std::vector<PairAlignment>& a, const std::vector<PairAlignment>& b)
{
    double scoreA = 0, scoreB = 0, correlationA = 0, correlationB = 0;
    for (const PairAlignment& s : a) {
        scoreA += s.dScore;
        correlationA += s.dCorrelation;
    }
    for (const PairAlignment& s : b) {
        scoreB += s.dScore;
        correlationB += s.dCorrelation;
    }
    return scoreA != scoreB ? scoreA > scoreB : correlationA > correlationB;
}

double WeakestScore(const std::vector<PairAlignment>& seams)
{
    double weakest = 1;
    for (const PairAlignment& s : seams)
        weakest = std::min(weakest, s.dScore);
    return weakest;
}

struct OrderChoice {
    std::vector<int> order;
    std::vector<PairAlignment> seams;
};

// The order whose seams agree best, from the searched pairs (pair[upper * n + lower]).
OrderChoice BestOrder(const std::vector<PairAlignment>& pair, size_t n)
{
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    OrderChoice best;
    do {
        std::vector<PairAlignment> seams;
        for (size_t k = 0; k + 1 < n; ++k)
            seams.push_back(pair[size_t(order[k]) * n + size_t(order[k + 1])]);
        if (best.order.empty() || Better(seams, best.seams)) {
            best.order = order;
            best.seams = seams;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

}  // namespace

PairAlignment AlignPair(const AlignImage& upper, const AlignImage& lower)
{
    const AlignImage images[] = {upper, lower};
    AlignPlate plates[2];
    RunEach(2, [&](size_t i) { plates[i] = PrepareAlignPlate(images[i]); });
    const PairAlignment found = JudgeSeam(plates[0], plates[1], SearchReduced(plates[0], plates[1]));
    return SettleAtFullResolution(plates[0], plates[1], found);
}

ArrangementProposal ProposeArrangement(const std::vector<AlignImage>& images)
{
    const size_t n = images.size();
    if (n < 2 || n > 3)
        return Stacked(images);
    std::vector<AlignPlate> plates(n);
    RunEach(n, [&](size_t i) { plates[i] = PrepareAlignPlate(images[i]); });
    // Each ordered pair is searched once; the orders only combine them.
    std::vector<size_t> ordered;  // upper * n + lower
    for (size_t k = 0; k < n * n; ++k)
        if (k / n != k % n)
            ordered.push_back(k);
    std::vector<PairAlignment> pair(n * n);
    RunEach(ordered.size(), [&](size_t i) {
        const size_t k = ordered[i];
        pair[k] = JudgeSeam(plates[k / n], plates[k % n], SearchReduced(plates[k / n], plates[k % n]));
    });

    const OrderChoice best = BestOrder(pair, n);
    if (!AnyPlacement(best.seams)) {
        ArrangementProposal p = Stacked(images);
        p.dConfidence = WeakestScore(best.seams);
        return p;
    }
    ArrangementProposal p;
    p.order = best.order;
    p.seams = best.seams;
    RunEach(n - 1, [&](size_t k) {
        const AlignPlate& upper = plates[size_t(p.order[k])];
        const AlignPlate& lower = plates[size_t(p.order[k + 1])];
        p.seams[k] = SettleAtFullResolution(upper, lower, p.seams[k]);
    });
    p.dConfidence = WeakestScore(p.seams);
    p.bPlaced = true;
    p.bConfident = AllConfident(p.seams);
    p.x.assign(n, 0);
    p.y.assign(n, 0);
    for (size_t k = 0; k + 1 < n; ++k) {
        const size_t a = size_t(p.order[k]), b = size_t(p.order[k + 1]);
        p.x[b] = p.x[a] + p.seams[k].nDx;
        p.y[b] = p.y[a] + p.seams[k].nDy;
    }
    const int left = *std::min_element(p.x.begin(), p.x.end());
    for (int& x : p.x)
        x -= left;
    return p;
}
