#include "toolkit/ldicomprewrite.h"

#include <filesystem>
#include <system_error>

#include "toolkit/ldicomds.h"
#include "toolkit/ldicomfilesink.h"
#include "toolkit/lfilesync.h"

DicomPrewrite::DicomPrewrite() = default;

DicomPrewrite::~DicomPrewrite() { Abandon(); }

bool DicomPrewrite::Begin(const std::string& workPath, const std::string& head, uint64_t valueOffset,
                           uint32_t pixelLength) {
    Abandon();
    if (workPath.empty() || head.empty())
        return false;
    auto sink = std::make_unique<DicomFileSink>(workPath, true);
    if (!sink->good())
        return false;  // nothing of ours is there, whatever is
    m_sink = std::move(sink);
    m_workPath = workPath;
    m_head = head;
    m_valueOffset = valueOffset;
    m_pixelLength = pixelLength;
    m_appended = 0;
    m_bFailed = m_sink->write(head.data(), offile_off_t(head.size())) != offile_off_t(head.size());
    if (m_bFailed) {
        Abandon();
        return false;
    }
    return true;
}

bool DicomPrewrite::Append(const uint8_t* p, size_t n) {
    if (!m_sink || m_bFailed)
        return false;
    if (n == 0)
        return true;
    if (!p || n > m_pixelLength - m_appended) {
        m_bFailed = true;
        return false;
    }
    m_bFailed = m_sink->write(p, offile_off_t(n)) != offile_off_t(n) || !m_sink->good();
    m_appended += n;
    if (!m_bFailed)
        m_sink->StartWriteBack();
    return !m_bFailed;
}

int DicomPrewrite::Finish(LDicomDS& ds, unsigned flags, const std::string& path) {
    if (!m_sink)
        return LDicomDS::DS_NOT_APPLICABLE;
    if (m_bFailed || path.empty()) {
        Abandon();
        return LDicomDS::DS_ERROR_FILE;
    }
    std::string head;
    LDicomDS::PixelSource pixels;
    if (!ds.SaveHead(flags, head, pixels) || head != m_head || pixels.offset != m_valueOffset ||
        pixels.length != m_pixelLength) {
        Abandon();
        return LDicomDS::DS_NOT_APPLICABLE;
    }
    const size_t rest = size_t(m_pixelLength - m_appended);
    if (rest > 0)
        m_sink->write(pixels.Value() + m_appended, offile_off_t(rest));
    // The bytes on disk before the file takes its name; then one flush makes its size and its name
    // durable together (one journal commit, not one for the file and one for the folder), before
    // the caller says "saved".
    if (!m_sink->WriteOut()) {
        Abandon();
        return LDicomDS::DS_ERROR_FILE;
    }
    std::error_code ec;
    std::filesystem::rename(m_workPath, path, ec);
    if (ec) {
        Abandon();
        return LDicomDS::DS_ERROR_FILE;
    }
    m_workPath.clear();
    m_head.clear();
    const bool bSynced = m_sink->SyncData() && SyncParentFolder(path);
    const bool bClosed = m_sink->Close();
    m_sink.reset();
    return bSynced && bClosed ? LDicomDS::DS_SUCCESS : LDicomDS::DS_ERROR_FILE;
}

void DicomPrewrite::Abandon() {
    m_sink.reset();  // closes it
    if (!m_workPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_workPath, ec);
    }
    m_workPath.clear();
    m_head.clear();
    m_valueOffset = 0;
    m_pixelLength = 0;
    m_appended = 0;
    m_bFailed = false;
}
