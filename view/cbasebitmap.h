#pragma once
// An 8-bit gray picture built from a top-down raster, and the 24-bit copy every layer holds.
#include <QImage>
#include <QVector>
#include <cstdint>

class CBaseBitmap {
public:
    CBaseBitmap();
    virtual ~CBaseBitmap();
    CBaseBitmap(const CBaseBitmap&) = delete;
    CBaseBitmap& operator=(const CBaseBitmap&) = delete;

    void Reset();
    void Release();
    // Takes over a picture and describes it; false when the image is null.
    bool Attach(const QImage& image);
    // 8-bit gray picture of the given size with every pixel = fill; false when it cannot be made.
    bool CreateGray(int width, int height, uint8_t fill);
    // Gray picture from width × height bytes without row padding, row 0 at the top.
    // Returns the first pixel row, or null when the picture cannot be made.
    uint8_t* CreateFromBytes(const uint8_t* pixels, int width, int height);

    int IsPaletteDevice() const { return m_bPaletteDevice; }
    int GetColorCount() const { return m_nColors; }
    int GetPadding() const { return m_nPadding; }
    int GetBitDepth() const { return m_nBitDepth; }
    int GetBytesPerPixel() const { return m_nBytesPerPixel; }
    int GetStride() const { return m_nStride; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int IsCreated() const { return m_bCreated; }
    int GetImageSize() const { return m_nHeight * m_nStride; }
    uint8_t* GetBits() { return m_pBits; }
    const QVector<QRgb>& GetColorTable() const { return m_colorTable; }
    const QImage& GetBitmap() const { return m_bitmap; }

private:
    void Analyze();

    int m_bPaletteDevice = 0;
    int m_nColors = 0;
    int m_nPadding = 0;
    int m_nBitDepth = 0;
    int m_nBytesPerPixel = 0;
    int m_nStride = 0;
    uint8_t* m_pBits = nullptr;
    QVector<QRgb> m_colorTable;
    int m_bCreated = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    QImage m_bitmap;
};

// Replaces *target by a 24-bit copy of source that owns its pixels (target->size() is the pixel
// size). Returns false and leaves *target as it was when source is null.
bool CopyBitmapAsDib24(const QImage& source, QImage* target);
