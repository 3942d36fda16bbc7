#include "imaging/alignscore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int kMinRows = 2;
constexpr int kMinColumns = 8;
constexpr double kFlat = 1e-9;

int PlateRows(const AlignFloatPlane& p) { return p.nPlateRows > 0 ? p.nPlateRows : p.nRows; }

const float* RowOf(const AlignFloatPlane& p, int row) { return p.pValues + ptrdiff_t(row - p.nFirstRow) * p.nColumns; }

}  // namespace

double OverlapCorrelation(const AlignFloatPlane& upper, const AlignFloatPlane& lower, int dy, int dx, int border,
                          int maxRows, int columnBegin, int columnEnd)
{
    // Lower rows r and upper rows r + dy, both inside their plate and inside the rows that were
    // made.
    const int r0 = std::max({0, -dy, lower.nFirstRow, upper.nFirstRow - dy});
    const int r1 = std::min({PlateRows(lower), PlateRows(upper) - dy, lower.nFirstRow + lower.nRows,
                             upper.nFirstRow + upper.nRows - dy});
    const int c0 = std::max({border, border - dx, columnBegin});
    const int c1 = std::min({lower.nColumns - border, upper.nColumns - border - dx, columnEnd});
    if (r1 - r0 < kMinRows || c1 - c0 < kMinColumns)
        return -1;
    const int step = maxRows > 0 ? std::max(1, (r1 - r0) / maxRows) : 1;
    const int width = c1 - c0;
    double su = 0, sl = 0, suu = 0, sll = 0, sul = 0;
    size_t n = 0;
    for (int r = r0; r < r1; r += step, n += size_t(width)) {
        const float* l = RowOf(lower, r) + c0;
        const float* u = RowOf(upper, r + dy) + c0 + dx;
        // Local lanes in single precision, so that the compiler can vectorise; the values are
        // a few units at most, a row's sums exact enough.
        float a = 0, b = 0, aa = 0, bb = 0, ab = 0;
        for (int i = 0; i < width; ++i) {
            a += u[i];
            b += l[i];
            aa += u[i] * u[i];
            bb += l[i] * l[i];
            ab += u[i] * l[i];
        }
        su += a;
        sl += b;
        suu += aa;
        sll += bb;
        sul += ab;
    }
    const double count = double(n);
    const double vu = suu - su * su / count, vl = sll - sl * sl / count;
    if (vu <= kFlat * count || vl <= kFlat * count)
        return -1;
    return (sul - su * sl / count) / std::sqrt(vu * vl);
}
