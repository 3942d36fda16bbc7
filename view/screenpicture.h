#pragma once
// The part of one full-resolution image that lies on the screen, sampled screen pixel by screen
// pixel through a display table: what the view shows once zoomed past its reduced picture.
// Only the visible region is ever converted, so the cost follows the view's size, not the image's.
#include "view/viewtransform.h"
#include "view/windowlevel.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

struct ImageSource {
    const uint16_t* pPixels = nullptr;  // columns × rows values, row 0 at the top
    int nColumns = 0;
    int nRows = 0;
};

// The screen pixels of `area` (screen coordinates, inside the image's screen rectangle) for an
// image whose top-left lies at `imageTopLeft` in full-resolution coordinates. Each screen pixel
// shows the image pixel under its centre. Null without pixels or area.
QImage RenderScreenArea(const ImageSource& source, QPoint imageTopLeft,
                        const ViewTransform& transform, const QRect& area,
                        const std::vector<QRgb>& table);

// Mid-grey plus a's grey minus b's, pixel by pixel, held within black and white: flat where two
// pictures of one place agree, every edge doubled where one is shifted by a pixel. Null unless
// both have the same size.
QImage DifferencePicture(const QImage& a, const QImage& b);

// One rendered area and everything it was rendered from, so that a repaint with the same
// inputs reuses it.
struct ScreenPicture {
    QImage image;
    QRect area;
    ViewTransform transform;
    QPoint imageTopLeft;
    const uint16_t* pPixels = nullptr;
    int nWindowWidth = 0, nWindowLevel = 0, nBitsStored = 0;
    Tone tone;
    bool bMirror = false;

    bool Matches(const ScreenPicture& o) const
    {
        return area == o.area && transform == o.transform && imageTopLeft == o.imageTopLeft &&
               pPixels == o.pPixels && nWindowWidth == o.nWindowWidth &&
               nWindowLevel == o.nWindowLevel && nBitsStored == o.nBitsStored && tone == o.tone &&
               bMirror == o.bMirror;
    }
};
