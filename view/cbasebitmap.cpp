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
    image.fill(fill);  // padding bytes included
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

bool CopyBitmapAsDib24(const QImage& source, QImage* target)
{
    if (!target || source.isNull())
        return false;
    QImage copy = source.convertToFormat(QImage::Format_RGB888);
    if (copy.isNull())
        return false;
    *target = std::move(copy);
    return true;
}
