// Saving the shown examination as a stitched derived image and handing it to the sender; the
// sender's "done" discards only the examination that image came from.
#include "workstation/cplavexdlg.h"

#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/messagebox.h"
#include "app/messages.h"
#include "app/settings.h"
#include "workstation/savedfile.h"

std::string g_strSavedPath;

namespace {

class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

bool RemoveOne(std::vector<std::string>& list, const std::string& item)
{
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// The saved image and its own outbox folder, once every destination has it.
void RemoveSavedImage(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(std::filesystem::path(path).parent_path(), ec);  // only when empty
}

}  // namespace

void CPlavexDlg::OnSave()
{
    if (g_nWholeSpineType == 1 || !m_pExam)
        return;
    CWaitCursor wait;
    TakeArrangementFromView();
    const std::string uid = ExamSet::NewInstanceUID();
    const std::string path = SavedFilePath(g_strReceiveDir, m_pExam->GetPatientID(), uid);
    std::string error;
    if (!m_pExam->Save(path, uid, &error)) {
        ShowMessageBox("The stitched image was not saved: " + error +
                       ".\nCheck that the save folder exists, may be written to and has room, then "
                       "press Save again. The images stay on screen.");
        return;
    }
    g_strSavedPath = path;
    m_strStitchedUID = uid;
    m_shown.saves.push_back(path);
    m_sendOrder.push_back(path);
    PostIfRunning(WM_SEND_FILE, g_strSavedPath);
    m_statusLine.Saved(m_pExam->GetPatientID().empty() ? "the examination" : m_pExam->GetPatientID());
    ShowStatusLine();
    // Handed to the sender: an examination waiting behind it takes the screen. With none
    // waiting it stays, to be corrected and saved again.
    if (m_inbox.ReadyCount() > 0) {
        EndShownExamination(ExamEnd::HandedOver);
        ShowNextExamination();
    }
}

void CPlavexDlg::OnSavedImageDone(const std::string& reported)
{
    // A report without a path is the oldest image sent: the sender takes them in order.
    std::string path = reported;
    if (path.empty() && !m_sendOrder.empty())
        path = m_sendOrder.front();
    if (path.empty() || !RemoveOne(m_sendOrder, path))
        return;
    RemoveSavedImage(path);
    if (RemoveOne(m_shown.saves, path)) {
        if (m_shown.saves.empty()) {
            // The examination on screen has reached every destination: it is done.
            EndShownExamination(ExamEnd::Discarded);
            ShowNextExamination();
        }
        return;
    }
    for (auto it = m_sentExams.begin(); it != m_sentExams.end(); ++it) {
        if (!RemoveOne(it->saves, path))
            continue;
        if (it->saves.empty()) {
            DeleteExamFiles(it->files);
            m_sentExams.erase(it);
        }
        return;
    }
}
