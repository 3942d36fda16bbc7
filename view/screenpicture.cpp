#include "view/screenpicture.h"

#include <algorithm>
#include <cmath>

namespace {

// Image column (or row) under the centre of each screen column (or row) of [first, first + n).
std::vector<int> SourceIndices(int first, int n, double scale, double origin, int imageStart,
                               int extent)
{
    std::vector<int> index(size_t(std::max(0, n)));
    for (int i = 0; i < n; ++i) {
        const double image = (first + i + 0.5) / scale + origin - imageStart;
        index[size_t(i)] = std::clamp(int(std::floor(image)), 0, extent - 1);
    }
    return index;
}

}  // namespace

QImage RenderScreenArea(const ImageSource& source, QPoint imageTopLeft,
                        const ViewTransform& transform, const QRect& area,
                        const std::vector<QRgb>& table)
{
    if (!source.pPixels || source.nColumns <= 0 || source.nRows <= 0 || area.isEmpty() ||
        table.size() < 65536)
        return {};
    QImage picture(area.size(), QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    const std::vector<int> columns =
        SourceIndices(area.left(), area.width(), transform.Scale(), transform.Origin().x(),
                      imageTopLeft.x(), source.nColumns);
    const std::vector<int> rows =
        SourceIndices(area.top(), area.height(), transform.Scale(), transform.Origin().y(),
                      imageTopLeft.y(), source.nRows);
    const QRgb* lut = table.data();
    for (int y = 0; y < area.height(); ++y) {
        const uint16_t* in = source.pPixels + size_t(rows[size_t(y)]) * size_t(source.nColumns);
        QRgb* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            out[x] = lut[in[columns[size_t(x)]]];
    }
    return picture;
}

QImage DifferencePicture(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size() || a.format() != QImage::Format_RGB32 || b.format() != QImage::Format_RGB32)
        return {};
    QImage picture(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* inA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* inB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int v = std::clamp(128 + qRed(inA[x]) - qRed(inB[x]), 0, 255);
            out[x] = qRgb(v, v, v);
        }
    }
    return picture;
}
