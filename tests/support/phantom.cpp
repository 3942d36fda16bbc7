#include "tests/support/phantom.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using Rng = std::mt19937;

double Uniform(Rng& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Near-Gaussian noise of unit deviation, cheap enough for every pixel of a full-size plate: the
// sum of three uniform values in [-1, 1) from a xorshift generator.
class FastNoise {
public:
    explicit FastNoise(uint64_t seed) : m_state(seed | 1) {}
    double Next()
    {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            sum += double(m_state >> 11) * (2.0 / 9007199254740992.0) - 1;
        }
        return sum;
    }

private:
    uint64_t m_state;
};

double Smooth(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Smooth random texture: random values on a grid `spacing` apart, smoothly interpolated.
class ValueNoise {
public:
    ValueNoise(Rng& rng, int width, int height, double spacing)
        : m_spacing(spacing), m_columns(int(width / spacing) + 3), m_values(size_t(m_columns) * size_t(int(height / spacing) + 3))
    {
        std::uniform_real_distribution<float> d(-1, 1);
        for (float& v : m_values)
            v = d(rng);
    }
    double At(double x, double y) const
    {
        const double gx = x / m_spacing, gy = y / m_spacing;
        const int ix = int(gx), iy = int(gy);
        const double fx = Smooth(gx - ix), fy = Smooth(gy - iy);
        const float* a = &m_values[size_t(iy) * size_t(m_columns) + size_t(ix)];
        const float* b = a + m_columns;
        return (a[0] * (1 - fx) + a[1] * fx) * (1 - fy) + (b[0] * (1 - fx) + b[1] * fx) * fy;
    }

private:
    double m_spacing;
    int m_columns;
    std::vector<float> m_values;
};

struct Canvas {
    int width, height;
    std::vector<float> values;
    float& At(int x, int y) { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

// Body: a soft-edged trunk whose width changes down the image, with texture at three scales.
void PaintBody(Canvas& c, Rng& rng, double textureShare)
{
    const ValueNoise outline(rng, 8, c.height, 400), coarse(rng, c.width, c.height, 90),
        medium(rng, c.width, c.height, 22), fine(rng, c.width, c.height, 5);
    const double centre = c.width * Uniform(rng, 0.45, 0.55);
    for (int y = 0; y < c.height; ++y) {
        const double half = c.width * (0.33 + 0.08 * outline.At(1, y));
        for (int x = 0; x < c.width; ++x) {
            const double inside = Smooth((half - std::abs(x - centre)) / 40.0);
            const double texture =
                textureShare * (180 * coarse.At(x, y) + 90 * medium.At(x, y) + 45 * fine.At(x, y));
            c.At(x, y) = float(800 + 1600 * inside + texture * (0.3 + 0.7 * inside));
        }
    }
}

// Spine: a column of vertebrae of varied height with discs between them.
void PaintSpine(Canvas& c, Rng& rng)
{
    const double centre = c.width * Uniform(rng, 0.46, 0.54);
    const double half = c.width * 0.06;
    for (double top = Uniform(rng, 0, 60); top < c.height;) {
        const double height = Uniform(rng, 70, 130);
        const double lean = Uniform(rng, -0.08, 0.08);
        const double brightness = Uniform(rng, 350, 650);
        for (int y = int(top); y < std::min(c.height, int(top + height)); ++y) {
            const double across = centre + lean * (y - top);
            const double v = Smooth((y - top) / 8) * Smooth((top + height - y) / 8);
            for (int x = std::max(0, int(across - half)); x < std::min(c.width, int(across + half)); ++x)
                c.At(x, y) += float(brightness * v * Smooth((half - std::abs(x - across)) / 8));
        }
        top += height + Uniform(rng, 14, 26);
    }
}

// Organs and bones: soft ellipses, brighter or darker than their surroundings.
void PaintBlobs(Canvas& c, Rng& rng)
{
    const int count = std::max(4, int(double(c.width) * c.height / (180.0 * 180.0)));
    for (int i = 0; i < count; ++i) {
        const double cx = Uniform(rng, 0, c.width), cy = Uniform(rng, 0, c.height);
        const double rx = Uniform(rng, 15, 140), ry = Uniform(rng, 15, 140);
        const double amplitude = Uniform(rng, -400, 500);
        for (int y = std::max(0, int(cy - ry)); y < std::min(c.height, int(cy + ry) + 1); ++y)
            for (int x = std::max(0, int(cx - rx)); x < std::min(c.width, int(cx + rx) + 1); ++x) {
                const double ex = (x - cx) / rx, ey = (y - cy) / ry;
                const double d2 = ex * ex + ey * ey;
                if (d2 >= 1)
                    continue;
                c.At(x, y) += float(amplitude * Smooth((1 - std::sqrt(d2)) * 4));
            }
    }
}

// A radio-opaque ruler down one side: a bar with a tick every `pitch` rows.
void PaintRuler(Canvas& c, Rng& rng, bool eitherSide)
{
    const bool right = eitherSide && Uniform(rng, 0, 1) < 0.5;
    const int left = right ? int(c.width * Uniform(rng, 0.80, 0.88)) : int(c.width * Uniform(rng, 0.05, 0.12));
    const int pitch = int(Uniform(rng, 40, 90));
    for (int y = 0; y < c.height; ++y) {
        const bool tick = y % pitch < 3;
        const int length = !tick ? 8 : (y / pitch) % 5 == 0 ? 60 : 30;
        for (int x = left; x < std::min(c.width, left + length); ++x)
            c.At(x, y) += 1500;
    }
}

void PaintGrid(Canvas& c, Rng& rng)
{
    const int pitch = int(Uniform(rng, 24, 60));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (x % pitch < 2 || y % pitch < 2)
                c.At(x, y) += 300;
}

// An anti-scatter grid's shadow: fine vertical lines a few pixels apart.
void PaintGridLines(Canvas& c, Rng& rng)
{
    const int pitch = int(Uniform(rng, 3, 7));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; x += pitch)
            c.At(x, y) += 400;
}

// How one plate's reading departs from the body's values, row by row and value by value.
struct Reading {
    double gain = 1, offset = 0, gamma = 1, gradient = 0, noise = 0;
    double maxValue = 65535;
    int edgeRows = 0;          // of the lower plate: rows shadowed by the plate in front
    double edgeShade = 1;
    int endRows[2] = {0, 0};   // top and bottom cassette ends
    double endShade[2] = {1, 1};
    int darkTopRows = 0;       // the older, softer darker top
    double darkTopShade = 1;

    double RowShade(int y, int rows) const
    {
        double shade = 1 + gradient * (2.0 * y / std::max(1, rows - 1) - 1);
        if (y < edgeRows)
            shade *= edgeShade;
        if (darkTopRows && y < darkTopRows) {
            const double t = double(y) / darkTopRows;
            shade *= darkTopShade + (1 - darkTopShade) * t * t;
        }
        const int fromEnd[2] = {y, rows - 1 - y};
        for (int e = 0; e < 2; ++e)
            if (fromEnd[e] < endRows[e])
                shade *= endShade[e] + (1 - endShade[e]) * Smooth(double(fromEnd[e]) / endRows[e]);
        return shade;
    }
    std::vector<float> curve;  // the response curve at whole values, twice the range

    void MakeCurve()
    {
        if (gamma == 1)
            return;
        curve.resize(size_t(2 * maxValue) + 2);
        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] = float(maxValue * std::pow(double(i) / maxValue, gamma));
    }
    double Value(double body, double shade) const
    {
        const double v = std::max(0.0, gain * body + offset);
        if (curve.empty())
            return v * shade;
        // Between whole values the curve is as good as straight, and pow at every pixel is most
        // of a full-size set's making.
        const size_t i = size_t(v);
        const double curved = i + 1 < curve.size() ? curve[i] + (curve[i + 1] - curve[i]) * (v - double(i))
                                                   : maxValue * std::pow(v / maxValue, gamma);
        return curved * shade;
    }
};

Reading DrawReading(const PhantomParams& params, bool lower, int overlapAbove, Rng& rng)
{
    Reading r;
    r.maxValue = double((1u << std::clamp(params.nBitsStored, 1, 16)) - 1);
    if (params.bGainOffset) {
        r.gain = Uniform(rng, params.dMinGain, params.dMaxGain);
        r.offset = Uniform(rng, -params.dMaxOffset, params.dMaxOffset);
    }
    if (params.dMaxGammaChange > 0)
        r.gamma = 1 + Uniform(rng, -params.dMaxGammaChange, params.dMaxGammaChange);
    r.MakeCurve();
    if (params.dMaxGradient > 0)
        r.gradient = Uniform(rng, -params.dMaxGradient, params.dMaxGradient);
    r.noise = params.dMaxNoise > params.dNoise ? Uniform(rng, params.dNoise, params.dMaxNoise) : params.dNoise;
    if (lower && params.bFrontShadow && overlapAbove > 0) {
        r.edgeRows = std::max(1, overlapAbove - int(Uniform(rng, 5, 21)));
        r.edgeShade = Uniform(rng, 0.6, 0.85);
    }
    if (params.bCassetteEnds)
        for (int e = 0; e < 2; ++e) {
            r.endRows[e] = int(Uniform(rng, 8, 31));
            r.endShade[e] = Uniform(rng, 0.5, 0.8);
        }
    if (lower && params.bDarkTop) {
        r.darkTopRows = int(params.nRows * Uniform(rng, 0.003, 0.012));
        r.darkTopShade = Uniform(rng, 0.45, 0.8);
    }
    return r;
}

PhantomPlate Cut(const Canvas& c, const PhantomParams& params, int left, int top, const Reading& reading, Rng& rng)
{
    PhantomPlate plate;
    plate.nX = left;
    plate.nY = top;
    FastNoise noise(rng());
    plate.pixels.resize(size_t(params.nColumns) * size_t(params.nRows));
    const long maxValue = long(reading.maxValue);
    for (int y = 0; y < params.nRows; ++y) {
        const double shade = reading.RowShade(y, params.nRows);
        const float* src = &c.values[size_t(top + y) * size_t(c.width) + size_t(left)];
        uint16_t* out = &plate.pixels[size_t(y) * size_t(params.nColumns)];
        for (int x = 0; x < params.nColumns; ++x) {
            const double v = reading.Value(src[x], shade) + reading.noise * noise.Next();
            out[x] = uint16_t(std::clamp(std::lround(v), 0L, maxValue));
        }
    }
    return plate;
}

}  // namespace

