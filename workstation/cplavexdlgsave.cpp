// Saving the shown examination as a stitched derived image into the outbox, with its received
// images, and queueing it for every archive; the sender's "done" moves that outbox entry into
// retention, and only that one. A saved set stays, marked, until the next examination takes the
// screen; saved again only when it was changed.
#include "workstation/cplavexdlg.h"

#include <QApplication>
#include <QCursor>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/format.h"
#include "app/messagebox.h"
#include "app/messages.h"
#include "app/retention.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "send/sendqueue.h"
#include "toolkit/lfilesync.h"
#include "workstation/patientheader.h"
#include "workstation/savedfile.h"
#include "workstation/seamwords.h"


namespace {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

bool RemoveOne(std::vector<std::string>& list, const std::string& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

namespace fs = std::filesystem;

// The saved image's own outbox folder, with the received images that went with it, once every
// destination has it.
void RetainSavedImage(const StationSettings& settings, const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    if (folder.parent_path() == fs::path(OutboxFolder(settings.strReceiveDir)) && fs::exists(folder, ec))
        Retain(settings, {folder.string()}, "sent", RetentionDays(settings));
}

// The examination's received images follow its saved image into "<outbox entry>/received", so
// that the receive folder is free for the next patient at once. Each by rename on the same file
// system, on disk before the save is queued. Returns where each one went (its old path when it
// could not move).
std::vector<std::string> MoveIntoOutbox(const std::vector<std::string>& files, const std::string& savedPath)
{
    if (files.empty())
        return {};
    const fs::path to = fs::path(savedPath).parent_path() / "received";
    std::error_code ec;
    fs::create_directories(to, ec);
    std::vector<std::string> moved;
    std::vector<std::string> fromFolders;
    for (const std::string& file : files) {
        const fs::path from(file);
        fs::path target = to / from.filename();
        // Capture names may repeat in different subfolders of the receive folder.
        for (int n = 2; fs::exists(target, ec); ++n)
            target = to / (from.stem().string() + "-" + std::to_string(n) + from.extension().string());
        fs::rename(from, target, ec);
        moved.push_back(ec ? file : target.string());
        if (!ec)
            fromFolders.push_back(from.parent_path().string());
    }
    SyncFolder(to.string());
    SyncParentFolder(to.string());
    for (const std::string& folder : fromFolders)
        SyncFolder(folder);
    return moved;
}

}  // namespace

void CPlavexDlg::OnSave()
{
    if (m_settings.nWholeSpineType == 1 || !m_pExam)
        return;
    if (!RefuseUnchangedSave().empty()) {
        ShowNextExamination();  // saved as it is: one that waits may have the screen
        return;
    }
    const std::string question = UncheckedSaveQuestion(*m_pExam);
    if (!question.empty() && !AskQuestion(question))
        return;
    SaveShownExamination();
}

void CPlavexDlg::OnRequestedSave()
{
    if (m_settings.nWholeSpineType == 1 || !m_pExam || !RefuseRequestedSave().empty())
        return;
    SaveShownExamination();
}

std::string CPlavexDlg::RefuseRequestedSave()
{
    if (m_settings.nWholeSpineType == 1 || !m_pExam)
        return {};
    std::string reason = RefuseUnchangedSave();
    if (reason.empty())
        reason = UncheckedSaveRefusal(*m_pExam);
    if (!reason.empty())
        std::fprintf(stderr, "plavex: %s\n", reason.c_str());
    return reason;
}

std::string CPlavexDlg::RefuseUnchangedSave()
{
    if (!ShownUnchangedSinceSave())
        return {};
    const ExamImageInfo& who = m_pExam->GetImage(0).info;
    const std::string reason = m_savedMark.UnchangedText(PatientWho(who.strPatientName, who.strPatientID));
    m_statusLine.Say(reason);
    ShowStatusLine();
    return reason;
}

void CPlavexDlg::SaveShownExamination()
{
    WaitCursor wait;
    SaveShownWindow();
    const std::string uid = ExamSet::NewInstanceUID();
    const std::string path = SavedFilePath(m_settings.strReceiveDir, m_pExam->GetPatientID(), uid);
    std::string error;
    if (!m_pExam->Save(path, uid, &error)) {
        ShowMessageBox("The stitched image was not saved: " + error +
                       ".\nCheck that the save folder exists, may be written to and has room, then "
                       "press Save again. The images stay on screen.");
        return;
    }
    SyncParentFolder(fs::path(path).parent_path().string());  // the outbox entry itself
    m_savedMark.Saved(path, QTime::currentTime().toString(QStringLiteral("HH:mm")).toStdString());
    // The first save takes the received images along; a later save of the same examination
    // finds them already in the outbox with the first.
    const std::string outbox = OutboxFolder(m_settings.strReceiveDir) + kPathSeparator;
    std::vector<std::string> held, received;
    for (const std::string& file : m_shown.files)
        (file.rfind(outbox, 0) == 0 ? held : received).push_back(file);
    m_inbox.Discard(received);
    for (const std::string& moved : MoveIntoOutbox(received, path))
        held.push_back(moved);
    m_shown.files = held;
    // Its files stay with it until this image is everywhere, queued now or after a restart.
    m_shown.saves.push_back(path);
    // Saved means queued for every archive: committed before the station says so.
    if (!QueueForSending(m_settings, path, uid, &error)) {
        // It waits in the outbox; the sender queues such an entry when it starts next.
        ShowMessageBox(Format("Saved to %s, but it could not be queued for sending (%s). It is sent after the "
                              "station is started again.",
                              path.c_str(), error.c_str()));
        UpdateExamStatus();
        return;
    }
    m_strSavedPath = path;
    m_strStitchedUID = uid;
    m_sendOrder.push_back(path);
    PostIfRunning(WM_SEND_FILE, m_strSavedPath);
    m_statusLine.Saved(m_pExam->GetPatientID().empty() ? "the examination" : m_pExam->GetPatientID());
    ShowStatusLine();
    // Handed to the sender: an examination waiting behind it takes the screen. With none
    // waiting it stays, marked saved, to be corrected and saved again, whatever the archives do.
    ShowNextExamination();
}

void CPlavexDlg::OnSavedImageDone(const std::string& reported)
{
    // Only the image the report names is done: a guess could retire one an archive lacks.
    const std::string& path = reported;
    if (path.empty())
        return;
    RetainSavedImage(m_settings, path);
    // A save of before a restart: the dialog holds nothing more of it.
    if (!RemoveOne(m_sendOrder, path))
        return;
    if (RemoveOne(m_shown.saves, path)) {
        // It stays on screen until the next examination or the operator closes it.
        m_savedMark.Done(path);
        UpdateExamStatus();
        return;
    }
    for (auto it = m_sentExams.begin(); it != m_sentExams.end(); ++it) {
        if (!RemoveOne(it->saves, path))
            continue;
        if (it->saves.empty()) {
            DiscardExamFiles(it->files);
            m_sentExams.erase(it);
        }
        return;
    }
}
