#include "receive/cpdatacapture.h"

#include "app/format.h"
#include "app/settings.h"
#include "receive/captureworkfile.h"
#include "app/stationevents.h"
#include "receive/statussink.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/lmemory.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string PDataCapture::s_strProgress;

namespace {

// Devices send data fragments of 16 KB or less. Written one by one, they cost the file system
// about twice the time, in the write and again in the flush, of the same bytes written in
// pieces of a megabyte.
constexpr size_t kWriteBuffer = size_t(1) << 20;

void PutLittle16(std::string& out, uint16_t v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void PutLittle32(std::string& out, uint32_t v)
{
    PutLittle16(out, uint16_t(v & 0xFFFF));
    PutLittle16(out, uint16_t(v >> 16));
}

// One explicit VR little endian element of group 0002, value padded to even length.
void PutMetaElement(std::string& out, uint16_t element, const char* vr, std::string value, char pad)
{
    if (value.size() % 2)
        value += pad;
    PutLittle16(out, 0x0002);
    PutLittle16(out, element);
    out += vr;
    if (std::string(vr) == "OB") {
        PutLittle16(out, 0);
        PutLittle32(out, uint32_t(value.size()));
    } else {
        PutLittle16(out, uint16_t(value.size()));
    }
    out += value;
}

}  // namespace

PDataCapture::PDataCapture(StatusSink& status, WriteRunner runWrite)
    : m_status(status), m_runWrite(runWrite ? std::move(runWrite) : [](std::function<void()> write) { write(); })
{
}

PDataCapture::~PDataCapture() { Abandon(); }

std::string PDataCapture::FileMetaHeader(const std::string& classUID, const std::string& instanceUID,
                                          const std::string& transferSyntax)
{
    std::string group;
    PutMetaElement(group, 0x0001, "OB", std::string("\x00\x01", 2), '\0');
    PutMetaElement(group, 0x0002, "UI", classUID, '\0');
    PutMetaElement(group, 0x0003, "UI", instanceUID, '\0');
    PutMetaElement(group, 0x0010, "UI", transferSyntax, '\0');
    PutMetaElement(group, 0x0012, "UI", LDICOM_IMPLEMENTATION_CLASS_UID, '\0');
    PutMetaElement(group, 0x0013, "SH", LDICOM_IMPLEMENTATION_VERSION, ' ');
    std::string out(128, '\0');
    out += "DICM";
    PutLittle16(out, 0x0002);
    PutLittle16(out, 0x0000);
    out += "UL";
    PutLittle16(out, 4);
    PutLittle32(out, uint32_t(group.size()));
    return out + group;
}

void PDataCapture::BeginObject(const std::string& classUID, const std::string& instanceUID,
                                const std::string& transferSyntax, const FilingOptions& options)
{
    StartObject(classUID, instanceUID, transferSyntax, options, false);
}

void PDataCapture::StartObject(const std::string& classUID, const std::string& instanceUID,
                                const std::string& transferSyntax, const FilingOptions& options, bool bSpilled)
{
    // A new object while one is still open: that one never got its last fragment.
    Abandon();
    m_state = State::Receiving;
    m_strClassUID = classUID;
    m_strInstanceUID = instanceUID;
    m_strTransferSyntax = transferSyntax;
    m_options = options;
    m_bSpilled = bSpilled;
    m_strWorkFile.clear();

    std::string cleanUID;
    if (!CleanInstanceUID(instanceUID, cleanUID)) {
        Fail(Format("=> [Error: Cannot Capture Object] %s", Excerpt(instanceUID).c_str()), ul::STATUS_CANNOT_UNDERSTAND);
        return;
    }
    const std::string incoming = IncomingFolder(m_options.strReceiveDir);
    std::error_code ec;
    fs::create_directories(incoming, ec);
    const std::string header = FileMetaHeader(m_strClassUID, m_strInstanceUID, m_strTransferSyntax);
    const std::string path = CollapseSeparators(JoinPath(incoming, cleanUID));
    if (!OpenWorkFile(path)) {
        Fail(Format("=> [Error: Cannot Write File] %s", path.c_str()), ul::STATUS_OUT_OF_RESOURCES);
        return;
    }
    m_piece.reserve(kWriteBuffer);
    m_piece.assign(header.begin(), header.end());
    if (m_bSpilled)
        return;
    s_strProgress = "*";
    m_status.Notify(s_strProgress, RECEIVE_CODE_PROGRESS);
}

void PDataCapture::ContinueObject(const std::string& classUID, const std::string& instanceUID,
                                  const std::string& transferSyntax, const FilingOptions& options,
                                  std::shared_ptr<const std::vector<uint8_t>> pSoFar)
{
    StartObject(classUID, instanceUID, transferSyntax, options, true);
    if (m_state != State::Receiving)
        return;
    WritePiece();  // the meta information
    m_runWrite([pFile = m_pWorkFile, pSoFar]() mutable {
        pFile->Write(pSoFar->data(), pSoFar->size());
        // Written to stay within the budget: its memory goes back to the system, not to the
        // allocator's free blocks.
        pSoFar.reset();
        ReturnFreeMemory();
    });
}

void PDataCapture::OnDataFragment(const uint8_t* data, size_t size, bool last)
{
    if (m_state == State::Receiving && size > 0) {
        if (m_piece.size() + size > kWriteBuffer)
            WritePiece();
        const char* p = reinterpret_cast<const char*>(data);
        m_piece.insert(m_piece.end(), p, p + size);
        if (WriteFailed())
            Fail(Format("=> [Error: Cannot Write File] %s", m_strWorkFile.c_str()), ul::STATUS_OUT_OF_RESOURCES);
    }
    if (m_bSpilled) {
        if (last)
            FinishObject();
        return;
    }
    if (!last) {
        s_strProgress += "*";
        m_status.Notify(s_strProgress, RECEIVE_CODE_PROGRESS);
        return;
    }
    s_strProgress.clear();
    m_status.Notify(s_strProgress, RECEIVE_CODE_PROGRESS);
    FinishObject();
}

void PDataCapture::FinishObject()
{
    if (m_state == State::Receiving) {
        CloseWorkFile();
        // Known now when the writes ran at once; otherwise the filing finds out.
        if (WriteFailed())
            Fail(Format("=> [Error: Cannot Write File] %s", m_strWorkFile.c_str()), ul::STATUS_OUT_OF_RESOURCES);
    }
    CapturedObject object;
    object.bToFile = m_state == State::Receiving;
    object.nStatus = object.bToFile ? ul::STATUS_SUCCESS : m_nFailStatus;
    m_state = State::Idle;
    object.strClassUID = m_strClassUID;
    object.strInstanceUID = m_strInstanceUID;
    object.strTransferSyntax = m_strTransferSyntax;
    object.options = m_options;
    object.strWorkFile = m_strWorkFile;
    object.bSpilled = m_bSpilled;
    object.pWorkFile = object.bToFile ? m_pWorkFile : nullptr;
    m_pWorkFile.reset();
    m_finished.push_back(std::move(object));
}

void PDataCapture::WritePiece()
{
    if (!m_pWorkFile || m_piece.empty())
        return;
    auto pPiece = std::make_shared<const std::vector<char>>(std::move(m_piece));
    m_piece = std::vector<char>();
    m_piece.reserve(kWriteBuffer);
    m_runWrite([pFile = m_pWorkFile, pPiece] { pFile->Write(*pPiece); });
}

void PDataCapture::CloseWorkFile()
{
    WritePiece();
    m_piece = std::vector<char>();
    if (!m_pWorkFile)
        return;
    m_runWrite([pFile = m_pWorkFile] { pFile->Close(); });
}

bool PDataCapture::WriteFailed() const { return m_pWorkFile && m_pWorkFile->Failed(); }

void PDataCapture::Fail(const std::string& line, uint16_t status)
{
    // Writes still under way go into the file unlinked here, which goes with its last handle.
    m_pWorkFile.reset();
    m_piece = std::vector<char>();
    std::error_code ec;
    if (!m_strWorkFile.empty())
        fs::remove(m_strWorkFile, ec);
    m_state = State::Failed;
    m_nFailStatus = status;
    m_status.Notify(line, RECEIVE_CODE_NONE);
}

void PDataCapture::Abandon()
{
    if (m_state == State::Idle)
        return;
    const bool open = m_state == State::Receiving;
    m_state = State::Idle;
    m_pWorkFile.reset();
    m_piece = std::vector<char>();
    if (open) {
        std::error_code ec;
        fs::remove(m_strWorkFile, ec);
        m_status.Notify(Format("=> [Error: Incomplete Object Dropped] %s", Excerpt(m_strInstanceUID).c_str()),
                        RECEIVE_CODE_NONE);
    }
}

bool PDataCapture::TakeFinished(CapturedObject& object)
{
    if (m_finished.empty())
        return false;
    object = std::move(m_finished.front());
    m_finished.pop_front();
    return true;
}

bool PDataCapture::OpenWorkFile(const std::string& path)
{
    // Created, never opened over: a device that sends an image again on a second association
    // while the first is still arriving or being filed must not write into, or remove, the
    // other's file. The name is the UID's while no other capture holds it.
    std::FILE* pFile = nullptr;
    for (int i = 1; pFile == nullptr && i <= kMaxSameUID; ++i) {
        m_strWorkFile = i == 1 ? path : path + "." + std::to_string(i);
        pFile = std::fopen(m_strWorkFile.c_str(), "wbx");
        if (pFile == nullptr && errno != EEXIST)
            break;
    }
    if (pFile == nullptr) {
        m_strWorkFile.clear();  // none of the names tried is this capture's
        return false;
    }
    m_pWorkFile = std::make_shared<CaptureWorkFile>(pFile);
    return true;
}
