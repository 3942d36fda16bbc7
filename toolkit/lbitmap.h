#pragma once

#include "toolkit/lbitmapbase.h"

// The bitmap callers build themselves (the stitched image): describe, allocate, fill.
class LBitmap : public LBitmapBase {
public:
    LBitmap() = default;
    LBitmap(int width, int height, int bitsPerPixel) { Initialize(width, height, bitsPerPixel); }

    // Rows always run from the top here; any other perspective is refused (non-zero).
    int ChangeViewPerspective(int perspective);
    // Makes the bitmap gray with 8 or 16 bits per pixel. Before allocation this only
    // redescribes it; an allocated bitmap must already have that depth. 0 on success.
    int GrayScale(int bitsPerPixel);
};
