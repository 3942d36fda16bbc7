#pragma once

// A DICOM output stream into a new file by plain write calls. Internal to the toolkit.

#include <cstdint>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcostrma.h>

// DCMTK's file stream goes through stdio's small buffer, which splits every 64 KiB piece of a
// long value into two write calls and copies part of it. Here the short encodings gather in a
// buffer and each long piece goes to the file as it is, together with them in one call.
class DicomFileSink : public DcmConsumer {
public:
    // Creates or truncates the file; exclusive: creates it only where nothing is, not even a link.
    explicit DicomFileSink(const std::string& path, bool exclusive = false);
    ~DicomFileSink() override;
    DicomFileSink(const DicomFileSink&) = delete;
    DicomFileSink& operator=(const DicomFileSink&) = delete;

    OFBool good() const override;
    OFCondition status() const override;
    OFBool isFlushed() const override;
    offile_off_t avail() const override;
    offile_off_t write(const void* buf, offile_off_t buflen) override;
    void flush() override;

    // Writes what is gathered and closes the file: false if any write or the close failed.
    bool Close();
    // Has the system begin writing what this file was given so far to disk (toolkit/lfilesync.h).
    void StartWriteBack();
    // What this file was given is on disk, not yet its size and name (WriteOut), or with its size
    // (SyncData): false if a write or the flush failed.
    bool WriteOut();
    bool SyncData();

private:
    bool WriteAll(const void* buf, size_t length);

    int m_fd;
    bool m_bFailed;
    uint64_t m_nWritten = 0;         // bytes the file has taken
    uint64_t m_nWriteBackFrom = 0;   // where the next write-back begins
    std::vector<unsigned char> m_pending;
};

// An output stream into one of our consumers (a file sink, or memory).
class DicomFileStream : public DcmOutputStream {
public:
    explicit DicomFileStream(DcmConsumer& sink) : DcmOutputStream(&sink) {}
};
