// Examinations on screen: the next complete one in arrival order is shown, one layer per image,
// the view reading the examination model through its layer adapter.
#include "workstation/cplavexdlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <algorithm>
#include <cstdio>

#include "app/messagebox.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/patientheader.h"
#include "workstation/reducedimage.h"
#include "workstation/seamwords.h"

void CPlavexDlg::LoadReceivedImages(const std::string& folder)
{
    if (m_nReceiving != 0)
        return;
    m_inbox.SetFolder(folder);
    m_inbox.Scan();
    m_inbox.SettleAll();
    ShowNextExamination();
}

void CPlavexDlg::OnReceiveComplete()
{
    m_inbox.SetFolder(m_settings.strReceiveDir);
    m_inbox.Scan();
    if (m_inbox.SettleFull())
        m_timerLoadDelay.start(kLoadDelayMs);  // a third image may still come
    ShowNextExamination();
}

void CPlavexDlg::OnLoadDelay()
{
    // An association in progress ends with its own OnReceiveComplete, which decides again.
    if (m_nReceiving == 0)
        LoadReceivedImages(m_settings.strReceiveDir);
}

void CPlavexDlg::ShowNextExamination()
{
    // A set saved as it stands gives the screen up at once; an unsaved one, or one changed since
    // its save, keeps it.
    while (!m_pExam || ShownUnchangedSinceSave()) {
        const std::vector<std::string> files = m_inbox.NextReady();
        if (files.empty())
            break;
        auto exam = std::make_unique<ExamSet>();
        std::string error;
        m_inbox.Take(files);
        if (!exam->Load(files, m_settings.nAutoAlign != 0, &error)) {
            // It waits with the reason; the next one may still be shown.
            m_inbox.SetUnloadable(files, error);
            m_inbox.Return(files);
            std::fprintf(stderr, "plavex: %s\n", error.c_str());
            continue;
        }
        if (m_pExam)
            EndShownExamination(ExamEnd::HandedOver);
        ShowExamination(std::move(exam));
    }
    UpdateExamStatus();
}

bool CPlavexDlg::ShowExamination(std::unique_ptr<ExamSet> exam)
{
    const int n = exam->GetCount();
    ClearImages(false);
    m_pExam = std::move(exam);
    m_shown = {m_pExam->GetFiles(), {}};
    ShowLoaded();
    GetDlgItem(IDC_LAYER3)->setVisible(n == 3);
    GetDlgItem(IDC_POINT3)->setVisible(n == 3);

    m_pLayers = std::make_unique<ExamLayers>(*m_pExam, kReduction);
    m_pLayers->SetSeamCheckedCall([this] { UpdateExamStatus(); });
    if (const int small = m_pLayers->TooSmallImage(); small >= 0 || !m_ctrlView->SetModel(m_pLayers.get())) {
        // Too small to show: it waits with the reason instead of being half shown.
        const std::vector<std::string> files = m_pExam->GetFiles();
        m_inbox.SetUnloadable(files, m_pExam->GetImage(std::max(small, 0)).info.strFileName + ": too small to show");
        EndShownExamination(ExamEnd::Wait);
        return false;
    }
    m_ctrlView->Fit();
    m_ctrlView->SelectLayer(n - 1);
    const ExamImageInfo& who = m_pExam->GetImage(0).info;
    m_pPatient->setText(QString::fromStdString(
        PatientHeaderText(who.strPatientName, who.strPatientID, who.strStudyDate, n)));
    setWindowTitle(QString::fromUtf8(DialogTemplate::Main().caption) + QStringLiteral(" \u2014 ") +
                   QString::fromStdString(PatientWho(who.strPatientName, who.strPatientID)));
    m_statusLine.NextExamination(static_cast<int>(m_sendOrder.size()));
    ShowStatusLine();
    m_ctrlView->setFocus();
    m_ctrlView->EnableLayerTips(true);
    return true;
}

void CPlavexDlg::SaveShownWindow()
{
    // The view shows MONOCHROME1 mirrored, so its level goes back into the image's own values.
    int windowWidth = 0, windowLevel = 0;
    if (m_ctrlView->GetShownWindow(&windowWidth, &windowLevel)) {
        const ExamImage& image = m_pExam->GetImage(m_pExam->GetCount() - 1);
        if (image.info.strPhotometric == "MONOCHROME1")
            windowLevel = MirrorValue(windowLevel, image.nBitsStored);
        m_pExam->SetSavedWindow(windowWidth, windowLevel);
    }
}

bool CPlavexDlg::ShownUnchangedSinceSave()
{
    SaveShownWindow();  // a window changed on screen is a change to what a save writes
    return m_pExam->IsUnchangedSinceSave();
}

void CPlavexDlg::OnAuto()
{
    if (!m_pExam)
        return;
    m_pExam->Propose();
    m_pExam->RememberArrangement();
    if (m_pExam->PlaceAtProposal())
        m_ctrlView->Fit();  // repaints from the model
    UpdateExamStatus();
}

void CPlavexDlg::OnUndoArrangement(bool redo)
{
    if (!m_pExam || !(redo ? m_pExam->RedoArrangement() : m_pExam->UndoArrangement()))
        return;
    m_ctrlView->update();  // repaints from the model
    UpdateExamStatus();
}

std::string CPlavexDlg::GetExamStatusText() const
{
    std::string text = m_savedMark.IsSaved() ? m_savedMark.Text() + "\n" : std::string();
    if (const std::string seams = m_pExam ? SeamStatusText(*m_pExam) : std::string(); !seams.empty())
        text += seams + "\n";
    for (const ExamWaiting& w : m_inbox.Ready())
        text += "Waits to be shown: " + PatientWho(w.strPatientName, w.strPatientID) + ", " + ImageCount(w.nImages) + "\n";
    for (const ExamWaiting& w : m_inbox.Waiting())
        text += "Waiting, " + PatientWho(w.strPatientName, w.strPatientID) + ", " + ImageCount(w.nImages) + ": " +
                w.strReason + "\n";
    if (!text.empty())
        text.pop_back();
    return text;
}

void CPlavexDlg::UpdateExamStatus()
{
    const std::string text = GetExamStatusText();
    m_pExamStatus->setText(QString::fromStdString(text));
    m_pExamStatus->setToolTip(QString::fromStdString(text));
    ShowSeamMarks();
    // An examination that cannot be shown must not wait unseen.
    if (!m_pExam && !m_inbox.Waiting().empty() && isMinimized())
        ShowLoaded();
}
