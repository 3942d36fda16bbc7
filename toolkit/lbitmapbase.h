#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A bitmap in memory: pixel memory owned by the object, rows from the top, packed
// without gaps. Gray bitmaps hold 8 or 16 bits per pixel; colour ones 24 (three bytes
// per pixel in the colour order).
class LBitmapBase {
public:
    enum : int { ORDER_RGB = 0, ORDER_BGR = 1, ORDER_GRAY = 2 };
    enum : int { TOP_LEFT = 0 };

    LBitmapBase() = default;
    virtual ~LBitmapBase() = default;
    LBitmapBase(const LBitmapBase&) = delete;
    LBitmapBase& operator=(const LBitmapBase&) = delete;
    LBitmapBase(LBitmapBase&&) noexcept = default;
    LBitmapBase& operator=(LBitmapBase&&) noexcept = default;

    // Describes the bitmap (8, 16 or 24 bits per pixel) and frees any pixel memory;
    // 0 on success. Gray for 8 and 16, RGB for 24 until told otherwise.
    int Initialize(int width, int height, int bitsPerPixel);
    // Zero-filled pixel memory for the description; memory type is accepted for callers
    // (only conventional memory exists here). 0 on success.
    int Allocate(int memoryType = 1);
    // The kernel's bitmap-free: pixel memory goes, the description stays.
    void Free();
    // Back to an empty, undescribed bitmap.
    void Reset();

    // Pixel memory, null when none is allocated.
    unsigned char* GetHandle() { return m_data.empty() ? nullptr : m_data.data(); }
    const unsigned char* GetHandle() const { return m_data.empty() ? nullptr : m_data.data(); }
    // 16-bit view of a 16-bit bitmap's memory, null otherwise.
    uint16_t* GetPixels16();
    const uint16_t* GetPixels16() const;
    size_t GetDataSize() const { return m_data.size(); }
    bool IsAllocated() const { return !m_data.empty(); }

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetBitsPerPixel() const { return m_nBitsPerPixel; }
    int GetBytesPerLine() const { return m_nWidth * ((m_nBitsPerPixel + 7) / 8); }
    int GetColorOrder() const { return m_nColorOrder; }
    void SetColorOrder(int order) { m_nColorOrder = order; }
    int GetViewPerspective() const { return TOP_LEFT; }
    // Bits that carry the value (Bits Stored of the source); 0 = all bits per pixel.
    int GetSignificantBits() const { return m_nSignificantBits; }
    void SetSignificantBits(int bits) { m_nSignificantBits = bits; }
    // Whether the values are two's complement (Pixel Representation 1).
    bool IsSigned() const { return m_bSigned; }
    void SetSigned(bool isSigned) { m_bSigned = isSigned; }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBitsPerPixel = 0;
    int m_nColorOrder = ORDER_GRAY;
    int m_nSignificantBits = 0;
    bool m_bSigned = false;
    std::vector<unsigned char> m_data;
};
