#include "view/alignlevels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kMinSide = 32;        // smallest level side worth comparing
constexpr int kCoarseRows = 64;     // the coarsest level keeps at least this many rows
constexpr int kShadingRadius = 2;   // half-width of the neighbourhood whose mean is removed

// One value per F × F block: the mean of the F pixels across its middle row. Reading the plate
// is most of the alignment's memory traffic, and the levels need its structure, not each row's
// noise; the settling at full resolution compares whole rows.
template <int F>
AlignLevel Reduce(const AlignImage& image)
{
    constexpr float kScale = 1.0f / float(F);
    AlignLevel level;
    level.nFactor = F;
    level.nColumns = image.nColumns / F;
    level.nRows = image.nRows / F;
    level.values.resize(size_t(level.nColumns) * size_t(level.nRows));
    for (int y = 0; y < level.nRows; ++y) {
        const uint16_t* src = image.pPixels + (ptrdiff_t(y) * F + F / 2) * image.nColumns;
        float* out = level.values.data() + ptrdiff_t(y) * level.nColumns;
        for (int x = 0; x < level.nColumns; ++x) {
            uint32_t sum = 0;
            for (int k = 0; k < F; ++k)
                sum += src[x * F + k];
            out[x] = float(sum) * kScale;
        }
    }
    return level;
}

AlignLevel Halve(const AlignLevel& fine)
{
    AlignLevel level;
    level.nFactor = fine.nFactor * 2;
    level.nColumns = fine.nColumns / 2;
    level.nRows = fine.nRows / 2;
    level.values.resize(size_t(level.nColumns) * size_t(level.nRows));
    for (int y = 0; y < level.nRows; ++y) {
        const float* a = fine.values.data() + ptrdiff_t(2 * y) * fine.nColumns;
        const float* b = a + fine.nColumns;
        float* out = level.values.data() + ptrdiff_t(y) * level.nColumns;
        for (int x = 0; x < level.nColumns; ++x)
            out[x] = 0.25f * (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
    }
    return level;
}

// 1 / the number of positions within [i - r, i + r] ∩ [0, n), for each i.
std::vector<float> InverseCounts(int n, int r)
{
    std::vector<float> inverse(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        inverse[size_t(i)] = 1.0f / float(std::min(n - 1, i + r) - std::max(0, i - r) + 1);
    return inverse;
}

// Each value minus the mean of its neighbourhood clipped to the plane. Both passes go row by
// row, in order in memory.
void RemoveShading(AlignLevel& level)
{
    const int w = level.nColumns, h = level.nRows, r = kShadingRadius;
    const std::vector<float> inverseX = InverseCounts(w, r), inverseY = InverseCounts(h, r);
    std::vector<float> across(level.values.size());
    for (int y = 0; y < h; ++y) {
        const float* in = level.values.data() + ptrdiff_t(y) * w;
        float* out = across.data() + ptrdiff_t(y) * w;
        auto clipped = [&](int x) {
            float sum = 0;
            for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k)
                sum += in[k];
            out[x] = sum * inverseX[size_t(x)];
        };
        for (int x = 0; x < std::min(r, w); ++x)
            clipped(x);
        // Inside, the window is whole: plain sums the compiler vectorises.
        for (int x = r; x < w - r; ++x) {
            float sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += in[x + k];
            out[x] = sum * inverseX[size_t(x)];
        }
        for (int x = std::max(r, w - r); x < w; ++x)
            clipped(x);
    }
    std::vector<float> sum(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const int k0 = std::max(0, y - r), k1 = std::min(h - 1, y + r);
        std::copy_n(across.begin() + ptrdiff_t(k0) * w, w, sum.begin());
        for (int k = k0 + 1; k <= k1; ++k) {
            const float* add = across.data() + ptrdiff_t(k) * w;
            for (int x = 0; x < w; ++x)
                sum[size_t(x)] += add[x];
        }
        float* row = level.values.data() + ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            row[x] -= sum[size_t(x)] * inverseY[size_t(y)];
    }
}

// Each row's and each column's mean taken out: a grid's lines, which run across the whole plate
// and repeat at every pitch, would otherwise match at the wrong repeat as well as the right one.
void RemoveLines(AlignLevel& level)
{
    const int w = level.nColumns, h = level.nRows;
    std::vector<double> columnSums(static_cast<size_t>(w), 0.0);
    for (int y = 0; y < h; ++y) {
        float* row = level.values.data() + ptrdiff_t(y) * w;
        double sum = 0;
        for (int x = 0; x < w; ++x)
            sum += row[x];
        const float mean = float(sum / w);
        for (int x = 0; x < w; ++x) {
            row[x] -= mean;
            columnSums[size_t(x)] += row[x];
        }
    }
    std::vector<float> columnMeans(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        columnMeans[size_t(x)] = float(columnSums[size_t(x)] / h);
    for (int y = 0; y < h; ++y) {
        float* row = level.values.data() + ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            row[x] -= columnMeans[size_t(x)];
    }
}

}  // namespace

std::vector<AlignLevel> BuildAlignLevels(const AlignImage& image)
{
    std::vector<AlignLevel> levels;
    if (!image.pPixels || image.nColumns < kMinSide || image.nRows < kMinSide)
        return levels;
    int factor = 4;
    while (factor > 1 && (image.nColumns / factor < kMinSide || image.nRows / factor < kMinSide))
        factor /= 2;
    levels.push_back(factor == 4 ? Reduce<4>(image) : factor == 2 ? Reduce<2>(image) : Reduce<1>(image));
    while (levels.back().nRows / 2 >= kCoarseRows && levels.back().nColumns / 2 >= kMinSide)
        levels.push_back(Halve(levels.back()));
    for (AlignLevel& level : levels) {
        RemoveShading(level);
        RemoveLines(level);
    }
    return levels;
}
