#include "toolkit/ldicomfilesink.h"

#include "toolkit/lfilesync.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// Pieces at least this long are written from where they are, not gathered.
constexpr size_t kDirectPiece = 16 * 1024;
constexpr size_t kGather = 64 * 1024;
}  // namespace

DicomFileSink::DicomFileSink(const std::string& path, bool exclusive)
    : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666)),
      m_bFailed(m_fd < 0) {
    m_pending.reserve(kGather);
}

DicomFileSink::~DicomFileSink() {
    if (m_fd >= 0)
        ::close(m_fd);
}

OFBool DicomFileSink::good() const { return !m_bFailed; }

OFCondition DicomFileSink::status() const { return m_bFailed ? EC_InvalidStream : EC_Normal; }

OFBool DicomFileSink::isFlushed() const { return m_pending.empty(); }

offile_off_t DicomFileSink::avail() const {
    return m_bFailed ? 0 : std::numeric_limits<offile_off_t>::max();
}

offile_off_t DicomFileSink::write(const void* buf, offile_off_t buflen) {
    if (m_bFailed || !buf || buflen <= 0)
        return 0;
    const auto length = static_cast<size_t>(buflen);
    if (length < kDirectPiece && m_pending.size() + length <= kGather) {
        const auto* p = static_cast<const unsigned char*>(buf);
        m_pending.insert(m_pending.end(), p, p + length);
        return buflen;
    }
    return WriteAll(buf, length) ? buflen : 0;
}

void DicomFileSink::flush() {
    if (!m_bFailed && !m_pending.empty())
        WriteAll(nullptr, 0);
}

bool DicomFileSink::Close() {
    flush();
    if (m_fd >= 0 && ::close(m_fd) != 0)
        m_bFailed = true;
    m_fd = -1;
    return !m_bFailed;
}

void DicomFileSink::StartWriteBack() {
    flush();
    if (m_bFailed)
        return;
    ::StartWriteBack(m_fd, m_nWriteBackFrom, m_nWritten - m_nWriteBackFrom);
    m_nWriteBackFrom = m_nWritten;
}

bool DicomFileSink::WriteOut() {
    flush();
    return !m_bFailed && ::WriteOut(m_fd);
}

bool DicomFileSink::SyncData() {
    flush();
    return !m_bFailed && ::SyncData(m_fd);
}

// The gathered bytes, then the piece, in as few calls as the file takes them.
bool DicomFileSink::WriteAll(const void* buf, size_t length) {
    iovec parts[2] = {{m_pending.data(), m_pending.size()}, {const_cast<void*>(buf), length}};
    int nFirst = m_pending.empty() ? 1 : 0;
    while (nFirst < 2 && !m_bFailed) {
        const ssize_t n = ::writev(m_fd, parts + nFirst, 2 - nFirst);
        if (n < 0) {
            m_bFailed = errno != EINTR;
            continue;
        }
        if (n == 0) {
            m_bFailed = true;
            break;
        }
        m_nWritten += static_cast<uint64_t>(n);
        auto done = static_cast<size_t>(n);
        for (; nFirst < 2 && done >= parts[nFirst].iov_len; ++nFirst)
            done -= parts[nFirst].iov_len;
        if (nFirst < 2) {
            parts[nFirst].iov_base = static_cast<unsigned char*>(parts[nFirst].iov_base) + done;
            parts[nFirst].iov_len -= done;
        }
    }
    m_pending.clear();
    return !m_bFailed;
}
