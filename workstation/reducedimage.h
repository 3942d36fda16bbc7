#pragma once

#include <cstdint>
#include <vector>

// Size of a display picture: a `factor`-th of the image, cut down to a multiple of 4 each way.
int ReducedExtent(int fullExtent, int factor);

// Every factor-th pixel of every factor-th row (no averaging), width × height values, where
// width and height are the reduced extents of columns and rows.
std::vector<uint16_t> ReduceImage(const uint16_t* full, int columns, int rows, int factor, int* width,
                                  int* height);

// MONOCHROME1 shows bright bone as on every viewer: values mirrored within Bits Stored, in place.
// The window centre mirrors the same way (MirrorValue).
void MirrorForDisplay(std::vector<uint16_t>& pixels, int bitsStored);
int MirrorValue(int value, int bitsStored);
