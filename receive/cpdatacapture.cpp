#include "receive/cpdatacapture.h"

#include "app/format.h"
#include "app/settings.h"

#include "receive/cdicomnetclient.h"
#include "receive/creceiveowner.h"
#include "receive/filenaming.h"
#include "receive/postprocess.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/lfilesync.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string CPDataCapture::s_strProgress;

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

CPDataCapture::CPDataCapture(CDicomNetClient& peer, std::string iniPath)
    : m_peer(peer), m_strIniPath(std::move(iniPath))
{
}

CPDataCapture::~CPDataCapture() { Abandon(); }

std::string CPDataCapture::FileMetaHeader(const std::string& classUID, const std::string& instanceUID,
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

void CPDataCapture::BeginObject(const std::string& classUID, const std::string& instanceUID,
                                const std::string& transferSyntax, const std::string& receiveDir)
{
    // A new object while one is still open: that one never got its last fragment.
    Abandon();
    m_state = State::Receiving;
    m_strClassUID = classUID;
    m_strInstanceUID = instanceUID;
    m_strTransferSyntax = transferSyntax;
    m_strReceiveDir = receiveDir;

    std::string cleanUID;
    if (!CDicomNetClient::CleanInstanceUID(instanceUID, cleanUID)) {
        Fail(Format("=> [Error: Cannot Capture Object] %s", instanceUID.c_str()), STATUS_CANNOT_UNDERSTAND);
        return;
    }
    std::error_code ec;
    fs::create_directories(JoinPath(m_strReceiveDir, CDicomNetClient::INCOMING_FOLDER), ec);
    const std::string header = FileMetaHeader(m_strClassUID, m_strInstanceUID, m_strTransferSyntax);
    m_pWorkFile = std::fopen(CapturePath().c_str(), "wb");
    if (m_pWorkFile != nullptr) {
        m_writeBuffer.reset(new char[kWriteBuffer]);
        std::setvbuf(m_pWorkFile, m_writeBuffer.get(), _IOFBF, kWriteBuffer);
    }
    if (m_pWorkFile == nullptr || std::fwrite(header.data(), 1, header.size(), m_pWorkFile) != header.size()) {
        Fail(Format("=> [Error: Cannot Write File] %s", CapturePath().c_str()), STATUS_OUT_OF_RESOURCES);
        return;
    }
    s_strProgress = "*";
    m_peer.NotifyOwner(s_strProgress, RECEIVE_CODE_PROGRESS, 0);
}

void CPDataCapture::OnDataFragment(const uint8_t* data, size_t size, bool last)
{
    if (m_state == State::Receiving && size > 0 && std::fwrite(data, 1, size, m_pWorkFile) != size)
        Fail(Format("=> [Error: Cannot Write File] %s", CapturePath().c_str()), STATUS_OUT_OF_RESOURCES);
    if (!last) {
        s_strProgress += "*";
        m_peer.NotifyOwner(s_strProgress, RECEIVE_CODE_PROGRESS, 0);
        return;
    }
    s_strProgress.clear();
    m_peer.NotifyOwner(s_strProgress, RECEIVE_CODE_PROGRESS, 0);
    FinishObject();
}

void CPDataCapture::FinishObject()
{
    const State state = m_state;
    m_state = State::Idle;
    if (state == State::Failed) {
        m_statuses.push_back(m_nFailStatus);
        return;
    }
    if (!CloseWorkFile()) {
        Refuse(Format("=> [Error: Cannot Write File] %s", CapturePath().c_str()));
        m_statuses.push_back(STATUS_OUT_OF_RESOURCES);
        return;
    }
    m_statuses.push_back(FileObject(CapturePath()));
}

uint16_t CPDataCapture::FileObject(const std::string& capturePath)
{
    // Loaded once, for the name and for the final file. Pixel data is read from the work file
    // only when the final file is written anew: the work file stays in place until then.
    LDicomDS ds;
    if (ds.LoadDSValuesOnUse(capturePath) != 0) {
        Refuse(Format("=> [Error: Cannot Read Data Set] %s", m_strInstanceUID.c_str()));
        return STATUS_CANNOT_UNDERSTAND;
    }
    std::string subfolder;
    std::string name = MakeFileName(m_strIniPath, ds, subfolder);
    if (name.empty())
        name = CleanUID() + ".dcm";  // no "Filename" rule: the ordinary mode's name
    const std::string folder = JoinPath(m_strReceiveDir, subfolder);
    std::string target = CollapseSeparators(JoinPath(folder, name));
    const std::string line = Format("[Received...] %s", name.c_str());

    std::error_code ec;
    // Bounded: each step gives a higher number, and past 10^6 no device is still numbering.
    for (int i = 0; m_peer.m_nOverwrite != 0 && fs::exists(target, ec) && i < 1000000; ++i) {
        name = RenumberFileName(name);
        target = CollapseSeparators(JoinPath(folder, name));
    }

    FilingResult result = FilingResult::Kept;
    try {
        result = ProcessReceivedFile(
            PostProcessContext{m_peer, m_strIniPath, m_peer.m_nRemoveSR, m_strReceiveDir, m_strTransferSyntax}, ds,
            capturePath, target, subfolder);
    } catch (const std::exception&) {
        result = FilingResult::Kept;
    }
    uint16_t status = STATUS_SUCCESS;
    switch (result) {
    case FilingResult::Filed:
        m_peer.WriteLog("   Received File: " + target + "(" + capturePath + ")\r\n");
        fs::remove(capturePath, ec);
        break;
    case FilingResult::Kept:
        if (!KeepCaptureFile(capturePath))
            status = STATUS_OUT_OF_RESOURCES;
        break;
    case FilingResult::Malformed:
        Refuse(Format("=> [Error: Malformed Object] %s", m_strInstanceUID.c_str()));
        status = STATUS_CANNOT_UNDERSTAND;
        break;
    case FilingResult::NotWritten:
        Refuse(Format("=> [Error: Cannot Write File] %s", target.c_str()));
        status = STATUS_OUT_OF_RESOURCES;
        break;
    }
    if (status == STATUS_SUCCESS)
        m_peer.NotifyOwner(line, RECEIVE_CODE_NONE, 0);
    return status;
}

bool CPDataCapture::KeepCaptureFile(const std::string& capturePath)
{
    // Its bytes stay, out of the work folder, under the instance UID in the receive folder. Only
    // once they are there may the device hear "stored": the work folder is emptied at start-up.
    const std::string kept = CollapseSeparators(JoinPath(m_strReceiveDir, CleanUID()));
    std::error_code ec;
    SyncFile(capturePath);
    fs::rename(capturePath, kept, ec);
    if (ec || !SyncFolder(m_strReceiveDir)) {
        Refuse(Format("=> [Error: Cannot Write File] %s", kept.c_str()));
        return false;
    }
    m_peer.NotifyOwner(Format("=> [Kept Capture File] %s", kept.c_str()), RECEIVE_CODE_NONE, 0);
    return true;
}

void CPDataCapture::Refuse(const std::string& line)
{
    std::error_code ec;
    fs::remove(CapturePath(), ec);
    m_peer.NotifyOwner(line, RECEIVE_CODE_NONE, 0);
}

bool CPDataCapture::CloseWorkFile()
{
    const bool written = m_pWorkFile == nullptr || std::fclose(m_pWorkFile) == 0;
    m_pWorkFile = nullptr;
    m_writeBuffer.reset();  // only after the file that wrote from it is closed
    return written;
}

void CPDataCapture::Fail(const std::string& line, uint16_t status)
{
    CloseWorkFile();
    std::error_code ec;
    if (!CapturePath().empty())
        fs::remove(CapturePath(), ec);
    m_state = State::Failed;
    m_nFailStatus = status;
    m_peer.NotifyOwner(line, RECEIVE_CODE_NONE, 0);
}

void CPDataCapture::Abandon()
{
    if (m_state == State::Idle)
        return;
    const bool open = m_state == State::Receiving;
    m_state = State::Idle;
    CloseWorkFile();
    if (open) {
        std::error_code ec;
        fs::remove(CapturePath(), ec);
        m_peer.NotifyOwner(Format("=> [Error: Incomplete Object Dropped] %s", m_strInstanceUID.c_str()),
                           RECEIVE_CODE_NONE, 0);
    }
}

bool CPDataCapture::TakeStatus(uint16_t& status)
{
    if (m_statuses.empty())
        return false;
    status = m_statuses.front();
    m_statuses.pop_front();
    return true;
}

std::string CPDataCapture::CleanUID() const
{
    std::string uid;
    CDicomNetClient::CleanInstanceUID(m_strInstanceUID, uid);
    return uid;
}

std::string CPDataCapture::CapturePath() const
{
    // Only a valid UID (digits and dots) names a capture file.
    std::string uid;
    if (!CDicomNetClient::CleanInstanceUID(m_strInstanceUID, uid))
        return {};
    return CollapseSeparators(JoinPath(JoinPath(m_strReceiveDir, CDicomNetClient::INCOMING_FOLDER), uid));
}
