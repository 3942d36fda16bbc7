#pragma once

#include "receive/capturefiling.h"
#include "receive/filing.h"
#include "toolkit/ul/dimse.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CaptureWorkFile;
class StatusSink;

// Captures each C-STORE data set of the capture mode exactly as the device sent it. When the
// command arrives a work file is made in the receive folder's hidden work folder; the File Meta
// Information and the data fragments are gathered into pieces of a megabyte, each written as it
// fills; the last fragment closes the file, and the object waits to be named and post-processed
// into its final place (FileCapturedObject, off the event loop). Only the piece being gathered,
// and those whose writes are still under way, are held in memory.
class PDataCapture {
public:
    // Runs the write of a piece, at once or later on another thread; pieces handed over are
    // written in order.
    using WriteRunner = std::function<void(std::function<void()> write)>;

    // Its progress and error lines go to status. Without a runner each piece is written at once.
    explicit PDataCapture(StatusSink& status, WriteRunner runWrite = nullptr);
    ~PDataCapture();
    PDataCapture(const PDataCapture&) = delete;
    PDataCapture& operator=(const PDataCapture&) = delete;

    // A C-STORE request whose data set this capture takes, in the transfer syntax of its context,
    // to be filed with options.
    void BeginObject(const std::string& classUID, const std::string& instanceUID, const std::string& transferSyntax,
                     const FilingOptions& options);
    // The same for an object of the ordinary mode that the toolkit assembled up to here, past the
    // memory budget: its bytes so far go into the work file first, written from where they are, and
    // it is filed as the ordinary mode files (CapturedObject::bSpilled), without progress lines.
    void ContinueObject(const std::string& classUID, const std::string& instanceUID,
                        const std::string& transferSyntax, const FilingOptions& options,
                        std::shared_ptr<const std::vector<uint8_t>> pSoFar);
    // The data set's next fragment; the last one closes the work file.
    void OnDataFragment(const uint8_t* data, size_t size, bool last);
    // The association ended before the last fragment: the object and its work file go.
    void Abandon();
    // The oldest object whose last fragment came and that is not yet answered; false when there
    // is none.
    bool TakeFinished(CapturedObject& object);

    // The PS3.10 preamble, "DICM" and group 0002 in explicit VR little endian.
    static std::string FileMetaHeader(const std::string& classUID, const std::string& instanceUID,
                                      const std::string& transferSyntax);

private:
    enum class State { Idle, Receiving, Failed };

    void StartObject(const std::string& classUID, const std::string& instanceUID, const std::string& transferSyntax,
                     const FilingOptions& options, bool bSpilled);
    void FinishObject();
    // Drops the object: its work file goes, and status is what its response will carry.
    void Fail(const std::string& line, uint16_t status);
    // Hands the piece gathered to the work file's writes.
    void WritePiece();
    // Hands the close over after the last piece.
    void CloseWorkFile();
    // A write handed over earlier failed.
    bool WriteFailed() const;
    // Creates this object's own work file at path, or beside it when another capture holds that
    // name (m_strWorkFile, m_pWorkFile); false when none can be made.
    bool OpenWorkFile(const std::string& path);
    // Captures of one instance UID arriving at once, each with its own work file.
    static constexpr int kMaxSameUID = 64;

    StatusSink& m_status;

    State m_state = State::Idle;
    std::string m_strClassUID;
    std::string m_strInstanceUID;
    std::string m_strTransferSyntax;
    FilingOptions m_options;
    bool m_bSpilled = false;
    std::string m_strWorkFile;  // empty while there is none
    std::shared_ptr<CaptureWorkFile> m_pWorkFile;  // shared with the writes under way
    std::vector<char> m_piece;  // gathered, not yet handed over
    const WriteRunner m_runWrite;
    uint16_t m_nFailStatus = ul::STATUS_SUCCESS;  // of an object dropped before its last fragment
    std::deque<CapturedObject> m_finished;    // in order, still to be answered

    static std::string s_strProgress;  // shared by all peers, as the one progress line
};
