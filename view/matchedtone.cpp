#include "view/matchedtone.h"

#include <QRect>
#include <algorithm>
#include <cmath>

namespace {

// Enough for quantiles steady to a grey level, few enough to sort at every drag step.
constexpr int kMaxSamples = 8192;
constexpr size_t kMinSamples = 64;
constexpr double kMinGain = 0.5, kMaxGain = 2.0;

QRect Covered(const ToneLayer& layer)
{
    return QRect(layer.topLeft, QSize(layer.nWidth * layer.nReduction, layer.nHeight * layer.nReduction));
}

uint16_t ValueAt(const ToneLayer& layer, int x, int y)
{
    const int column = std::clamp((x - layer.topLeft.x()) / layer.nReduction, 0, layer.nWidth - 1);
    const int row = std::clamp((y - layer.topLeft.y()) / layer.nReduction, 0, layer.nHeight - 1);
    return layer.pReduced[size_t(row) * size_t(layer.nWidth) + size_t(column)];
}

bool Exposed(uint16_t value, int bitsStored)
{
    return value > 0 && value < (1 << std::clamp(bitsStored, 1, 16)) - 1;
}

// The values both pictures show at the same arrangement points of their overlap, on a grid
// coarse enough to stay within kMaxSamples.
void SampleOverlap(const ToneLayer& a, const ToneLayer& b, std::vector<double>* va, std::vector<double>* vb)
{
    const QRect overlap = Covered(a) & Covered(b);
    if (overlap.isEmpty())
        return;
    const double area = double(overlap.width()) * double(overlap.height());
    const int step = std::max({a.nReduction, b.nReduction, int(std::ceil(std::sqrt(area / kMaxSamples)))});
    for (int y = overlap.top() + step / 2; y <= overlap.bottom(); y += step)
        for (int x = overlap.left() + step / 2; x <= overlap.right(); x += step) {
            const uint16_t p = ValueAt(a, x, y), q = ValueAt(b, x, y);
            if (Exposed(p, a.nBitsStored) && Exposed(q, b.nBitsStored)) {
                va->push_back(p);
                vb->push_back(q);
            }
        }
}

Tone Compose(const Tone& outer, const Tone& inner)
{
    return {outer.dGain * inner.dGain, outer.dGain * inner.dOffset + outer.dOffset};
}

}  // namespace

Tone MatchTone(const ToneLayer& from, const ToneLayer& to)
{
    if (!from.pReduced || !to.pReduced || from.nWidth <= 0 || from.nHeight <= 0 || to.nWidth <= 0 ||
        to.nHeight <= 0 || from.nReduction <= 0 || to.nReduction <= 0)
        return {};
    std::vector<double> f, t;
    SampleOverlap(from, to, &f, &t);
    if (f.size() < kMinSamples)
        return {};
    std::sort(f.begin(), f.end());
    std::sort(t.begin(), t.end());
    // The middle 80 % of each distribution: the tails are collimation, markers and noise.
    double sumF = 0, sumT = 0, sumFF = 0, sumFT = 0;
    int n = 0;
    for (int percent = 10; percent <= 90; percent += 5, ++n) {
        const size_t k = (f.size() - 1) * size_t(percent) / 100;
        sumF += f[k];
        sumT += t[k];
        sumFF += f[k] * f[k];
        sumFT += f[k] * t[k];
    }
    const double meanF = sumF / n, meanT = sumT / n;
    const double spread = sumFF / n - meanF * meanF;
    // A flat overlap says nothing of the gain: only the offset is matched.
    double gain = spread > 1.0 ? (sumFT / n - meanF * meanT) / spread : 1.0;
    gain = std::clamp(gain, kMinGain, kMaxGain);
    return {gain, meanT - gain * meanF};
}

std::vector<Tone> MatchedTones(const std::vector<ToneLayer>& stack, size_t reference)
{
    std::vector<Tone> tones(stack.size());
    if (reference >= stack.size())
        return tones;
    for (size_t k = reference; k-- > 0;)
        tones[k] = Compose(tones[k + 1], MatchTone(stack[k], stack[k + 1]));
    for (size_t k = reference + 1; k < stack.size(); ++k)
        tones[k] = Compose(tones[k - 1], MatchTone(stack[k], stack[k - 1]));
    return tones;
}
