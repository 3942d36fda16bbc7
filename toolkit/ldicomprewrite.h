#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LDicomDS;
class DicomFileSink;

// A file written while its data set still arrives: the head as soon as every byte before the
// pixel value is in, the value piece by piece after it, so that little is left to write once the
// last byte has come. Finish checks the whole data set against what was written; when they do
// not agree the work file goes and the caller saves as usual.
class DicomPrewrite {
public:
    DicomPrewrite();
    ~DicomPrewrite();  // abandons an unfinished file
    DicomPrewrite(const DicomPrewrite&) = delete;
    DicomPrewrite& operator=(const DicomPrewrite&) = delete;

    // Creates workPath exclusively (never opens over an existing file) and writes head, for a pixel
    // value at valueOffset of the received bytes. False: none made.
    bool Begin(const std::string& workPath, const std::string& head, uint64_t valueOffset, uint32_t pixelLength);
    // The next bytes of the pixel value, in order. False once a write failed or the bytes go past
    // the length begun with (the file stays until Finish/Abandon).
    bool Append(const uint8_t* p, size_t n);
    // Completes the file as path from the whole data set, read from the same received bytes: when
    // ds.SaveHead(flags, ...) gives the head written and a pixel value where and as long as begun with,
    // writes the part of the value not yet appended from ds's bytes, waits for its bytes to reach
    // the disk, renames it to path, then flushes its size and path's folder; DS_SUCCESS. Otherwise
    // the work file is removed and the result is DS_NOT_APPLICABLE (save as usual) or
    // DS_ERROR_FILE (a write, sync or rename failed).
    int Finish(LDicomDS& ds, unsigned flags, const std::string& path);
    // Removes the work file.
    void Abandon();

private:
    std::unique_ptr<DicomFileSink> m_sink;
    std::string m_workPath;
    std::string m_head;
    uint64_t m_valueOffset = 0;
    uint32_t m_pixelLength = 0;
    uint64_t m_appended = 0;
    bool m_bFailed = false;
};
