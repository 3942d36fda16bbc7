#include "imaging/alignlevels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kMinSide = 32;        // smallest level side worth comparing
constexpr int kHalvedFrom = 512;    // plates at least this large in both sides start at factor 2
constexpr int kCoarseRows = 96;     // the coarsest level keeps at least this many rows
constexpr int kShadingRadius = 4;   // half-width of the neighbourhood whose mean is removed
constexpr float kClip = 3.0f;       // in units of the row's spread
constexpr double kRowMargin = 0.05; // of the width at each side, left out of a row's mean and spread:
                                    // the part the other plate may not have

// The block means of rows [firstRow, endRow) at factor F.
AlignLevel Reduce(const AlignImage& image, int factor, int firstRow, int endRow)
{
    AlignLevel level;
    level.nFactor = factor;
    level.nColumns = image.nColumns / factor;
    level.nFirstRow = firstRow;
    level.nRows = std::max(0, endRow - firstRow);
    level.nPlateRows = image.nRows / factor;
    level.values.assign(size_t(level.nColumns) * size_t(level.nRows), 0.0f);
    const float scale = 1.0f / float(factor * factor);
    std::vector<uint32_t> sums(size_t(level.nColumns));
    for (int y = 0; y < level.nRows; ++y) {
        float* out = level.values.data() + ptrdiff_t(y) * level.nColumns;
        const uint16_t* src = image.pPixels + ptrdiff_t(firstRow + y) * factor * image.nColumns;
        if (factor == 1) {
            std::copy(src, src + level.nColumns, out);
            continue;
        }
        if (factor == 2) {
            // Most of the plate is read here: the common case as plain sums the compiler vectorises.
            const uint16_t* next = src + image.nColumns;
            for (int x = 0; x < level.nColumns; ++x)
                out[x] = float(uint32_t(src[2 * x]) + src[2 * x + 1] + next[2 * x] + next[2 * x + 1]) * scale;
            continue;
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < factor; ++k, src += image.nColumns)
            for (int x = 0; x < level.nColumns; ++x) {
                uint32_t sum = 0;
                for (int j = 0; j < factor; ++j)
                    sum += src[x * factor + j];
                sums[size_t(x)] += sum;
            }
        for (int x = 0; x < level.nColumns; ++x)
            out[x] = float(sums[size_t(x)]) * scale;
    }
    return level;
}

void NormaliseRows(AlignLevel& level)
{
    const int w = level.nColumns;
    const int margin = int(kRowMargin * w);
    const int c0 = margin, c1 = std::max(margin + 1, w - margin);
    for (int y = 0; y < level.nRows; ++y) {
        float* row = level.values.data() + ptrdiff_t(y) * w;
        double sum = 0, squares = 0;
        for (int x = c0; x < c1; ++x) {
            sum += row[x];
            squares += double(row[x]) * row[x];
        }
        const double n = c1 - c0;
        const double mean = sum / n;
        const double variance = squares / n - mean * mean;
        // A row without contrast (blank, saturated) says nothing.
        const float inverse = variance > 1e-6 * (mean * mean + 1) ? float(1 / std::sqrt(variance)) : 0.0f;
        const float m = float(mean);
        for (int x = 0; x < w; ++x)
            row[x] = std::clamp((row[x] - m) * inverse, -kClip, kClip);
    }
}

AlignLevel Halve(const AlignLevel& fine)
{
    AlignLevel level;
    level.nFactor = fine.nFactor * 2;
    level.nColumns = fine.nColumns / 2;
    level.nRows = fine.nRows / 2;
    level.nPlateRows = level.nRows;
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


// Each value minus the mean of its row's neighbourhood. Only along the row:
// a neighbourhood across rows would be cut by the plate's ends, which lie inside the other
// plate's overlap, and compare unlike with like there.
void RemoveShading(AlignLevel& level)
{
    const int w = level.nColumns, r = kShadingRadius;
    std::vector<float> inverse(static_cast<size_t>(w));  // 1 / the neighbours each has, at the sides fewer
    for (int x = 0; x < w; ++x)
        inverse[size_t(x)] = 1.0f / float(std::min(w - 1, x + r) - std::max(0, x - r) + 1);
    std::vector<float> mean(static_cast<size_t>(w));
    for (int y = 0; y < level.nRows; ++y) {
        float* row = level.values.data() + ptrdiff_t(y) * w;
        auto clipped = [&](int x) {
            float sum = 0;
            for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k)
                sum += row[k];
            mean[size_t(x)] = sum * inverse[size_t(x)];
        };
        for (int x = 0; x < std::min(r, w); ++x)
            clipped(x);
        // Inside, the window is whole: plain sums the compiler vectorises, where a running sum
        // would wait for each addition before the next.
        for (int x = r; x < w - r; ++x) {
            float sum = 0;
            for (int k = -r; k <= r; ++k)
                sum += row[x + k];
            mean[size_t(x)] = sum * inverse[size_t(x)];
        }
        for (int x = std::max(r, w - r); x < w; ++x)
            clipped(x);
        for (int x = 0; x < w; ++x)
            row[x] -= mean[size_t(x)];
    }
}

