#include "view/windowlevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int ClampBits(int bitsStored)
{
    return std::clamp(bitsStored, 1, 16);
}

// The window's gray of one value; 64-bit bounds so that unlimited window values cannot overflow.
struct Window {
    int64_t lower, upper;
    Window(int windowWidth, int windowLevel)
        : lower(int64_t(windowLevel) - windowWidth / 2), upper(int64_t(windowLevel) + windowWidth / 2)
    {
    }
    uint8_t Gray(int64_t value) const
    {
        if (value < lower)
            return 0;
        if (value > upper || upper <= lower)
            return 255;  // also the hard threshold of a window without width
        return static_cast<uint8_t>(255 * (value - lower) / (upper - lower));
    }
};

// Entries 0 … size-1 of the table.
void FillTable(uint8_t* table, int size, int windowWidth, int windowLevel)
{
    const Window window(windowWidth, windowLevel);
    for (int i = 0; i < size; ++i)
        table[i] = window.Gray(i);
}

}  // namespace

std::vector<uint8_t> BuildWindowLevelTable(int bitsStored, int windowWidth, int windowLevel)
{
    std::vector<uint8_t> table(size_t(1) << ClampBits(bitsStored));
    FillTable(table.data(), int(table.size()), windowWidth, windowLevel);
    return table;
}

void ApplyWindowLevel(const uint16_t* source, uint8_t* target, int width, int height,
                      int bitsStored, int windowWidth, int windowLevel)
{
    if (!source || !target || width <= 0 || height <= 0)
        return;
    // Every 16-bit value gets an entry: those beyond 2^bits repeat the last one, so the
    // pixel loop needs no test.
    uint8_t table[65536];
    const int size = 1 << ClampBits(bitsStored);
    FillTable(table, size, windowWidth, windowLevel);
    std::memset(table + size, table[size - 1], sizeof table - size);
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        target[i] = table[source[i]];
}

int WindowLevelStep(int bitsStored)
{
    switch (bitsStored) {
    case 12: return 1;
    case 15: return 10;
    default: return 5;
    }
}

void StepWindowLevel(int bitsStored, int dX, int dY, bool ctrl, int* windowWidth, int* windowLevel)
{
    const int step = WindowLevelStep(bitsStored) * (ctrl ? 3 : 1);
    *windowWidth += step * dY;
    *windowLevel += step * dX;
}

std::vector<QRgb> BuildDisplayTable(int bitsStored, int windowWidth, int windowLevel, Tone tone, bool mirror)
{
    uint8_t gray[65536];
    const int size = 1 << ClampBits(bitsStored);
    const Window window(windowWidth, windowLevel);
    for (int i = 0; i < size; ++i) {
        const int value = mirror ? size - 1 - i : i;
        // Matched values may leave the range of Bits Stored: the window shows them as they are.
        gray[i] = window.Gray(tone == Tone{} ? value : int64_t(std::floor(tone.dGain * value + tone.dOffset + 0.5)));
    }
    std::memset(gray + size, gray[size - 1], sizeof gray - size);
    std::vector<QRgb> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = qRgb(gray[i], gray[i], gray[i]);
    return table;
}

const std::vector<QRgb>& DisplayTableCache::Table(int bitsStored, int windowWidth, int windowLevel, Tone tone,
                                                 bool mirror)
{
    if (m_table.empty() || bitsStored != m_nBitsStored || windowWidth != m_nWindowWidth ||
        windowLevel != m_nWindowLevel || tone != m_tone || mirror != m_bMirror) {
        m_table = BuildDisplayTable(bitsStored, windowWidth, windowLevel, tone, mirror);
        m_nBitsStored = bitsStored;
        m_nWindowWidth = windowWidth;
        m_nWindowLevel = windowLevel;
        m_tone = tone;
        m_bMirror = mirror;
    }
    return m_table;
}

bool RenderLayerPicture(const uint16_t* reduced, int width, int height, int bitsStored,
                        int windowWidth, int windowLevel, QImage* target, Tone tone)
{
    if (!reduced || !target || width <= 0 || height <= 0)
        return false;
    if (target->size() != QSize(width, height) || target->format() != QImage::Format_RGB32) {
        QImage picture(width, height, QImage::Format_RGB32);
        if (picture.isNull())
            return false;
        *target = picture;
    }
    const std::vector<QRgb> table = BuildDisplayTable(bitsStored, windowWidth, windowLevel, tone);
    for (int y = 0; y < height; ++y) {
        const uint16_t* in = reduced + size_t(y) * size_t(width);
        QRgb* out = reinterpret_cast<QRgb*>(target->scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = table[in[x]];
    }
    return true;
}
