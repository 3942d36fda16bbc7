#include "view/alignsearch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinOverlap = 0.03;  // of the shorter plate's height
constexpr double kMaxOverlap = 0.50;
constexpr double kMaxShift = 0.07;    // of the wider plate's width, either way of centred
constexpr double kEdgeRows = 0.015;   // top rows of the lower plate left out: cassette edge
constexpr int kHypotheses = 6;        // coarse maxima followed down the levels
constexpr int kRefineRadius = 2;      // window on each finer level, in its pixels
constexpr int kLevelRows = 64;        // rows compared per placement on the finer levels
constexpr int kFullRows = 48;         // rows compared per placement at full resolution
constexpr int kSettleRounds = 4;      // re-centrings at full resolution before giving up
constexpr double kMinScore = 0.5;
constexpr double kMinMargin = 0.1;

// Placements of the lower plate, inclusive bounds, in one level's pixels.
struct Range {
    int dyMin, dyMax, dxMin, dxMax;
};

struct Extent {
    int columns, rows;
};

struct Candidate {
    int dy = 0, dx = 0;
    double score = -1;
};

Range FullRange(const AlignImage& u, const AlignImage& l)
{
    const int h = std::min(u.nRows, l.nRows);
    const int w = std::max(u.nColumns, l.nColumns);
    const int centre = (u.nColumns - l.nColumns) / 2;
    const int shift = int(std::lround(kMaxShift * w));
    return {u.nRows - int(std::lround(kMaxOverlap * h)),
            u.nRows - std::max(2, int(std::lround(kMinOverlap * h))), centre - shift, centre + shift};
}

int FloorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

Range AtFactor(const Range& r, int f)
{
    return {FloorDiv(r.dyMin, f), -FloorDiv(-r.dyMax, f), FloorDiv(r.dxMin, f), -FloorDiv(-r.dxMax, f)};
}

int EdgeRows(const AlignImage& lower, int factor)
{
    return int(std::ceil(kEdgeRows * lower.nRows / factor));
}

// The part of the lower plate that overlaps the upper one at every placement of the window,
// `spare` columns kept free on the right, sampled down to about maxRows rows.
AlignRegion CommonRegion(Extent u, Extent l, const Range& w, int edgeRows, int spare, int maxRows)
{
    AlignRegion r;
    r.nRow0 = std::max(edgeRows, -w.dyMin);
    r.nRow1 = std::min(l.rows, u.rows - w.dyMax);
    r.nCol0 = std::max(0, -w.dxMin);
    r.nCol1 = std::min(l.columns - spare, u.columns - spare - w.dxMax);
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

Range Window(const Candidate& c, int radius, const Range& limit)
{
    return {std::max(limit.dyMin, c.dy - radius), std::min(limit.dyMax, c.dy + radius),
            std::max(limit.dxMin, c.dx - radius), std::min(limit.dxMax, c.dx + radius)};
}

// Best placement within the window, every placement compared on the same rows and columns.
template <class Plane>
Candidate BestInWindow(const Plane& u, const Plane& l, Extent ue, Extent le, const Range& w, int edge,
                       int spare, int maxRows)
{
    Candidate best;
    const AlignRegion region = CommonRegion(ue, le, w, edge, spare, maxRows);
    if (!Usable(region))
        return best;
    for (int dy = w.dyMin; dy <= w.dyMax; ++dy)
        for (int dx = w.dxMin; dx <= w.dxMax; ++dx) {
            const double s = StripCorrelation(u, l, dy, dx, region);
            if (s > best.score)
                best = {dy, dx, s};
        }
    return best;
}

// Every placement on the coarsest level; the local maxima, best first.
std::vector<Candidate> CoarseMaxima(const AlignLevel& u, const AlignLevel& l, const Range& r, int edge)
{
    const int ny = r.dyMax - r.dyMin + 1, nx = r.dxMax - r.dxMin + 1;
    if (ny <= 0 || nx <= 0)
        return {};
    std::vector<double> score(size_t(ny) * size_t(nx), -2);
    for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix) {
            const Range one{r.dyMin + iy, r.dyMin + iy, r.dxMin + ix, r.dxMin + ix};
            const AlignRegion region = CommonRegion(ExtentOf(u), ExtentOf(l), one, edge, 0, 0);
            if (Usable(region))
                score[size_t(iy * nx + ix)] =
                    StripCorrelation(u.Plane(), l.Plane(), one.dyMin, one.dxMin, region);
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
                maxima.push_back({r.dyMin + iy, r.dxMin + ix, s});
        }
    std::sort(maxima.begin(), maxima.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    if (maxima.size() > size_t(kHypotheses))
        maxima.resize(size_t(kHypotheses));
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
    const Range full = FullRange(upper.image, lower.image);
    int factor = factors.front();
    std::vector<Candidate> found = CoarseMaxima(*WithFactor(upper, factor), *WithFactor(lower, factor),
                                                AtFactor(full, factor), EdgeRows(lower.image, factor));
    for (size_t i = 1; i < factors.size(); ++i) {
        const int step = factor / factors[i];  // 2: both plates halve level by level
        factor = factors[i];
        const AlignLevel& u = *WithFactor(upper, factor);
        const AlignLevel& l = *WithFactor(lower, factor);
        const Range limit = AtFactor(full, factor);
        for (Candidate& c : found) {
            const Candidate centre{c.dy * step, c.dx * step, c.score};
            c = BestInWindow(u.Plane(), l.Plane(), ExtentOf(u), ExtentOf(l),
                             Window(centre, kRefineRadius, limit), EdgeRows(lower.image, factor), 0,
                             kLevelRows);
        }
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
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
    const Range limit = FullRange(upper.image, lower.image);
    const Extent ue{upper.image.nColumns, upper.image.nRows};
    const Extent le{lower.image.nColumns, lower.image.nRows};
    const int edge = EdgeRows(lower.image, 1);
    Candidate centre{found.nDy, found.nDx, 0};
    for (int round = 0; round < kSettleRounds; ++round) {
        const Range w = Window(centre, radius, limit);
        const Candidate best = BestInWindow(upper.image, lower.image, ue, le, w, edge, 1, kFullRows);
        if (best.score <= -1)
            break;
        const bool inside = (best.dy > w.dyMin || w.dyMin == limit.dyMin) &&
                            (best.dy < w.dyMax || w.dyMax == limit.dyMax) &&
                            (best.dx > w.dxMin || w.dxMin == limit.dxMin) &&
                            (best.dx < w.dxMax || w.dxMax == limit.dxMax);
        centre = best;
        if (inside)
            break;
    }
    PairAlignment settled = found;
    settled.nDy = centre.dy;
    settled.nDx = centre.dx;
    return settled;
}