PhantomSet MakePhantom(const PhantomParams& params)
{
    Rng rng(params.nSeed);
    PhantomSet set;
    set.nColumns = params.nColumns;
    set.nRows = params.nRows;
    const int maxShift = params.nMaxShiftColumns >= 0 ? params.nMaxShiftColumns
                                                      : int(std::lround(params.dMaxShift * params.nColumns));
    std::vector<int> left{0}, top{0}, overlap{0};
    for (int k = 1; k < params.nPlates; ++k) {
        overlap.push_back(int(std::lround(Uniform(rng, params.dMinOverlap, params.dMaxOverlap) * params.nRows)));
        top.push_back(top.back() + params.nRows - overlap.back());
        left.push_back(left.back() + int(std::lround(Uniform(rng, -maxShift, maxShift))));
    }
    const int minLeft = *std::min_element(left.begin(), left.end());
    for (int& x : left)
        x -= minLeft;
    Canvas canvas{params.nColumns + *std::max_element(left.begin(), left.end()), top.back() + params.nRows, {}};
    canvas.values.assign(size_t(canvas.width) * size_t(canvas.height), 0);
    PaintBody(canvas, rng, params.dTexture);
    PaintSpine(canvas, rng);
    PaintBlobs(canvas, rng);
    if (params.bRuler)
        PaintRuler(canvas, rng, params.bRulerEitherSide);
    if (params.bGrid)
        PaintGrid(canvas, rng);
    if (params.bGridLines)
        PaintGridLines(canvas, rng);
    for (int k = 0; k < params.nPlates; ++k) {
        const Reading reading = DrawReading(params, k > 0, overlap[size_t(k)], rng);
        set.plates.push_back(Cut(canvas, params, left[size_t(k)], top[size_t(k)], reading, rng));
    }
    return set;
}

PhantomParams SizedPhantomParams(int columns, int rows, int plates, unsigned seed)
{
    PhantomParams p;
    p.nColumns = columns;
    p.nRows = rows;
    p.nPlates = plates;
    p.nSeed = seed;
    return p;
}

PhantomParams ClinicalPhantomParams(int columns, int rows, int plates, unsigned seed)
{
    PhantomParams p = SizedPhantomParams(columns, rows, plates, seed);
    p.dMinOverlap = 0.08;
    p.dMaxOverlap = 0.30;
    p.nMaxShiftColumns = 20;
    p.bRuler = seed % 4 != 0;
    p.bRulerEitherSide = true;
    p.bDarkTop = false;
    p.dMinGain = 0.85;
    p.dMaxGain = 1.15;
    p.dMaxOffset = 150;
    p.dMaxGammaChange = 0.1;
    p.dMaxGradient = 0.08;
    p.bFrontShadow = true;
    p.bCassetteEnds = true;
    p.nBitsStored = 12;
    p.dNoise = 15;
    p.dMaxNoise = 45;
    return p;
}
