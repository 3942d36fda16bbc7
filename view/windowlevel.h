#pragma once
// Window/level: 16-bit pixels to 8-bit gray through a table, and the right-drag step.
#include <QImage>
#include <cstdint>
#include <vector>

// Table of 2^bitsStored bytes (bitsStored clamped to 1..16). A window whose half-width is 0
// (widths -1, 0, 1) is a hard threshold at the level: 0 below it, 255 from it on.
std::vector<uint8_t> BuildWindowLevelTable(int bitsStored, int windowWidth, int windowLevel);

// width × height source values to as many bytes, same row order; values beyond the table
// take its last entry.
void ApplyWindowLevel(const uint16_t* source, uint8_t* target, int width, int height,
                      int bitsStored, int windowWidth, int windowLevel);

// Window change per pixel of mouse movement: 1 for 12 bits stored, 10 for 15, else 5.
int WindowLevelStep(int bitsStored);

// One right-drag step: moving up (dY > 0) widens the window, moving right (dX > 0) raises the
// level; three times the step with Ctrl. No limits.
void StepWindowLevel(int bitsStored, int dX, int dY, bool ctrl, int* windowWidth, int* windowLevel);

// Matched brightness of one layer: its display values are shown as gain × value + offset, so
// that they meet its neighbour's where they overlap. Display only; the pixels stay as they are.
struct Tone {
    double dGain = 1.0;
    double dOffset = 0.0;
    bool operator==(const Tone& o) const { return dGain == o.dGain && dOffset == o.dOffset; }
    bool operator!=(const Tone& o) const { return !(*this == o); }
};

// The table as screen colours for every 16-bit value (65536 entries): gray r = g = b, values
// beyond 2^bitsStored take the last entry, so a pixel loop needs no test. `mirror`: the values
// are a MONOCHROME1 image's as received and show mirrored within Bits Stored; then `tone`.
std::vector<QRgb> BuildDisplayTable(int bitsStored, int windowWidth, int windowLevel, Tone tone = {},
                                    bool mirror = false);

// A display table kept with what it was built from, so that repaints that change only the view
// (a pan, a zoom) reuse it.
class DisplayTableCache {
public:
    const std::vector<QRgb>& Table(int bitsStored, int windowWidth, int windowLevel, Tone tone, bool mirror);

private:
    int m_nBitsStored = -1, m_nWindowWidth = 0, m_nWindowLevel = 0;
    Tone m_tone;
    bool m_bMirror = false;
    std::vector<QRgb> m_table;
};

// Renders reduced pixels (width × height values) through the window and the tone into *target
// as a 24-bit picture. Returns false and leaves *target alone when the picture cannot be made.
bool RenderLayerPicture(const uint16_t* reduced, int width, int height, int bitsStored,
                        int windowWidth, int windowLevel, QImage* target, Tone tone = {});
