/*
 * Keeps a bitmap's description apart from its pixel memory: Initialize must come first, then
 * Allocate sizes the buffer from it. A described bitmap without memory is therefore a normal
 * state, and the pixel accessors return null in it.
 */
#include "toolkit/lbitmapbase.h"

#include <limits>

int LBitmapBase::Initialize(int width, int height, int bitsPerPixel) {
    if (width < 0 || height < 0 || (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24))
        return 1;
    m_data.clear();
    // clear() alone would keep the capacity, and so the memory.
    m_data.shrink_to_fit();
    m_nWidth = width;
    m_nHeight = height;
    m_nBitsPerPixel = bitsPerPixel;
    m_nColorOrder = bitsPerPixel == 24 ? ORDER_RGB : ORDER_GRAY;
    m_nSignificantBits = 0;
    m_bSigned = false;
    return 0;
}

int LBitmapBase::Allocate(int) {
    if (m_nBitsPerPixel == 0 || m_nWidth <= 0 || m_nHeight <= 0)
        return 1;
    // Never zero after the check above, so the division is defined. A 16-bit bitmap of 10 by 4 has
    // 20 bytes per line and 80 in all.
    const size_t line = size_t(GetBytesPerLine());
    if (size_t(m_nHeight) > std::numeric_limits<size_t>::max() / line)
        return 1;
    try {
        m_data.assign(line * size_t(m_nHeight), 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

void LBitmapBase::Free() {
    m_data.clear();
    m_data.shrink_to_fit();
}

void LBitmapBase::Reset() { *this = LBitmapBase(); }

uint16_t* LBitmapBase::GetPixels16() {
    return m_nBitsPerPixel == 16 && !m_data.empty() ? reinterpret_cast<uint16_t*>(m_data.data()) : nullptr;
}

const uint16_t* LBitmapBase::GetPixels16() const {
    return m_nBitsPerPixel == 16 && !m_data.empty() ? reinterpret_cast<const uint16_t*>(m_data.data()) : nullptr;
}
