#include "imaging/stitch.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The overlap of an upper and a lower part goes to one of them at row `seam`.
void SplitAt(CStitchPart& upper, CStitchPart& lower, int seam)
{
    upper.nBottom = seam;
    lower.nCutTop += seam - lower.nTop;
    lower.nTop = seam;
}

void TrimTwo(std::vector<CStitchPart>& parts)
{
    CStitchPart& p0 = parts[0];
    CStitchPart& p1 = parts[1];
    if (p0.nBottom <= p1.nTop)
        return;
    if (p0.nPointY > 0 && p0.nPointY == p1.nPointY) {
        const int seam = p0.nPointY;
        // A seam outside the band both images cover (points kept after a later move) would
        // read rows an image does not have.
        const int bandTop = std::max(p0.nTop, p1.nTop);
        const int bandBottom = std::min(p0.nBottom, p1.nBottom);
        if (seam >= bandTop && seam <= bandBottom) {
            SplitAt(p0, p1, seam);
            return;
        }
    }
    const int half = (p0.nBottom - p1.nTop) / 2;
    p0.nBottom -= half;
    p1.nTop += half;
    p1.nCutTop = half;
}

void TrimNeighbours(std::vector<CStitchPart>& parts)
{
    const std::vector<CStitchPart> untrimmed = parts;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        const CStitchPart& upper = untrimmed[k];
        const CStitchPart& lower = untrimmed[k + 1];
        if (upper.nBottom <= lower.nTop)
            continue;
        if (upper.nOrder > lower.nOrder) {
            parts[k + 1].nTop = upper.nBottom;
            parts[k + 1].nCutTop = upper.nBottom - lower.nTop;
        } else {
            parts[k].nBottom = lower.nTop;
        }
    }
}

// Whatever the trimming did, a part never covers rows its image does not have.
void KeepInsideImage(CStitchPart& part)
{
    part.nCutTop = std::max(0, part.nCutTop);
    const int available = std::max(0, part.nRows - part.nCutTop);
    part.nBottom = std::clamp(part.nBottom, part.nTop, part.nTop + available);
}

}  // namespace

std::vector<CStitchPart> PlaceStitchParts(const std::vector<StitchLayer>& layers, StitchRule rule)
{
    std::vector<CStitchPart> parts;
    if (layers.empty())
        return parts;
    for (size_t i = 0; i < layers.size(); ++i) {
        const StitchLayer& layer = layers[i];
        if (layer.nColumns < 0 || layer.nRows < 0)
            return {};
        CStitchPart part;
        part.nOrder = layer.nOrder;
        part.nImageId = layer.nImageId;
        part.nColumns = layer.nColumns;
        part.nRows = layer.nRows;
        part.nLeft = layer.nX;
        part.nTop = layer.nY;
        part.nRight = part.nLeft + layer.nColumns;
        part.nBottom = part.nTop + layer.nRows;
        part.nPointX = layer.nPointX;
        part.nPointY = layer.nPointY;
        part.nLayer = i;
        parts.push_back(part);
    }
    std::stable_sort(parts.begin(), parts.end(), [&](const CStitchPart& a, const CStitchPart& b) {
        const StitchLayer& la = layers[a.nLayer];
        const StitchLayer& lb = layers[b.nLayer];
        return la.nY != lb.nY ? la.nY < lb.nY : la.nImageId < lb.nImageId;
    });
    if (rule == StitchRule::TwoImages) {
        if (parts.size() >= 2)
            TrimTwo(parts);
    } else {
        TrimNeighbours(parts);
    }
    for (CStitchPart& part : parts)
        KeepInsideImage(part);
    return parts;
}

std::unique_ptr<uint16_t[]> StitchLayers(const std::vector<StitchLayer>& layers, StitchRule rule,
                                         int* width, int* height, uint16_t canvas)
{
    for (const StitchLayer& layer : layers) {
        const size_t needed = size_t(std::max(0, layer.nColumns)) * size_t(std::max(0, layer.nRows));
        if (!layer.pPixels || layer.nPixelCount < needed)
            return nullptr;
    }
    std::vector<CStitchPart> parts = PlaceStitchParts(layers, rule);
    if (parts.empty())
        return nullptr;

    int minLeft = std::numeric_limits<int>::max(), minTop = minLeft;
    int maxRight = std::numeric_limits<int>::min(), maxBottom = maxRight;
    for (const CStitchPart& p : parts) {
        minLeft = std::min(minLeft, p.nLeft);
        minTop = std::min(minTop, p.nTop);
        maxRight = std::max(maxRight, p.nRight);
        maxBottom = std::max(maxBottom, p.nBottom);
    }
    int w = maxRight - minLeft;
    int h = maxBottom - minTop;
    w -= w % 4;
    h -= h % 4;
    if (w <= 0 || h <= 0)
        return nullptr;
    for (CStitchPart& p : parts) {
        p.nLeft -= minLeft;
        p.nRight -= minLeft;
        p.nTop -= minTop;
        p.nBottom -= minTop;
    }

    std::unique_ptr<uint16_t[]> out(new uint16_t[size_t(w) * size_t(h)]);
    std::vector<const CStitchPart*> active;
    active.reserve(parts.size());
    for (int l = 0; l < h; ++l) {
        uint16_t* row = out.get() + size_t(l) * size_t(w);
        active.clear();
        for (const CStitchPart& p : parts)
            if (l >= p.nTop && l < p.nBottom && p.nLeft < p.nRight)
                active.push_back(&p);
        // Whole runs: each column goes to the first part, top to bottom, that covers it.
        int x = 0;
        while (x < w) {
            const CStitchPart* owner = nullptr;
            int end = w;
            for (const CStitchPart* p : active) {
                if (p->nLeft <= x && x < p->nRight) {
                    owner = p;
                    end = std::min(end, p->nRight);
                    break;
                }
                if (p->nLeft > x)
                    end = std::min(end, p->nLeft);
            }
            if (!owner) {
                std::fill(row + x, row + end, canvas);
            } else {
                const StitchLayer& layer = layers[owner->nLayer];
                const size_t srcRow = size_t(l - owner->nTop + owner->nCutTop);
                const uint16_t* src = layer.pPixels + srcRow * size_t(layer.nColumns) +
                                      size_t(x - owner->nLeft);
                std::memcpy(row + x, src, size_t(end - x) * sizeof(uint16_t));
            }
            x = end;
        }
    }
    *width = w;
    *height = h;
    return out;
}
