#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/ldicomds.h"

// An image file made ready for a C-STORE. Native pixel data of defined length that ends a file in
// a little endian syntax stays the file's bytes and goes to the socket as it was read, instead of
// being parsed, copied and encoded again; the rest of the data set is parsed as LoadDS parses it.
// Any other file is loaded whole. One object serves file after file and keeps its buffer.
class DicomStoreFile {
public:
    // The pixel data's value inside the file's bytes, shared with the send queue until it is sent.
    struct Tail {
        std::shared_ptr<std::vector<uint8_t>> pOwner;
        size_t nOffset = 0;
        size_t nLength = 0;
    };

    // 0 or one of LoadDS's codes.
    int Load(const std::string& path);
    // The data set; without its pixel data while that is kept as the file's bytes.
    LDicomDS& DataSet() { return m_ds; }
    bool KeepsPixelBytes() const { return m_pixels.pOwner != nullptr; }
    // The data set in the transfer syntax: out, then the tail's bytes (none when the pixel data is
    // in out). A syntax the kept bytes cannot go in as they are has the file loaded whole first.
    int Encode(const std::string& transferSyntaxUID, std::vector<uint8_t>& out, Tail& tail);

private:
    bool ReadBytes(const std::string& path);
    bool ParseAllButPixels();

    LDicomDS m_ds;
    std::string m_strPath;
    std::shared_ptr<std::vector<uint8_t>> m_pBytes; // the last file read, kept for the next
    Tail m_pixels;                                  // set while the pixel data is kept as bytes
    char m_pixelVR[2] = {'O', 'W'};
};
