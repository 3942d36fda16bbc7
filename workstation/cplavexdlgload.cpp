// Examinations on screen: the next complete one in arrival order is shown, one layer per image,
// placed where the examination model puts it.
#include "workstation/cplavexdlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <cstdio>

#include "app/messagebox.h"
#include "app/settings.h"
#include "view/windowlevel.h"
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
    m_inbox.SetFolder(g_strReceiveDir);
    m_inbox.Scan();
    if (m_inbox.SettleFull())
        m_timerLoadDelay.start(kLoadDelayMs);  // a third image may still come
    ShowNextExamination();
}

void CPlavexDlg::OnLoadDelay()
{
    // An association in progress ends with its own OnReceiveComplete, which decides again.
    if (m_nReceiving == 0)
        LoadReceivedImages(g_strReceiveDir);
}

void CPlavexDlg::ShowNextExamination()
{
    while (!m_pExam) {
        const std::vector<std::string> files = m_inbox.NextReady();
        if (files.empty())
            break;
        auto exam = std::make_unique<ExamSet>();
        std::string error;
        m_inbox.Take(files);
        if (!exam->Load(files, g_nAutoAlign != 0, &error)) {
            // It waits with the reason; the next one may still be shown.
            m_inbox.SetUnloadable(files, error);
            m_inbox.Return(files);
            std::fprintf(stderr, "plavex: %s\n", error.c_str());
            continue;
        }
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
    m_ctrlView->SetImageCount(n);
    ShowLoaded();
    GetDlgItem(IDC_LAYER3)->setVisible(n == 3);
    GetDlgItem(IDC_POINT3)->setVisible(n == 3);

    m_nReduction = 5;
    for (int id = 0; id < n; ++id) {
        if (!AddExamLayer(id)) {
            // Too small to show: it waits with the reason instead of being half shown.
            const std::vector<std::string> files = m_pExam->GetFiles();
            m_inbox.SetUnloadable(files, m_pExam->GetImage(id).info.strFileName + ": too small to show");
            EndShownExamination(ExamEnd::Wait);
            return false;
        }
    }
    PutPlacementsIntoView();
    m_ctrlView->SelectLayer(n - 1);
    const ExamImageInfo& who = m_pExam->GetImage(0).info;
    m_pPatient->setText(QString::fromStdString(
        PatientHeaderText(who.strPatientName, who.strPatientID, who.strStudyDate, n)));
    m_ctrlView->setFocus();
    m_ctrlView->EnableLayerTips(true);
    return true;
}

bool CPlavexDlg::AddExamLayer(int id)
{
    const ExamImage& image = m_pExam->GetImage(id);
    const int columns = image.info.nColumns, rows = image.info.nRows;
    int w = 0, h = 0;
    std::vector<uint16_t> reduced = ReduceImage(image.pixels.data(), columns, rows, m_nReduction, &w, &h);
    if (w <= 0 || h <= 0)
        return false;
    int level = image.nWindowCenter;
    if (image.info.strPhotometric == "MONOCHROME1") {
        MirrorForDisplay(reduced, image.nBitsStored);
        level = MirrorValue(image.nWindowCenter, image.nBitsStored);
    }
    CLayerInfo layer;
    layer.m_nImageId = id;
    layer.m_nColumns = columns;
    layer.m_nRows = rows;
    layer.m_nBitsStored = image.nBitsStored;
    layer.m_nWindowWidth = layer.m_nReceivedWidth = image.nWindowWidth;
    layer.m_nWindowLevel = layer.m_nReceivedLevel = level;
    layer.m_nReduction = m_nReduction;
    if (!RenderLayerPicture(reduced.data(), w, h, image.nBitsStored, image.nWindowWidth, level, &layer.m_bitmap))
        return false;
    layer.m_nX = m_pExam->GetPlacement(id).x;
    layer.m_nY = m_pExam->GetPlacement(id).y;
    m_ctrlView->BuildLayerRegion(&layer);
    layer.m_rgn.translate(layer.m_nX, layer.m_nY);
    m_arrReduced.push_back(std::move(reduced));
    m_ctrlView->AddLayer(layer);
    m_ctrlView->ShowLayer(id, 1);
    return true;
}

void CPlavexDlg::PutPlacementsIntoView()
{
    for (int id = 0; id < m_pExam->GetCount(); ++id) {
        const ExamPlacement p = m_pExam->GetPlacement(id);
        m_ctrlView->SetLayerPlacement(id, p.x, p.y);
    }
    m_ctrlView->Fit();
}

void CPlavexDlg::TakeArrangementFromView()
{
    for (int id = 0; id < m_pExam->GetCount(); ++id) {
        int x = 0, y = 0;
        if (!m_ctrlView->GetLayerPlacement(id, &x, &y))
            continue;
        m_pExam->SetPlacement(id, {x, y});
        const CLayerInfo* layer = m_ctrlView->FindLayer(id);
        if (layer && layer->m_bPointSet)
            m_pExam->SetReferencePoint(id, x + layer->m_nPointX, y + layer->m_nPointY);
        else
            m_pExam->SetReferencePoint(id, 0, 0);
    }
    // The saved image opens with the window the operator left on screen; the view shows
    // MONOCHROME1 mirrored, so its level goes back into the image's own values.
    int windowWidth = 0, windowLevel = 0;
    if (m_ctrlView->GetShownWindow(&windowWidth, &windowLevel)) {
        const ExamImage& image = m_pExam->GetImage(m_pExam->GetCount() - 1);
        if (image.info.strPhotometric == "MONOCHROME1")
            windowLevel = MirrorValue(windowLevel, image.nBitsStored);
        m_pExam->SetSavedWindow(windowWidth, windowLevel);
    }
}

void CPlavexDlg::OnAuto()
{
    if (!m_pExam)
        return;
    m_pExam->Propose();
    if (m_pExam->PlaceAtProposal())
        PutPlacementsIntoView();
    UpdateExamStatus();
}

std::string CPlavexDlg::GetExamStatusText() const
{
    std::string text;
    if (const std::string seams = m_pExam ? SeamStatusText(*m_pExam) : std::string(); !seams.empty())
        text += seams + "\n";
    const int ready = m_inbox.ReadyCount();
    if (ready > 0)
        text += std::to_string(ready) + (ready == 1 ? " examination waits" : " examinations wait") +
                " to be shown\n";
    for (const ExamWaiting& w : m_inbox.Waiting()) {
        const std::string who = w.strPatientID.empty() ? "no patient ID" : "patient " + w.strPatientID;
        text += "Waiting, " + who + ", " + std::to_string(w.nImages) + (w.nImages == 1 ? " image: " : " images: ") +
                w.strReason + "\n";
    }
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
