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

// The table as screen colours for every 16-bit value (65536 entries): gray r = g = b, values
// beyond 2^bitsStored take the last entry, so a pixel loop needs no test.
std::vector<QRgb> BuildDisplayTable(int bitsStored, int windowWidth, int windowLevel);

// Renders reduced pixels (width × height values) through the window into *target as a 24-bit
// picture. Returns false and leaves *target alone when the picture cannot be made.
bool RenderLayerPicture(const uint16_t* reduced, int width, int height, int bitsStored,
                        int windowWidth, int windowLevel, QImage* target);
