/*
 * Applies the gray-only rules for caller-built bitmaps: an unallocated one is redescribed through
 * Initialize, an allocated one keeps its pixels and depth.
 */
#include "toolkit/lbitmap.h"

int LBitmap::ChangeViewPerspective(int perspective) { return perspective == TOP_LEFT ? 0 : 1; }

int LBitmap::GrayScale(int bitsPerPixel) {
    if (bitsPerPixel != 8 && bitsPerPixel != 16)
        return 1;
    if (IsAllocated()) {
        if (GetBitsPerPixel() != bitsPerPixel)
            return 1;
        SetColorOrder(ORDER_GRAY);
        return 0;
    }
    return Initialize(GetWidth(), GetHeight(), bitsPerPixel);
}
