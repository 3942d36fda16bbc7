#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The work file of one captured object, written piece by piece in the order the pieces are
// handed over, wherever the writes run (the event loop in tests, the filing thread in the
// station); the capture and the filing learn from it whether every write went through.
class CaptureWorkFile {
public:
    // Takes an open file, written unbuffered from here on.
    explicit CaptureWorkFile(std::FILE* pFile);
    ~CaptureWorkFile();
    CaptureWorkFile(const CaptureWorkFile&) = delete;
    CaptureWorkFile& operator=(const CaptureWorkFile&) = delete;

    // Appends the piece; when files are flushed its bytes start their way to disk at once, so
    // that the flush at the end has little left to wait for.
    void Write(const std::vector<char>& piece) { Write(piece.data(), piece.size()); }
    void Write(const void* pPiece, size_t nLength);
    // The last write: the file is closed.
    void Close();
    // A write or the close failed.
    bool Failed() const { return m_bFailed.load(); }

private:
    std::FILE* m_pFile;
    std::atomic<bool> m_bFailed{false};
    uint64_t m_nWritten = 0;
};
