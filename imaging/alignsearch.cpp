#include "imaging/alignsearch.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kMinOverlap = 0.04;  // of the shorter plate's height
constexpr double kMaxOverlap = 0.50;
constexpr double kMaxShift = 0.07;    // of the wider plate's width, beyond the edges lining up
constexpr int kMinShift = 32;         // columns, however narrow the plates
constexpr int kCoarseCandidates = 12; // coarse maxima followed down the levels
constexpr int kKeptPerLevel[] = {6, 4, 3};
constexpr int kRefineRadius = 2;      // window on each finer level, in its pixels
constexpr int kLevelRows = 96;        // rows compared per placement while following candidates
constexpr int kSettleReach = 4;       // full-resolution pixels around the finest level's answer
constexpr int kSettleRounds = 4;      // re-centrings at full resolution before giving up
constexpr int kSettleRows = 384;      // of the overlap's middle, compared at full resolution
// The verdict: strips of the overlap searched on their own, and the lead over other placements.
constexpr int kStrips = 8;            // fewer, but at least kFewestStrips, on narrow plates
constexpr int kFewestStrips = 4;
constexpr int kMinStripColumns = 8;
constexpr int kStripRadius = 3;       // each strip's window around the placement, finest-level pixels
constexpr int kStripRows = 160;       // rows compared per strip and placement
constexpr int kApart = 3;             // placements this far from a strip's peak are elsewhere
constexpr double kStripMinCorrelation = 0.1;
constexpr double kStripMinLead = 0.02;
// Share of the strips that must agree for a confident seam: 5 of 8, where look-alikes made 3 at
// most.
constexpr double kConfidentScore = 5.0 / 8;
constexpr double kMinMargin = 0.05;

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
    const int shift = std::max(kMinShift, int(std::lround(kMaxShift * std::max(u.nColumns, l.nColumns))));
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

AlignWindow Around(const Candidate& c, int radius, const AlignWindow& limit)
{
    return {std::max(limit.nDyMin, c.dy - radius), std::min(limit.nDyMax, c.dy + radius),
            std::max(limit.nDxMin, c.dx - radius), std::min(limit.nDxMax, c.dx + radius)};
}

Candidate BestInWindow(const AlignFloatPlane& u, const AlignFloatPlane& l, const AlignWindow& w, int maxRows)
{
    Candidate best;
    for (int dy = w.nDyMin; dy <= w.nDyMax; ++dy)
        for (int dx = w.nDxMin; dx <= w.nDxMax; ++dx) {
            const double s = OverlapCorrelation(u, l, dy, dx, AlignLevelBorder(), maxRows);
            if (s > best.score)
                best = {dy, dx, s};
        }
    return best;
}

// Every placement on the coarsest level, each overlap compared on all of its rows; the local
// maxima, best first.
std::vector<Candidate> CoarseMaxima(const AlignLevel& u, const AlignLevel& l, const AlignWindow& r)
{
    const int ny = r.Height(), nx = r.Width();
    if (ny <= 0 || nx <= 0)
        return {};
    std::vector<double> score(size_t(ny) * size_t(nx));
    for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix)
            score[size_t(iy * nx + ix)] =
                OverlapCorrelation(u.Plane(), l.Plane(), r.nDyMin + iy, r.nDxMin + ix, AlignLevelBorder(), 0);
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

// Candidates that have come to the same place are one.
void MergeNeighbours(std::vector<Candidate>& c)
{
    SortByScore(c);
    std::vector<Candidate> kept;
    for (const Candidate& x : c) {
        const bool near = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            return std::abs(k.dy - x.dy) <= 1 && std::abs(k.dx - x.dx) <= 1;
        });
        if (!near)
            kept.push_back(x);
    }
    c = kept;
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

