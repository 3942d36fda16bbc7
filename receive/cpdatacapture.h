#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class ICaptureHost;

// Files each C-STORE data set exactly as the device sent it: the command's File Meta Information
// is written first, every data PDV of every P-DATA-TF PDU is kept in arrival order, and the last
// one appends them all, names the file and has it post-processed into its final place.
class CPDataCapture {
public:
    static constexpr int MAX_CHUNKS = 100000;
    // C-STORE statuses of PS3.4 annex B.
    static constexpr uint16_t STATUS_SUCCESS = 0x0000;
    static constexpr uint16_t STATUS_OUT_OF_RESOURCES = 0xA700;
    static constexpr uint16_t STATUS_CANNOT_UNDERSTAND = 0xC000;

    CPDataCapture(ICaptureHost& host, std::string iniPath);
    ~CPDataCapture();
    CPDataCapture(const CPDataCapture&) = delete;
    CPDataCapture& operator=(const CPDataCapture&) = delete;

    // Every PDU the peer receives, whole; ends with the "DelayTime" pause.
    void OnReceive(int error, uint8_t type, const uint8_t* pdu, uint32_t n);
    // The association ended: an object still incomplete is dropped with its capture file.
    void Discard();
    // The status that the C-STORE response for this instance must carry, when this capture
    // handled it; false when it did not (the assembled data set is then the peer's to file).
    bool TakeResult(const std::string& instanceUID, uint16_t& status);

    // The PS3.10 preamble, "DICM" and group 0002 in explicit VR little endian.
    static std::string FileMetaHeader(const std::string& classUID, const std::string& instanceUID,
                                      const std::string& transferSyntax);

    int m_nOverwrite = 0;
    int m_nRemoveSR = 0;

private:
    enum class State { Idle, Receiving, Failed };

    int DelayTime();
    bool WalkPDataPdu(const uint8_t* pdu, uint32_t n);
    void OnPdv(uint8_t contextId, uint8_t header, const uint8_t* data, uint32_t size);
    void OnCommand(uint8_t contextId);
    void BeginObject(uint8_t contextId, const std::string& classUID, const std::string& instanceUID);
    void OnDataPiece(const uint8_t* data, uint32_t size, bool last);
    void FinishObject();
    uint16_t FileObject(const std::string& capturePath);
    void KeepCaptureFile(const std::string& capturePath);
    // Removes the capture file of an object the device is told was not stored.
    void Refuse(const std::string& line);
    bool WriteHeader(const std::string& path) const;
    bool AppendChunks(const std::string& path) const;
    void ReleaseChunks();
    void Fail(const std::string& line);
    std::string CleanUID() const;
    // In the receive folder's work folder, until the object is filed.
    std::string CapturePath() const;

    ICaptureHost& m_host;
    const std::string m_strIniPath;

    State m_state = State::Idle;
    std::vector<uint8_t> m_command;  // command fragments until the last one
    bool m_bCommandOpen = false;
    std::string m_strClassUID;
    std::string m_strInstanceUID;
    std::string m_strTransferSyntax;
    std::string m_strReceiveDir;
    std::vector<std::vector<uint8_t>> m_pChunks;  // data set pieces in arrival order
    std::map<std::string, uint16_t> m_results;    // instance UID -> status still to be answered
    // [RECEIVER] "DelayTime" as last read, and the state of the INI file it was read from.
    int m_nDelayTime = 0;
    bool m_bDelayKnown = false;
    std::filesystem::file_time_type m_iniStamp;
    std::uintmax_t m_nIniSize = 0;

    static std::string s_strProgress;  // shared by all peers, as the one progress line
};
