#include "view/cbasebitmap.h"

#include <cstring>

namespace {

QVector<QRgb> GrayTable()
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

int BytesPerPixel(int depth)
{
    switch (depth) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

}  // namespace

CBaseBitmap::CBaseBitmap()
{
    // Screens this station runs on are true-colour; there is no palette to realize.
    m_bPaletteDevice = 0;
    Reset();
}

CBaseBitmap::~CBaseBitmap()
{
    Release();
}

void CBaseBitmap::Reset()
{
    m_pBits = nullptr;
    m_colorTable.clear();
    m_nColors = 0;
    m_nBitDepth = 0;
    m_nBytesPerPixel = 0;
    m_nPadding = 0;
    m_nStride = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    m_bCreated = 0;
}

void CBaseBitmap::Release()
{
    m_bitmap = QImage();
    Reset();
}

bool CBaseBitmap::Attach(const QImage& image)
{
    Release();
    if (image.isNull())
        return false;
    m_bitmap = image;
    Analyze();
    return true;
}

void CBaseBitmap::Analyze()
{
    m_pBits = m_bitmap.bits();  // detaches: this object owns its pixels
    m_nWidth = m_bitmap.width();
    m_nHeight = m_bitmap.height();
    m_nBitDepth = m_bitmap.depth();
    m_nBytesPerPixel = BytesPerPixel(m_nBitDepth);
    m_nStride = ((m_nWidth * m_nBitDepth + 31) >> 3) & ~3;
    const int rowBytes = m_nWidth * m_nBytesPerPixel;
    m_nPadding = (4 - rowBytes % 4) % 4;
    m_nColors = m_bitmap.colorCount();
    if (m_nColors == 0)
        m_nColors = m_nBitDepth >= 31 ? 0 : 1 << m_nBitDepth;
    if (m_nBitDepth <= 8)
        m_colorTable = m_bitmap.colorTable();
}

bool CBaseBitmap::CreateGray(int width, int height, uint8_t fill)
{
    Release();
    if (width <= 0 || height <= 0)
        return false;
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull())
        return false;
    image.setColorTable(GrayTable());
    // Every byte, the row padding included, which QImage::fill leaves as it found it.
    std::memset(image.bits(), fill, size_t(image.sizeInBytes()));
    if (!Attach(image))
        return false;
    m_bCreated = 1;
    return true;
}

uint8_t* CBaseBitmap::CreateFromBytes(const uint8_t* pixels, int width, int height)
{
    if (!pixels || !CreateGray(width, height, 0))
        return nullptr;
    // QImage rows run from the top, so the raster goes in as it is.
    for (int row = 0; row < height; ++row)
        std::memcpy(m_pBits + static_cast<size_t>(row) * m_nStride,
                    pixels + static_cast<size_t>(row) * width, static_cast<size_t>(width));
    return m_pBits;
}

namespace {

// The windowing step makes an 8-bit picture on every mouse move: expand it through its colour
// table row by row instead of Qt's general conversion, reusing the target's pixels when it
// already has the size.
bool ExpandIndexed8(const QImage& source, QImage* target)
{
    const QVector<QRgb> colours = source.colorTable();
    uint8_t rgb[256][3] = {};
    for (int i = 0; i < colours.size() && i < 256; ++i) {
        rgb[i][0] = uint8_t(qRed(colours[i]));
        rgb[i][1] = uint8_t(qGreen(colours[i]));
        rgb[i][2] = uint8_t(qBlue(colours[i]));
    }
    QImage copy;
    if (target->format() == QImage::Format_RGB888 && target->size() == source.size())
        copy = std::move(*target);
    else
        copy = QImage(source.size(), QImage::Format_RGB888);
    if (copy.isNull())
        return false;
    const int width = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const uint8_t* in = source.constScanLine(y);
        uint8_t* out = copy.scanLine(y);  // detaches a shared target
        for (int x = 0; x < width; ++x, out += 3)
            std::memcpy(out, rgb[in[x]], 3);
    }
    *target = std::move(copy);
    return true;
}

}  // namespace

bool CopyBitmapAsDib24(const QImage& source, QImage* target)
{
    if (!target || source.isNull())
        return false;
    if (source.format() == QImage::Format_Indexed8)
        return ExpandIndexed8(source, target);
    QImage copy = source.convertToFormat(QImage::Format_RGB888);
    if (copy.isNull())
        return false;
    *target = std::move(copy);
    return true;
}
