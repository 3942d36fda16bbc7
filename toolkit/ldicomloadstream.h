#pragma once

// The bytes of a whole file as the parser's input. Internal to the toolkit.

#include <cstddef>
#include <memory>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcistrmb.h>

// Like a file stream, it lets the parser leave each value longer than its read length where it
// is, to be loaded afterwards: a length that the bytes cannot hold then fails as a premature end
// instead of being allocated first. Given the file the bytes were read from, the values left
// behind are loaded from that file when first used. Otherwise they must be loaded before the
// stream goes; once it has, one that was not reads as an empty stream, never as freed memory.
class DicomLoadStream : public DcmInputBufferStream {
public:
    DicomLoadStream(const unsigned char* data, size_t length, const char* file = nullptr);
    // Bytes that the values left behind hold on to: they load whenever used, however long after.
    explicit DicomLoadStream(std::shared_ptr<const std::vector<unsigned char>> bytes);
    ~DicomLoadStream() override;
    DicomLoadStream(const DicomLoadStream&) = delete;
    DicomLoadStream& operator=(const DicomLoadStream&) = delete;

    DcmInputStreamFactory* newFactory() const override;

    // The bytes, shared with the factories of the values left behind until the stream goes.
    struct Source {
        const unsigned char* data;
        size_t length;
        std::shared_ptr<const std::vector<unsigned char>> owner;  // null: the caller's bytes
    };

private:
    std::shared_ptr<Source> m_source;
    const char* m_file;
};
