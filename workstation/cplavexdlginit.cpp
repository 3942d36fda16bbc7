// Opening the main dialog and discarding a set.
#include "workstation/cplavexdlg.h"

#include <QLabel>
#include <QTableWidget>
#include <cstdio>
#include <filesystem>

#include "app/messages.h"
#include "app/retention.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "receive/incoming.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/savedfile.h"

int CPlavexDlg::exec()
{
    if (!m_bInitDone)
        OnInitDialog();
    return QDialog::exec();
}

bool CPlavexDlg::OnInitDialog()
{
    if (m_bInitDone)
        return true;
    m_bInitDone = true;

    setWindowIcon(m_hIcon);
    setWindowTitle(QString::fromUtf8(DialogTemplate::Main().caption));
    GetDlgItem(IDC_LAYER3)->hide();
    GetDlgItem(IDC_POINT3)->hide();

    m_pList->setGeometry(m_ctrlView->geometry());
    m_pList->setColumnWidth(0, m_ctrlView->width() - 2);

    m_audit.Start();
    StartMessageServer();
    FindLocalAddresses();
    if (StartListening()) {
        m_pList->insertRow(0);
        m_pList->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Listen......................")));
    }
    m_pList->hide();

    // Before the sender looks at the outbox: a save a kill cut short left only its ".part".
    const std::string outbox = OutboxFolder(m_settings.strReceiveDir);
    if (const int removed = RemoveCutShortSaves(outbox); removed > 0)
        std::fprintf(stderr, "plavex: %d unfinished file(s) of an interrupted save removed from %s\n", removed,
                     outbox.c_str());
    m_timerStartSender.start(kSenderStartMs);
    PurgeRetention(m_settings, RetentionDays(m_settings));
    m_timerRetention.start();

    if (m_settings.nWholeSpineType == 1) {
        for (int id : {IDC_LAYER1, IDC_LAYER2, IDC_LAYER3, IDC_UNDO, IDC_MERGE, IDC_AUTO, IDC_SAVE, IDC_UP,
                       IDC_DOWN, IDC_LEFT, IDC_RIGHT})
            GetDlgItem(id)->setEnabled(false);
    } else {
        // What the folder holds from before is complete; nothing in it is ever deleted unseen.
        LoadReceivedImages(m_settings.strReceiveDir);
    }
    // On screen, frame and all, from the start: the operator sees the station listening.
    if (!isVisible())
        ShowLoaded();
    return true;
}

void CPlavexDlg::DeleteReceivedFiles()
{
    DiscardExamFiles(m_shown.files);
    m_shown.files.clear();
}

void CPlavexDlg::DiscardExamFiles(const std::vector<std::string>& files)
{
    m_inbox.Discard(files);
    // Those that went to the outbox with a save travel on with it.
    std::vector<std::string> here;
    std::error_code ec;
    for (const std::string& file : files)
        if (std::filesystem::exists(file, ec))
            here.push_back(file);
    if (!here.empty())
        Retain(m_settings, here, "cancelled", RetentionDays(m_settings));
}

void CPlavexDlg::FreeImageArrays()
{
    m_ctrlView->SetModel(nullptr);  // before the adapter it reads goes
    m_pLayers.reset();
}

bool CPlavexDlg::ClearImages(bool deleteFiles)
{
    if (m_pExam)
        EndShownExamination(deleteFiles ? ExamEnd::Discarded : ExamEnd::Wait);
    else
        ClearView();
    return UpdateData(false);
}

void CPlavexDlg::EndShownExamination(ExamEnd end)
{
    switch (end) {
    case ExamEnd::Wait:
        // Its files wait again and are no longer this record's to delete.
        m_inbox.Return(m_shown.files);
        m_shown.files.clear();
        break;
    case ExamEnd::HandedOver:
        // Its saves everywhere already: nothing will come for what is left of its files.
        if (m_shown.saves.empty())
            DeleteReceivedFiles();
        break;
    case ExamEnd::Discarded:
        DeleteReceivedFiles();
        break;
    }
    // Saves still with the sender keep their examination's files until they have gone.
    if (!m_shown.saves.empty())
        m_sentExams.push_back(std::move(m_shown));
    m_shown = {};
    m_savedMark.Clear();
    FreeImageArrays();  // before the examination they read goes
    m_pExam.reset();
    ClearView();
}

void CPlavexDlg::ClearView()
{
    FreeImageArrays();
    m_ctrlView->update();
    m_pPatient->clear();
    // A window read-out of the last patient would be read as this one's.
    setWindowTitle(QString::fromUtf8(DialogTemplate::Main().caption));
    ResetOptions(0);
    UpdateData(false);
}
