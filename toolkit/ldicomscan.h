#pragma once

// Walks an encoded dataset's element structure without building it, so that input from
// outside is refused before the parser recurses into it. Internal to the toolkit.

#include <cstddef>
#include <cstdint>

enum class ScanResult { Ok, TooDeep, Malformed };

// Checks that sequence nesting stays within maxDepth and that no defined length points
// past the end of its container. Lenient: a structure the walk cannot follow any
// further ends the walk with Ok, leaving the verdict to the parser (files from
// devices with slightly wrong lengths still load); depth seen up to there is checked.
// pPixels, when given, learns where the top-level Pixel Data of defined length is.
struct PixelPlace {
    bool found = false;
    size_t headerOffset = 0;  // where its tag starts
    size_t valueOffset = 0;
    uint32_t length = 0;
    char vr[3] = {0};  // as written in an explicit VR body, "" in an implicit one
};
ScanResult LScanDataSet(const unsigned char* data, size_t length, bool explicitVR, bool bigEndian, int maxDepth,
                         bool lenient = false, PixelPlace* pPixels = nullptr);

// The header of a top-level Pixel Data of defined length in a little endian syntax, as the library
// writes it: the tag, in an explicit VR body vr (OB or OW) and two zero bytes, then the length.
// Returns its size, 8 or 12.
size_t LPutPixelDataHeader(unsigned char (&out)[12], bool explicitVR, const char* vr, uint32_t length);

// The same checks, not lenient, up to the top-level Pixel Data, where the walk stops: place learns
// where it starts, and the bytes may end anywhere after its tag. On the first part of a file,
// Malformed may only mean that the part ends too soon.
ScanResult LScanToPixelData(const unsigned char* data, size_t length, bool explicitVR, bool bigEndian, int maxDepth,
                             PixelPlace& place);

// Offset of the dataset body after a PS3.10 preamble + "DICM" + group 0002, the
// transfer syntax named there, and whether a meta header was found at all.
struct FileLayout {
    bool hasMeta = false;
    size_t bodyOffset = 0;
    char transferSyntax[65] = {0};
};
bool LScanFileLayout(const unsigned char* data, size_t length, FileLayout& layout);
