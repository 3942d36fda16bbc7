#include "view/alignsearch.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kMinOverlap = 0.03;  // of the shorter plate's height
constexpr double kMaxOverlap = 0.50;
constexpr double kMaxShift = 0.07;    // of the wider plate's width, beyond the edges lining up
constexpr double kEdgeRows = 0.015;   // top rows of the lower plate left out: cassette edge
// Coarse maxima followed down the levels: many where comparing is cheap, the best and its rival
// on the finest.
constexpr int kHypotheses[] = {6, 3, 2};
constexpr int kRefineRadius = 2;      // window on each finer level, in its pixels
constexpr int kLevelRows = 32;        // rows compared per placement on the finer levels
// Rows compared per placement at full resolution: few while the window is wide, more for the
// last pixel.
constexpr int kFullRows = 16;
constexpr int kFinalRows = 64;
constexpr int kSettleRounds = 4;      // re-centrings at full resolution before giving up
constexpr double kMinScore = 0.5;
constexpr double kMinMargin = 0.1;

struct Extent {
    int columns, rows;
};

struct Candidate {
    int dy = 0, dx = 0;
    double score = -1;
};

void SortByScore(std::vector<Candidate>& c)
{
    std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

AlignWindow FullRange(const AlignImage& u, const AlignImage& l)
{
    const int h = std::min(u.nRows, l.nRows);
    const int shift = int(std::lround(kMaxShift * std::max(u.nColumns, l.nColumns)));
    // A narrower lower plate may sit at the upper one's left edge, its right edge or anywhere
    // between.
    const int slack = u.nColumns - l.nColumns;
    return {u.nRows - int(std::lround(kMaxOverlap * h)), u.nRows - std::max(2, int(std::lround(kMinOverlap * h))),
            std::min(0, slack) - shift, std::max(0, slack) + shift};
}

int FloorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

AlignWindow AtFactor(const AlignWindow& r, int f)
{
    return {FloorDiv(r.nDyMin, f), -FloorDiv(-r.nDyMax, f), FloorDiv(r.nDxMin, f), -FloorDiv(-r.nDxMax, f)};
}

int EdgeRows(const AlignImage& lower, int factor)
{
    return int(std::ceil(kEdgeRows * lower.nRows / factor));
}

// The part of the lower plate that overlaps the upper one at every placement of the window,
// sampled down to about maxRows rows (all when 0).
AlignRegion CommonRegion(Extent u, Extent l, const AlignWindow& w, int edgeRows, int maxRows)
{
    AlignRegion r;
    r.nRow0 = std::max(edgeRows, -w.nDyMin);
    r.nRow1 = std::min(l.rows, u.rows - w.nDyMax);
    r.nCol0 = std::max(0, -w.nDxMin);
    r.nCol1 = std::min(l.columns, u.columns - w.nDxMax);
    if (maxRows > 0)
        r.nRowStep = std::max(1, (r.nRow1 - r.nRow0 + maxRows - 1) / maxRows);
    return r;
}

bool Usable(const AlignRegion& r)
{
    return r.nRow1 - r.nRow0 >= 2 && r.nCol1 - r.nCol0 >= 8;
}

Extent ExtentOf(const AlignLevel& l)
{
    return {l.nColumns, l.nRows};
}

Extent ExtentOf(const AlignImage& i)
{
    return {i.nColumns, i.nRows};
}

AlignWindow Around(const Candidate& c, int radius, const AlignWindow& limit)
{
    return {std::max(limit.nDyMin, c.dy - radius), std::min(limit.nDyMax, c.dy + radius),
            std::max(limit.nDxMin, c.dx - radius), std::min(limit.nDxMax, c.dx + radius)};
}

// Every placement of the window compared on the same samples; -1 scores where none fit.
template <class Plane>
std::vector<double> Scores(const Plane& u, const Plane& l, Extent ue, Extent le, const AlignWindow& w, int edge,
                           int maxRows)
{
    const AlignRegion region = CommonRegion(ue, le, w, edge, maxRows);
    if (w.nDyMax < w.nDyMin || w.nDxMax < w.nDxMin)
        return {};
    if (!Usable(region))
        return std::vector<double>(size_t(w.nDyMax - w.nDyMin + 1) * size_t(w.Width()), -1.0);
    return WindowCorrelations(u, l, w, region);
}

template <class Plane>
Candidate BestInWindow(const Plane& u, const Plane& l, Extent ue, Extent le, const AlignWindow& w, int edge,
                       int maxRows)
{
    const std::vector<double> scores = Scores(u, l, ue, le, w, edge, maxRows);
    Candidate best;
    for (size_t i = 0; i < scores.size(); ++i)
        if (scores[i] > best.score)
            best = {w.nDyMin + int(i) / w.Width(), w.nDxMin + int(i) % w.Width(), scores[i]};
    return best;
}

// Every placement on the coarsest level, each overlap compared on all of its rows; the local
// maxima, best first.
std::vector<Candidate> CoarseMaxima(const AlignLevel& u, const AlignLevel& l, const AlignWindow& r, int edge)
{
    const int ny = r.nDyMax - r.nDyMin + 1, nx = r.Width();
    if (ny <= 0 || nx <= 0)
        return {};
    std::vector<double> score;
    for (int dy = r.nDyMin; dy <= r.nDyMax; ++dy) {
        const std::vector<double> row =
            Scores(u.Plane(), l.Plane(), ExtentOf(u), ExtentOf(l), {dy, dy, r.nDxMin, r.nDxMax}, edge, 0);
        score.insert(score.end(), row.begin(), row.end());
    }
    std::vector<Candidate> maxima;
    for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix) {
            const double s = score[size_t(iy * nx + ix)];
            bool peak = s > -1;
            for (int jy = std::max(0, iy - 1); peak && jy <= std::min(ny - 1, iy + 1); ++jy)
                for (int jx = std::max(0, ix - 1); peak && jx <= std::min(nx - 1, ix + 1); ++jx) {
                    const double t = score[size_t(jy * nx + jx)];
                    // Of a plateau only its first cell counts.
                    peak = t < s || (t == s && (jy > iy || (jy == iy && jx >= ix)));
                }
            if (peak)
                maxima.push_back({r.nDyMin + iy, r.nDxMin + ix, s});
        }
    SortByScore(maxima);
    return maxima;
}

