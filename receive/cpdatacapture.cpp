#include "receive/cpdatacapture.h"

#include "app/cprofile.h"
#include "app/format.h"
#include "app/settings.h"

#include "receive/cdicomnetclient.h"
#include "receive/creceiveowner.h"
#include "receive/filenaming.h"
#include "receive/icapturehost.h"
#include "receive/postprocess.h"
#include "toolkit/ldicomnet.h"
#include "toolkit/lfilesync.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/lfilesync.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string CPDataCapture::s_strProgress;

namespace {

// PS3.8 9.3.5 / E.2: the message control header of each PDV item.
constexpr uint8_t PDV_COMMAND = 0x01;
constexpr uint8_t PDV_LAST = 0x02;
// PS3.7 9.3.1 / E.1: the command elements read, and the C-STORE-RQ field value.
constexpr uint32_t TAG_AFFECTED_SOP_CLASS = 0x00000002;
constexpr uint32_t TAG_COMMAND_FIELD = 0x00000100;
constexpr uint32_t TAG_DATA_SET_TYPE = 0x00000800;
constexpr uint32_t TAG_AFFECTED_SOP_INSTANCE = 0x00001000;
constexpr uint16_t C_STORE_RQ = 0x0001;
constexpr uint16_t NO_DATA_SET = 0x0101;
// A command set is a few hundred bytes; more is not a command.
constexpr size_t MAX_COMMAND = 64 * 1024;

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t Little32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// UI values are padded to even length with a zero byte; some devices pad with a space.
std::string UidValue(const uint8_t* p, uint32_t len)
{
    std::string s(reinterpret_cast<const char*>(p), len);
    while (!s.empty() && (s.back() == '\0' || s.back() == ' '))
        s.pop_back();
    return s;
}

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

CPDataCapture::CPDataCapture(ICaptureHost& host, std::string iniPath)
    : m_host(host), m_strIniPath(std::move(iniPath))
{
}

CPDataCapture::~CPDataCapture() { Discard(); }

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

void CPDataCapture::OnReceive(int error, uint8_t type, const uint8_t* pdu, uint32_t n)
{
    if (error != 0)
        m_host.CaptureNotify("Receive", error, RECEIVE_NOTIFY_TOP);
    if (type == PDU_ABORT || type == PDU_RELEASE_REQUEST)
        Discard();
    else if (type == PDU_DATA && (m_state != State::Idle || m_host.CaptureReceiveType() == 1)) {
        if (!WalkPDataPdu(pdu, n)) {
            // The rest of this object is unreadable; the engine ends the association.
            Discard();
            return;
        }
    }
    const int delay = DelayTime();
    if (delay > 0)
        m_host.CapturePauseReading(delay);
}

int CPDataCapture::DelayTime()
{
    // Asked after every PDU: the file is parsed again only when it changed since the last read.
    std::error_code ec;
    const auto stamp = fs::last_write_time(m_strIniPath, ec);
    const auto size = ec ? 0 : fs::file_size(m_strIniPath, ec);
    if (ec || !m_bDelayKnown || stamp != m_iniStamp || size != m_nIniSize) {
        m_nDelayTime = CProfile(m_strIniPath).GetInt("RECEIVER", "DelayTime", 0);
        m_bDelayKnown = !ec;
        m_iniStamp = stamp;
        m_nIniSize = size;
    }
    return m_nDelayTime;
}

bool CPDataCapture::WalkPDataPdu(const uint8_t* pdu, uint32_t n)
{
    if (pdu == nullptr || n < 6 || pdu[0] != PDU_DATA)
        return false;
    const uint32_t length = BigEndian32(pdu + 2);
    if (length == 0 || length > n - 6)
        return false;
    // Check every item before taking any, so that a broken PDU leaves no half of it behind.
    const uint32_t end = 6 + length;
    for (uint32_t p = 6; p < end;) {
        if (end - p < 6)
            return false;
        const uint32_t item = BigEndian32(pdu + p);
        if (item < 2 || item > end - p - 4)
            return false;
        p += 4 + item;
    }
    for (uint32_t p = 6; p < end;) {
        const uint32_t item = BigEndian32(pdu + p);
        OnPdv(pdu[p + 4], pdu[p + 5], pdu + p + 6, item - 2);
        p += 4 + item;
    }
    return true;
}

void CPDataCapture::OnPdv(uint8_t contextId, uint8_t header, const uint8_t* data, uint32_t size)
{
    if (header & PDV_COMMAND) {
        if (!m_bCommandOpen) {
            m_command.clear();
            m_bCommandOpen = true;
        }
        if (m_command.size() + size > MAX_COMMAND) {
            m_bCommandOpen = false;
            m_command.clear();
            return;
        }
        m_command.insert(m_command.end(), data, data + size);
        if (header & PDV_LAST) {
            m_bCommandOpen = false;
            OnCommand(contextId);
        }
        return;
    }
    if (m_state != State::Idle)
        OnDataPiece(data, size, (header & PDV_LAST) != 0);
}

void CPDataCapture::OnCommand(uint8_t contextId)
{
    // A new command while an object is still open: that object never got its last piece.
    if (m_state != State::Idle)
        Discard();

    std::string classUID, instanceUID;
    uint16_t field = 0, dataSetType = NO_DATA_SET;
    const uint8_t* c = m_command.data();
    const size_t size = m_command.size();
    for (size_t p = 0; p + 8 <= size;) {
        const uint32_t tag = (uint32_t(c[p] | (c[p + 1] << 8)) << 16) | uint32_t(c[p + 2] | (c[p + 3] << 8));
        const uint32_t len = Little32(c + p + 4);
        if (len > size - p - 8)
            return;  // truncated: not a command this capture can trust
        const uint8_t* v = c + p + 8;
        if (tag == TAG_AFFECTED_SOP_CLASS)
            classUID = UidValue(v, len);
        else if (tag == TAG_AFFECTED_SOP_INSTANCE)
            instanceUID = UidValue(v, len);
        else if (tag == TAG_COMMAND_FIELD && len >= 2)
            field = uint16_t(v[0] | (v[1] << 8));
        else if (tag == TAG_DATA_SET_TYPE && len >= 2)
            dataSetType = uint16_t(v[0] | (v[1] << 8));
        p += 8 + len;
    }
    if (field == C_STORE_RQ && dataSetType != NO_DATA_SET && m_host.CaptureReceiveType() == 1)
        BeginObject(contextId, classUID, instanceUID);
}

void CPDataCapture::BeginObject(uint8_t contextId, const std::string& classUID, const std::string& instanceUID)
{
    m_state = State::Receiving;
    m_strClassUID = classUID;
    m_strInstanceUID = instanceUID;
    m_strTransferSyntax = m_host.CaptureTransferSyntax(contextId);
    m_strReceiveDir = m_host.CaptureReceiveDir();
    ReleaseChunks();
    m_results.erase(instanceUID);

    std::error_code ec;
    fs::create_directories(JoinPath(m_strReceiveDir, CDicomNetClient::INCOMING_FOLDER), ec);
    std::string cleanUID;
    if (!CDicomNetClient::CleanInstanceUID(instanceUID, cleanUID) || m_strTransferSyntax.empty()) {
        Fail(Format("=> [Error: Cannot Capture Object] %s", instanceUID.c_str()));
        return;
    }
    // Written again at the end should this fail.
    WriteHeader(CapturePath());
    s_strProgress = "*";
    m_host.CaptureNotify(s_strProgress, RECEIVE_CODE_PROGRESS, 0);
}

void CPDataCapture::OnDataPiece(const uint8_t* data, uint32_t size, bool last)
{
    if (m_state == State::Receiving && size > 0) {
        if (m_pChunks.size() >= size_t(MAX_CHUNKS)) {
            Fail(Format("=> [Error: Too Many Data Pieces] %s", m_strInstanceUID.c_str()));
        } else {
            m_pChunks.emplace_back(data, data + size);
        }
    }
    if (!last) {
        s_strProgress += "*";
        m_host.CaptureNotify(s_strProgress, RECEIVE_CODE_PROGRESS, 0);
        return;
    }
    s_strProgress.clear();
    m_host.CaptureNotify(s_strProgress, RECEIVE_CODE_PROGRESS, 0);
    FinishObject();
}

void CPDataCapture::FinishObject()
{
    const State state = m_state;
    m_state = State::Idle;
    if (state != State::Receiving)
        return;
    const std::string path = CapturePath();
    if (!AppendChunks(path)) {
        Fail(Format("=> [Error: Cannot Write File] %s", path.c_str()));
        m_state = State::Idle;
        return;
    }
    ReleaseChunks();
    m_results[m_strInstanceUID] = FileObject(path);
}

uint16_t CPDataCapture::FileObject(const std::string& capturePath)
{
    // Loaded once, for the name and for the final file.
    LDicomDS ds;
    if (ds.LoadDS(capturePath, 0) != 0) {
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
    for (int i = 0; m_nOverwrite != 0 && fs::exists(target, ec) && i < 1000000; ++i) {
        name = RenumberFileName(name);
        target = CollapseSeparators(JoinPath(folder, name));
    }

    FilingResult result = FilingResult::Kept;
    try {
        result = ProcessReceivedFile(
            PostProcessContext{m_host, m_strIniPath, m_nRemoveSR, m_strReceiveDir, m_strTransferSyntax}, ds,
            capturePath, target, subfolder);
    } catch (const std::exception&) {
        result = FilingResult::Kept;
    }
    uint16_t status = STATUS_SUCCESS;
    switch (result) {
    case FilingResult::Filed:
        if (m_host.CaptureLogEnabled())
            m_host.CaptureLog("   Received File: " + target + "(" + capturePath + ")\r\n");
        fs::remove(capturePath, ec);
        break;
    case FilingResult::Kept:
        KeepCaptureFile(capturePath);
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
        m_host.CaptureNotify(line, RECEIVE_CODE_NONE, 0);
    return status;
}

void CPDataCapture::KeepCaptureFile(const std::string& capturePath)
{
    // The device is told the object is stored: its bytes stay, out of the work folder, under the
    // instance UID in the receive folder.
    const std::string kept = CollapseSeparators(JoinPath(m_strReceiveDir, CleanUID()));
    std::error_code ec;
    SyncFile(capturePath);
    fs::rename(capturePath, kept, ec);
    if (!ec)
        SyncFolder(m_strReceiveDir);
    m_host.CaptureNotify(Format("=> [Kept Capture File] %s", (ec ? capturePath : kept).c_str()), RECEIVE_CODE_NONE, 0);
}

void CPDataCapture::Refuse(const std::string& line)
{
    std::error_code ec;
    fs::remove(CapturePath(), ec);
    m_host.CaptureNotify(line, RECEIVE_CODE_NONE, 0);
}

bool CPDataCapture::WriteHeader(const std::string& path) const
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const std::string header =
        FileMetaHeader(m_strClassUID, m_strInstanceUID, m_strTransferSyntax);
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool CPDataCapture::AppendChunks(const std::string& path) const
{
    // The header written at the command may be missing (the folder was not writable then):
    // a capture file always starts with its File Meta Information.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) {
        if (!WriteHeader(path) || (f = std::fopen(path.c_str(), "r+b")) == nullptr)
            return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    for (const auto& chunk : m_pChunks)
        ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void CPDataCapture::ReleaseChunks()
{
    std::vector<std::vector<uint8_t>>().swap(m_pChunks);
}

void CPDataCapture::Fail(const std::string& line)
{
    ReleaseChunks();
    std::error_code ec;
    if (!CapturePath().empty())
        fs::remove(CapturePath(), ec);
    m_state = State::Failed;
    m_host.CaptureNotify(line, RECEIVE_CODE_NONE, 0);
    m_results[m_strInstanceUID] = STATUS_OUT_OF_RESOURCES;
}

void CPDataCapture::Discard()
{
    m_bCommandOpen = false;
    m_command.clear();
    if (m_state == State::Idle)
        return;
    const bool open = m_state == State::Receiving;
    m_state = State::Idle;
    ReleaseChunks();
    if (open) {
        std::error_code ec;
        fs::remove(CapturePath(), ec);
        m_host.CaptureNotify(Format("=> [Error: Incomplete Object Dropped] %s", m_strInstanceUID.c_str()), RECEIVE_CODE_NONE, 0);
    }
}

bool CPDataCapture::TakeResult(const std::string& instanceUID, uint16_t& status)
{
    const auto it = m_results.find(UidValue(reinterpret_cast<const uint8_t*>(instanceUID.data()),
                                            uint32_t(instanceUID.size())));
    if (it == m_results.end())
        return false;
    status = it->second;
    m_results.erase(it);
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
