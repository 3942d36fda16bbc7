#include "workstation/reducedimage.h"

#include <algorithm>

int ReducedExtent(int fullExtent, int factor)
{
    if (fullExtent <= 0 || factor <= 0)
        return 0;
    const int reduced = fullExtent / factor;
    return reduced - reduced % 4;
}

std::vector<uint16_t> ReduceImage(const uint16_t* full, int columns, int rows, int factor, int* width,
                                  int* height)
{
    const int w = ReducedExtent(columns, factor);
    const int h = ReducedExtent(rows, factor);
    std::vector<uint16_t> reduced(static_cast<size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
        const uint16_t* src = full + static_cast<size_t>(factor) * r * columns;
        uint16_t* dst = reduced.data() + static_cast<size_t>(r) * w;
        for (int c = 0; c < w; ++c)
            dst[c] = src[static_cast<size_t>(factor) * c];
    }
    *width = w;
    *height = h;
    return reduced;
}

static int MaxValue(int bitsStored) { return (1 << std::clamp(bitsStored, 1, 16)) - 1; }

int MirrorValue(int value, int bitsStored) { return MaxValue(bitsStored) - value; }

void MirrorForDisplay(std::vector<uint16_t>& pixels, int bitsStored)
{
    const int top = MaxValue(bitsStored);
    for (uint16_t& v : pixels)
        v = static_cast<uint16_t>(top - std::min<int>(v, top));
}
