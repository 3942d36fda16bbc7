#include "view/alignscore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kStrips = 8;
constexpr int kMinStripColumns = 4;  // narrower strips are merged
constexpr double kFlat = 1e-6;       // relative variance under which a side has no contrast

template <class T>
struct Rows {
    const T* p;
    int stride;
    const T* operator[](int row) const { return p + ptrdiff_t(row) * stride; }
};

struct Strip {
    int c0, c1;
    size_t offset;      // of its samples in Reference::values, row after row
    double energy;      // sum of the squared centred samples; 0 when flat
};

// The lower plate's samples, centred on each strip's mean. Centring makes the cross sum the
// covariance whatever the upper side's mean is, and keeps single precision exact enough.
struct Reference {
    std::vector<float> values;
    std::vector<Strip> strips;

    template <class T>
    Reference(Rows<T> lower, const AlignRegion& r)
    {
        const int columns = r.nCol1 - r.nCol0;
        const int count = std::clamp(columns / kMinStripColumns, 1, kStrips);
        values.reserve(size_t((r.nRow1 - r.nRow0 + r.nRowStep - 1) / r.nRowStep) * size_t(columns));
        for (int s = 0; s < count; ++s) {
            Strip strip{r.nCol0 + columns * s / count, r.nCol0 + columns * (s + 1) / count, values.size(), 0};
            double sum = 0, squares = 0;
            size_t n = 0;
            for (int row = r.nRow0; row < r.nRow1; row += r.nRowStep)
                for (int c = strip.c0; c < strip.c1; ++c, ++n) {
                    const double v = lower[row][c];
                    sum += v;
                    squares += v * v;
                }
            const float mean = n ? float(sum / double(n)) : 0;
            for (int row = r.nRow0; row < r.nRow1; row += r.nRowStep)
                for (int c = strip.c0; c < strip.c1; ++c) {
                    const float v = float(lower[row][c]) - mean;
                    values.push_back(v);
                    strip.energy += double(v) * v;
                }
            if (strip.energy <= kFlat * squares)
                strip.energy = 0;
            strips.push_back(strip);
        }
    }
};

struct StripSums {
    double u = 0, uu = 0, ul = 0, n = 0;
};

// Sums of u, u² and u·l over one strip, u taken relative to `bias` to stay near zero. The sums
// run in independent local lanes so that the compiler can vectorise without reordering additions.
template <class T>
StripSums SumStrip(Rows<T> upper, const AlignRegion& r, int dy, int col, int width, const float* l)
{
    float u = 0, uu = 0, ul = 0;
    const float bias = float(upper[r.nRow0 + dy][col]);
    int rows = 0;
    for (int row = r.nRow0; row < r.nRow1; row += r.nRowStep, l += width, ++rows) {
        const T* a = upper[row + dy] + col;
        for (int i = 0; i < width; ++i) {
            const float x = float(a[i]) - bias;
            u += x;
            uu += x * x;
            ul += x * l[i];
        }
    }
    StripSums s{u, uu, ul, 0};
    s.n = double(rows) * width;
    return s;
}

template <class T>
double Score(Rows<T> upper, const Reference& ref, const AlignRegion& r, int dy, int dx)
{
    double total = 0;
    int used = 0;
    for (const Strip& strip : ref.strips) {
        if (strip.energy <= 0)
            continue;
        const StripSums s =
            SumStrip(upper, r, dy, strip.c0 + dx, strip.c1 - strip.c0, ref.values.data() + strip.offset);
        const double vu = s.uu - s.u * s.u / s.n;
        if (s.n < 2 || vu <= kFlat * s.uu)
            continue;
        total += s.ul / std::sqrt(vu * strip.energy);
        ++used;
    }
    return used ? total / used : -1;
}

template <class T>
std::vector<double> Correlations(Rows<T> upper, Rows<T> lower, const AlignWindow& w, const AlignRegion& r)
{
    const Reference ref(lower, r);
    const size_t rows = size_t(w.nDyMax - w.nDyMin + 1), columns = size_t(w.Width());
    std::vector<double> scores(rows * columns);
    for (size_t i = 0; i < rows; ++i)
        for (size_t j = 0; j < columns; ++j)
            scores[i * columns + j] = Score(upper, ref, r, w.nDyMin + int(i), w.nDxMin + int(j));
    return scores;
}

}  // namespace

std::vector<double> WindowCorrelations(const AlignFloatPlane& upper, const AlignFloatPlane& lower,
                                       const AlignWindow& window, const AlignRegion& region)
{
    return Correlations(Rows<float>{upper.pValues, upper.nColumns}, Rows<float>{lower.pValues, lower.nColumns},
                        window, region);
}

std::vector<double> WindowCorrelations(const AlignImage& upper, const AlignImage& lower,
                                       const AlignWindow& window, const AlignRegion& region)
{
    return Correlations(Rows<uint16_t>{upper.pPixels, upper.nColumns}, Rows<uint16_t>{lower.pPixels, lower.nColumns},
                        window, region);
}
