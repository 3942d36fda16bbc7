#pragma once
// The arrangement the view shows: each image's pixels, where it lies and its reference point.
// The view keeps none of it; it reads it at every paint and hit test and writes the operator's
// moves and points back, so that the model is the only arrangement there is.
#include <QPoint>
#include <cstddef>
#include <cstdint>
#include <vector>

// Pixels the model holds for one image.
struct PixelSpan {
    const uint16_t* pData = nullptr;
    size_t nCount = 0;  // number of values at pData
};

// One image as the view shows it: display values (MONOCHROME1 already mirrored in the reduced
// picture and the window), full-resolution size and pixels, and a picture `nReduction` times
// smaller for the whole view.
struct LayerImage {
    int nColumns = 0;
    int nRows = 0;
    int nBitsStored = 14;
    // MONOCHROME1: the full pixels are as received, and the view mirrors them as it draws.
    bool bMonochrome1 = false;
    int nWindowWidth = 16383;  // as received
    int nWindowLevel = 8192;
    PixelSpan full;  // nColumns × nRows
    int nReducedWidth = 0;
    int nReducedHeight = 0;
    int nReduction = 1;  // full-resolution pixels per reduced pixel
    PixelSpan reduced;   // nReducedWidth × nReducedHeight
};

// Ids are 0 .. LayerCount() - 1, top to bottom as loaded; positions are full-resolution pixels
// of the arrangement, points pixels of the image itself.
class LayerModel {
public:
    virtual ~LayerModel() = default;
    virtual int LayerCount() const = 0;
    virtual LayerImage Image(int id) const = 0;
    virtual QPoint Placement(int id) const = 0;
    // The operator begins an edit of the arrangement (a drag, an arrow, a Merge): what undo goes
    // back to.
    virtual void BeginEdit() {}
    // The operator put the image there (drag, arrow, Merge), even where it already was.
    virtual void MoveLayer(int id, QPoint topLeft) = 0;
    // The operator's reference points on the image, in its own pixels, in the order taken: one,
    // or two on the middle image of three (one for each of its seams); none by default.
    virtual std::vector<QPoint> Points(int id) const = 0;
    virtual void SetPoints(int id, std::vector<QPoint> points) = 0;
};