// The share of strips of the overlap, each searched on its own around the placement, find their
// best match within a pixel of it, and a clear one. Structure that only looks alike (a ruler's
// ticks repeating, anatomy running on across a gap) agrees in a strip or two; the same anatomy
// agrees in every strip that shows it.
double AgreeingStrips(const AlignFloatPlane& u, const AlignFloatPlane& l, const Candidate& at)
{
    const int border = AlignLevelBorder();
    const int c0 = std::max(border, border - at.dx), c1 = std::min(l.nColumns, u.nColumns - at.dx) - border;
    const int strips = std::min(kStrips, (c1 - c0) / kMinStripColumns);
    if (strips < kFewestStrips)
        return 0;
    constexpr int side = 2 * kStripRadius + 1;
    int agreeing = 0;
    for (int k = 0; k < strips; ++k) {
        const int begin = c0 + (c1 - c0) * k / strips, end = c0 + (c1 - c0) * (k + 1) / strips;
        double grid[side][side];
        Candidate peak;
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                grid[i][j] = OverlapCorrelation(u, l, at.dy + i - kStripRadius, at.dx + j - kStripRadius,
                                                AlignLevelBorder(), kStripRows, begin, end);
                if (grid[i][j] > peak.score)
                    peak = {i - kStripRadius, j - kStripRadius, grid[i][j]};
            }
        double elsewhere = -1;  // the best of the strip's placements clearly apart from its peak
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                if (std::max(std::abs(i - kStripRadius - peak.dy), std::abs(j - kStripRadius - peak.dx)) >= kApart)
                    elsewhere = std::max(elsewhere, grid[i][j]);
        agreeing += std::abs(peak.dy) <= 1 && std::abs(peak.dx) <= 1 && peak.score >= kStripMinCorrelation &&
                    peak.score - elsewhere >= kStripMinLead;
    }
    return double(agreeing) / strips;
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
    std::vector<Candidate> found =
        CoarseMaxima(*WithFactor(upper, factor), *WithFactor(lower, factor), AtFactor(full, factor));
    if (found.size() > size_t(kCoarseCandidates))
        found.resize(size_t(kCoarseCandidates));
    for (size_t i = 1; i < factors.size(); ++i) {
        const int step = factor / factors[i];
        factor = factors[i];
        const AlignFloatPlane u = WithFactor(upper, factor)->Plane(), l = WithFactor(lower, factor)->Plane();
        const AlignWindow limit = AtFactor(full, factor);
        const bool finest = i + 1 == factors.size();
        for (Candidate& c : found) {
            const Candidate scaled{c.dy * step, c.dx * step, c.score};
            c = BestInWindow(u, l, Around(scaled, kRefineRadius, limit), kLevelRows);
        }
        MergeNeighbours(found);
        const size_t kept = size_t(kKeptPerLevel[std::min(i, std::size(kKeptPerLevel)) - 1]);
        if (found.size() > kept && !finest)
            found.resize(kept);
    }
    if (found.empty() || found.front().score <= -1)
        return result;
    // The winner and its rival judged on every row of their overlaps.
    const AlignLevel& u = *WithFactor(upper, factor);
    const AlignLevel& l = *WithFactor(lower, factor);
    for (Candidate& c : found)
        c.score = OverlapCorrelation(u.Plane(), l.Plane(), c.dy, c.dx, AlignLevelBorder(), 0);
    SortByScore(found);
    const Candidate& best = found.front();
    const double rival = found.size() > 1 ? std::max(0.0, found[1].score) : 0.0;
    result.nDy = best.dy * factor;
    result.nDx = best.dx * factor;
    result.dCorrelation = best.score;
    result.dMargin = best.score - rival;
    return result;
}

PairAlignment JudgeSeam(const AlignPlate& upper, const AlignPlate& lower, const PairAlignment& found)
{
    PairAlignment judged = found;
    const std::vector<int> factors = CommonFactors(upper, lower);
    if (factors.empty() || found.dCorrelation <= 0)
        return judged;
    const int f = factors.back();
    const Candidate at{found.nDy / f, found.nDx / f, found.dCorrelation};
    judged.dScore = AgreeingStrips(WithFactor(upper, f)->Plane(), WithFactor(lower, f)->Plane(), at);
    // A rival placement nearly as good caps the score below confident, in proportion.
    if (found.dMargin < kMinMargin)
        judged.dScore = std::min(judged.dScore, 0.99 * kConfidentScore * found.dMargin / kMinMargin);
    judged.bConfident = judged.dScore >= kConfidentScore;
    return judged;
}

PairAlignment SettleAtFullResolution(const AlignPlate& upper, const AlignPlate& lower, const PairAlignment& found)
{
    if (found.dCorrelation <= 0)
        return found;
    const AlignWindow limit = FullRange(upper.image, lower.image);
    const AlignWindow reach = Around({found.nDy, found.nDx, 0}, kSettleReach, limit);
    // A band of the overlap's middle rows is made at full resolution, the same rows of the lower
    // plate compared at every placement within reach.
    const int overlap = std::min(lower.image.nRows, upper.image.nRows - found.nDy);
    const int rows = std::min(overlap, kSettleRows);
    const int first = (overlap - rows) / 2;
    const AlignLevel l = MakeAlignLevel(lower.image, 1, first, first + rows);
    const AlignLevel u = MakeAlignLevel(upper.image, 1, first + reach.nDyMin, first + rows + reach.nDyMax);
    Candidate centre{found.nDy, found.nDx, -1};
    for (int round = 0; round < kSettleRounds; ++round) {
        const AlignWindow w = Around(centre, 1, reach);
        const Candidate best = BestInWindow(u.Plane(), l.Plane(), w, 0);
        if (best.score <= -1)
            break;
        const bool inside = (best.dy > w.nDyMin || w.nDyMin == reach.nDyMin) &&
                            (best.dy < w.nDyMax || w.nDyMax == reach.nDyMax) &&
                            (best.dx > w.nDxMin || w.nDxMin == reach.nDxMin) &&
                            (best.dx < w.nDxMax || w.nDxMax == reach.nDxMax);
        centre = best;
        if (inside)
            break;
    }
    PairAlignment settled = found;
    if (centre.score > -1) {
        settled.nDy = centre.dy;
        settled.nDx = centre.dx;
    }
    return settled;
}
