#pragma once

#include <cstddef>

// JPEG 2000 decoding (1.2.840.10008.1.2.4.90 / .91) through OpenJPEG as a decoder codec
// of the DICOM library, so that the library's own change of representation and frame
// access serve this syntax as they serve JPEG, JPEG-LS and RLE. Internal to the toolkit.
struct J2KDecoderRegistration {
    static void registerCodecs();
    static void cleanup();
};

// Decodes one JPEG 2000 code stream (J2K or JP2) of rows x columns x samples values of
// bitsAllocated (8 or 16) into out, sample-interleaved. False when the stream does
// not decode or does not match the description; out is then left partly written.
bool LJ2KDecodeFrame(const unsigned char* data, size_t length, unsigned rows, unsigned columns,
                     unsigned samples, unsigned bitsAllocated, unsigned char* out, size_t outSize);
