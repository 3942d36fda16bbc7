#include "view/alignlevels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kMinSide = 32;        // smallest level side worth comparing
constexpr int kCoarseRows = 64;     // the coarsest level keeps at least this many rows
constexpr int kShadingRadius = 2;   // half-width of the neighbourhood whose mean is removed

AlignLevel Reduce(const AlignImage& image, int factor)
{
    AlignLevel level;
    level.nFactor = factor;
    level.nColumns = image.nColumns / factor;
    level.nRows = image.nRows / factor;
    level.values.resize(size_t(level.nColumns) * size_t(level.nRows));
    const int used = level.nColumns * factor;
    std::vector<uint32_t> rowSums(static_cast<size_t>(used));
    const float scale = 1.0f / float(factor * factor);
    for (int y = 0; y < level.nRows; ++y) {
        std::fill(rowSums.begin(), rowSums.end(), 0u);
        for (int k = 0; k < factor; ++k) {
            const uint16_t* src = image.pPixels + ptrdiff_t(y * factor + k) * image.nColumns;
            for (int x = 0; x < used; ++x)
                rowSums[size_t(x)] += src[x];
        }
        float* out = level.values.data() + ptrdiff_t(y) * level.nColumns;
        for (int x = 0; x < level.nColumns; ++x) {
            uint32_t sum = 0;
            for (int k = 0; k < factor; ++k)
                sum += rowSums[size_t(x * factor + k)];
            out[x] = float(sum) * scale;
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

// Running mean over [i - r, i + r] clipped to [0, n), along a line of n values `stride` apart.
void BoxMean(const float* in, float* out, int n, ptrdiff_t stride, int r)
{
    double sum = 0;
    for (int i = 0; i < std::min(r, n); ++i)
        sum += in[i * stride];
    for (int i = 0; i < n; ++i) {
        if (i + r < n)
            sum += in[(i + r) * stride];
        if (i - r - 1 >= 0)
            sum -= in[(i - r - 1) * stride];
        const int count = std::min(n - 1, i + r) - std::max(0, i - r) + 1;
        out[i * stride] = float(sum / count);
    }
}

void RemoveShading(AlignLevel& level)
{
    const int w = level.nColumns, h = level.nRows;
    std::vector<float> across(level.values.size()), mean(level.values.size());
    for (int y = 0; y < h; ++y)
        BoxMean(level.values.data() + ptrdiff_t(y) * w, across.data() + ptrdiff_t(y) * w, w, 1,
                kShadingRadius);
    for (int x = 0; x < w; ++x)
        BoxMean(across.data() + x, mean.data() + x, h, w, kShadingRadius);
    for (size_t i = 0; i < level.values.size(); ++i)
        level.values[i] -= mean[i];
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
    levels.push_back(Reduce(image, factor));
    while (levels.back().nRows / 2 >= kCoarseRows && levels.back().nColumns / 2 >= kMinSide)
        levels.push_back(Halve(levels.back()));
    for (AlignLevel& level : levels)
        RemoveShading(level);
    return levels;
}
