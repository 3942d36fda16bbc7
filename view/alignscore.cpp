#include "view/alignscore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr int kStrips = 8;
constexpr int kMinStripSamples = 4;  // columns per strip row below which strips are merged
constexpr double kFlat = 1e-6;       // relative variance under which a strip has no contrast

struct FloatSamples {
    const float* p;
    int stride;
    float operator()(int row, int col) const { return p[ptrdiff_t(row) * stride + col]; }
};

struct DifferenceSamples {
    const uint16_t* p;
    int stride;
    float operator()(int row, int col) const
    {
        const uint16_t* q = p + ptrdiff_t(row) * stride + col;
        return float(int(q[1]) - int(q[0]));
    }
};

template <class Samples>
double Correlate(Samples upper, Samples lower, int dy, int dx, const AlignRegion& r)
{
    const int columns = (r.nCol1 - r.nCol0 + r.nColStep - 1) / r.nColStep;
    const int strips = std::clamp(columns / kMinStripSamples, 1, kStrips);
    double total = 0;
    int used = 0;
    for (int s = 0; s < strips; ++s) {
        const int c0 = r.nCol0 + columns * s / strips * r.nColStep;
        const int c1 = r.nCol0 + columns * (s + 1) / strips * r.nColStep;
        double su = 0, sl = 0, suu = 0, sll = 0, sul = 0, n = 0;
        for (int row = r.nRow0; row < r.nRow1; row += r.nRowStep) {
            // Row sums in single precision stay exact enough for a few hundred samples and let
            // the compiler vectorise; the totals are kept in double.
            float ru = 0, rl = 0, ruu = 0, rll = 0, rul = 0;
            int count = 0;
            for (int c = c0; c < c1; c += r.nColStep, ++count) {
                const float u = upper(row + dy, c + dx);
                const float l = lower(row, c);
                ru += u;
                rl += l;
                ruu += u * u;
                rll += l * l;
                rul += u * l;
            }
            su += ru;
            sl += rl;
            suu += ruu;
            sll += rll;
            sul += rul;
            n += count;
        }
        if (n < 2)
            continue;
        const double vu = suu - su * su / n;
        const double vl = sll - sl * sl / n;
        if (vu <= kFlat * suu || vl <= kFlat * sll || vu <= 0 || vl <= 0)
            continue;
        total += (sul - su * sl / n) / std::sqrt(vu * vl);
        ++used;
    }
    return used ? total / used : -1;
}

}  // namespace

double StripCorrelation(const AlignFloatPlane& upper, const AlignFloatPlane& lower, int dy, int dx,
                        const AlignRegion& region)
{
    return Correlate(FloatSamples{upper.pValues, upper.nColumns},
                     FloatSamples{lower.pValues, lower.nColumns}, dy, dx, region);
}

double StripCorrelation(const AlignImage& upper, const AlignImage& lower, int dy, int dx,
                        const AlignRegion& region)
{
    return Correlate(DifferenceSamples{upper.pPixels, upper.nColumns},
                     DifferenceSamples{lower.pPixels, lower.nColumns}, dy, dx, region);
}