// Each column's mean taken out: what runs down the whole plate unchanged (a ruler's bar, the
// lines of an anti-scatter grid) matches at every overlap alike and would only blur the answer.
void RemoveColumnMeans(AlignLevel& level)
{
    const int w = level.nColumns, h = level.nRows;
    if (h == 0)
        return;
    std::vector<double> sums(static_cast<size_t>(w), 0.0);
    for (int y = 0; y < h; ++y) {
        const float* row = level.values.data() + ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            sums[size_t(x)] += row[x];
    }
    std::vector<float> means(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        means[size_t(x)] = float(sums[size_t(x)] / h);
    for (int y = 0; y < h; ++y) {
        float* row = level.values.data() + ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            row[x] -= means[size_t(x)];
    }
}

// Each value the mean of its 3 × 3 neighbourhood (clipped to the plane): at full resolution,
// noise is most of what a single pixel holds, and a symmetric blur moves no match.
void Blur(AlignLevel& level)
{
    const int w = level.nColumns, h = level.nRows;
    if (w == 0 || h == 0)
        return;
    std::vector<float> across(level.values.size());
    for (int y = 0; y < h; ++y) {
        const float* in = level.values.data() + ptrdiff_t(y) * w;
        float* out = across.data() + ptrdiff_t(y) * w;
        out[0] = w > 1 ? (in[0] + in[1]) * 0.5f : in[0];
        for (int x = 1; x + 1 < w; ++x)
            out[x] = (in[x - 1] + in[x] + in[x + 1]) * (1.0f / 3);
        if (w > 1)
            out[w - 1] = (in[w - 2] + in[w - 1]) * 0.5f;
    }
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - 1), y1 = std::min(h - 1, y + 1);
        const float scale = 1.0f / float(y1 - y0 + 1);
        float* out = level.values.data() + ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = y0; k <= y1; ++k)
                sum += across[size_t(k) * size_t(w) + size_t(x)];
            out[x] = sum * scale;
        }
    }
}

void MakeComparable(AlignLevel& level)
{
    NormaliseRows(level);
    if (level.nFactor == 1)
        Blur(level);
    RemoveShading(level);
    RemoveColumnMeans(level);
}

}  // namespace

AlignLevel MakeAlignLevel(const AlignImage& image, int factor, int firstRow, int endRow)
{
    firstRow = std::max(0, firstRow);
    endRow = std::min(endRow, image.nRows / factor);
    AlignLevel level = Reduce(image, factor, firstRow, endRow);
    MakeComparable(level);
    return level;
}

std::vector<AlignLevel> BuildAlignLevels(const AlignImage& image)
{
    std::vector<AlignLevel> levels;
    if (!image.pPixels || image.nColumns < kMinSide || image.nRows < kMinSide)
        return levels;
    // Small plates are compared pixel by pixel from the start: halved, they would leave the
    // strips that judge a seam too few columns.
    const int factor = image.nColumns >= kHalvedFrom && image.nRows >= kHalvedFrom ? 2 : 1;
    // Each coarser level from the finer one's block means, before either is made comparable.
    AlignLevel means = Reduce(image, factor, 0, image.nRows / factor);
    for (;;) {
        levels.push_back(means);
        MakeComparable(levels.back());
        if (means.nRows / 2 < kCoarseRows || means.nColumns / 2 < kMinSide)
            break;
        means = Halve(means);
    }
    return levels;
}

int AlignLevelBorder() { return kShadingRadius + 1; }
