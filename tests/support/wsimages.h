#pragma once

#include "tests/support/testimage.h"

#include <cstdint>
#include <string>
#include <vector>

// A received image as the workstation's tests use it: 100 x 80, 12 bits of 16, window 2048/4096,
// one study for every image unless told, pixels WsPattern(0, row, column).
struct WsImage : TestImage {
    WsImage();
};

// The default pattern of image `seed`: distinct per seed, row and column, within 12 bits.
uint16_t WsPattern(int seed, int row, int column);

// Sets one text element of a file's data set (written back in place).
void WsSetText(const std::string& path, uint16_t group, uint16_t element, const std::string& value);
// Tags read back from a saved file (empty text when missing).
std::string WsReadText(const std::string& path, uint16_t group, uint16_t element);
// 16-bit pixel data of a saved file; empty when it has none.
std::vector<uint16_t> WsReadPixels(const std::string& path);

struct PhantomSet;

// A UID as modern devices make them: 2.25 and a random 128-bit number (PS3.5 B.2).
std::string WsUuidUid();

// Writes each plate of the phantom as an image of `base` (its size, pixels and SOP Instance UID
// replaced) into folder, named by a fresh UUID-derived SOP Instance UID, so that the names say
// nothing of the order. Bits Stored 16. Returns the paths top to bottom.
std::vector<std::string> WsWritePlates(const std::string& folder, const PhantomSet& set, const WsImage& base = {});