const AlignLevel* WithFactor(const AlignPlate& plate, int factor)
{
    for (const AlignLevel& level : plate.levels)
        if (level.nFactor == factor)
            return &level;
    return nullptr;
}

// Factors both plates have, coarsest first.
std::vector<int> CommonFactors(const AlignPlate& u, const AlignPlate& l)
{
    std::vector<int> factors;
    for (auto it = u.levels.rbegin(); it != u.levels.rend(); ++it)
        if (WithFactor(l, it->nFactor))
            factors.push_back(it->nFactor);
    return factors;
}

}  // namespace

AlignPlate PrepareAlignPlate(const AlignImage& image)
{
    return {image, BuildAlignLevels(image)};
}

PairAlignment SearchReduced(const AlignPlate& upper, const AlignPlate& lower)
{
    PairAlignment result;
    const std::vector<int> factors = CommonFactors(upper, lower);
    if (factors.empty())
        return result;
    const AlignWindow full = FullRange(upper.image, lower.image);
    int factor = factors.front();
    std::vector<Candidate> found = CoarseMaxima(*WithFactor(upper, factor), *WithFactor(lower, factor),
                                                AtFactor(full, factor), EdgeRows(lower.image, factor));
    for (size_t i = 1; i < factors.size(); ++i) {
        const size_t kept = size_t(kHypotheses[std::min(i, std::size(kHypotheses)) - 1]);
        if (found.size() > kept)
            found.resize(kept);
        const int step = factor / factors[i];  // 2: both plates halve level by level
        factor = factors[i];
        const AlignLevel& u = *WithFactor(upper, factor);
        const AlignLevel& l = *WithFactor(lower, factor);
        const AlignWindow limit = AtFactor(full, factor);
        for (Candidate& c : found)
            c = BestInWindow(u.Plane(), l.Plane(), ExtentOf(u), ExtentOf(l),
                             Around({c.dy * step, c.dx * step}, kRefineRadius, limit), EdgeRows(lower.image, factor),
                             kLevelRows);
        SortByScore(found);
    }
    if (found.empty() || found.front().score <= -1)
        return result;
    const Candidate& best = found.front();
    double rival = 0;
    for (size_t i = 1; i < found.size(); ++i)
        if (std::abs(found[i].dy - best.dy) > 1 || std::abs(found[i].dx - best.dx) > 1) {
            rival = std::max(0.0, found[i].score);
            break;
        }
    result.nDy = best.dy * factor;
    result.nDx = best.dx * factor;
    result.dScore = std::clamp(best.score, 0.0, 1.0);
    result.dMargin = std::max(0.0, result.dScore - rival);
    result.bConfident = result.dScore >= kMinScore && result.dMargin >= kMinMargin;
    return result;
}

PairAlignment SettleAtFullResolution(const AlignPlate& upper, const AlignPlate& lower,
                                     const PairAlignment& found)
{
    const std::vector<int> factors = CommonFactors(upper, lower);
    if (factors.empty() || factors.back() == 1)
        return found;
    const int radius = std::max(2, factors.back() - 1);
    const AlignWindow limit = FullRange(upper.image, lower.image);
    const int edge = EdgeRows(lower.image, 1);
    Candidate centre{found.nDy, found.nDx, 0};
    for (int round = 0; round < kSettleRounds; ++round) {
        const AlignWindow w = Around(centre, radius, limit);
        const Candidate best = BestInWindow(upper.image, lower.image, ExtentOf(upper.image),
                                            ExtentOf(lower.image), w, edge, kFullRows);
        if (best.score <= -1)
            break;
        const bool inside = (best.dy > w.nDyMin || w.nDyMin == limit.nDyMin) &&
                            (best.dy < w.nDyMax || w.nDyMax == limit.nDyMax) &&
                            (best.dx > w.nDxMin || w.nDxMin == limit.nDxMin) &&
                            (best.dx < w.nDxMax || w.nDxMax == limit.nDxMax);
        centre = best;
        if (inside)
            break;
    }
    const Candidate last = BestInWindow(upper.image, lower.image, ExtentOf(upper.image), ExtentOf(lower.image),
                                        Around(centre, 1, limit), edge, kFinalRows);
    if (last.score > -1)
        centre = last;
    PairAlignment settled = found;
    settled.nDy = centre.dy;
    settled.nDx = centre.dx;
    return settled;
}
