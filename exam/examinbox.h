#pragma once
// The receive folder seen as examinations: its files grouped by patient, study and modality, in
// the order they arrived, each with the completion rule of the receiving side (a released
// association with three images, or the delay passed with no association in progress). Knows no
// widgets or timers; the dialog drives it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exam/examimage.h"

// A complete examination as the operator is told of it: one that waits to be shown, or one that
// cannot be (with the reason).
struct ExamWaiting {
    std::string strPatientID;
    std::string strPatientName;
    int nImages = 0;
    std::string strReason;
};

class ExamInbox {
public:
    explicit ExamInbox(std::string folder = {}) : m_strFolder(std::move(folder)) {}
    void SetFolder(const std::string& folder);
    const std::string& GetFolder() const { return m_strFolder; }

    // Reads the folder again: files new to it are read once, files gone are forgotten. The
    // station's own saved images are passed over.
    void Scan();
    // An association was released: examinations with three images or more are complete. true when
    // some examination has fewer and waits for the delay.
    bool SettleFull();
    // Every examination is complete as it stands: the delay passed without an association, or
    // the station starts.
    void SettleAll();

    // The files of the first complete examination, in arrival order, that can be stitched and is
    // not taken; empty when there is none.
    std::vector<std::string> NextReady() const;
    // Complete examinations that can be shown, not taken (including the one NextReady gives), in
    // arrival order; their reasons are empty.
    std::vector<ExamWaiting> Ready() const;
    int ReadyCount() const { return static_cast<int>(Ready().size()); }
    // Complete examinations that cannot be stitched: they wait, and are never deleted.
    std::vector<ExamWaiting> Waiting() const;

    // Files the dialog holds (shown, or handed to the sender): never offered again while they exist.
    void Take(const std::vector<std::string>& files);
    // Files offered again (the view was emptied without discarding them).
    void Return(const std::vector<std::string>& files);
    // The files are being deleted: forgotten, and their examination starts afresh should the
    // same patient and study arrive again.
    void Discard(const std::vector<std::string>& files);
    // The examination of these files could not be loaded: it waits with the reason.
    void SetUnloadable(const std::vector<std::string>& files, const std::string& reason);

private:
    struct File {
        ExamImageInfo info;
        uint64_t nSequence = 0;  // arrival
        int64_t nModified = 0;
        uintmax_t nSize = 0;
        bool bOwn = false;  // the station's own image
    };
    struct Group {
        ExamKey key;
        uint64_t nSequence = 0;
        std::vector<const File*> files;  // by file name
    };
    // Untaken files by examination, in arrival order; an unreadable file is an examination of
    // its own.
    std::vector<Group> Groups() const;
    // The examinations of the files present, taken or not.
    std::set<ExamKey> KeysPresent() const;
    bool IsComplete(const Group& group) const;
    std::string WhyNotReady(const Group& group) const;
    // Complete examinations not taken: those that can be shown, or those that cannot.
    std::vector<ExamWaiting> Complete(bool showable) const;

    std::string m_strFolder;
    std::map<std::string, File> m_files;  // by path
    std::set<ExamKey> m_complete;
    std::set<std::string> m_taken;
    std::map<std::string, std::string> m_unloadable;  // path -> reason
    uint64_t m_nNextSequence = 0;
};
