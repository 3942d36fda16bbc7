// Opening the main dialog and discarding a set.
#include "workstation/cplavexdlg.h"

#include <QLabel>
#include <QTableWidget>
#include <cstdio>

#include "app/cdir.h"
#include "app/messages.h"
#include "app/settings.h"
#include "toolkit/ldicomds.h"
#include "workstation/cdialogtemplate.h"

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
    g_pMainWnd = this;

    // Out of the way until a set arrives; the minimised window stays in the task bar, where the
    // operator can still close the station.
    hide();
    setWindowState(Qt::WindowMinimized);

    setWindowIcon(m_hIcon);
    setWindowTitle(QString::fromUtf8(CDialogTemplate::Main().caption));
    GetDlgItem(IDC_LAYER3)->hide();
    GetDlgItem(IDC_POINT3)->hide();

    m_pList->setGeometry(m_ctrlView->geometry());
    m_pList->setColumnWidth(0, m_ctrlView->width() - 2);

    StartMessageServer();
    FindLocalAddresses();
    if (StartListening()) {
        m_pList->insertRow(0);
        m_pList->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Listen......................")));
    }
    m_pList->hide();

    m_timerStartSender.start(kSenderStartMs);

    if (g_nWholeSpineType == 1) {
        for (int id : {IDC_LAYER1, IDC_LAYER2, IDC_LAYER3, IDC_UNDO, IDC_MERGE, IDC_SAVE, IDC_UP,
                       IDC_DOWN, IDC_LEFT, IDC_RIGHT})
            GetDlgItem(id)->setEnabled(false);
    } else {
        CDir dir;
        dir.List(g_strReceiveDir);
        const int count = dir.GetFileCount();
        if (count == 2 || count == 3)
            LoadReceivedImages(g_strReceiveDir);
        else
            DeleteReceivedFiles();
    }
    return true;
}

void CPlavexDlg::DeleteReceivedFiles()
{
    CDir dir;
    dir.List(g_strReceiveDir);
    for (int i = 0; i < dir.GetFileCount(); ++i)
        std::remove(JoinPath(g_strReceiveDir, dir.GetFileName(i)).c_str());
}

void CPlavexDlg::FreeImageArrays()
{
    m_arrReduced.clear();
    m_arrFull.clear();
}

bool CPlavexDlg::ClearImages(bool deleteFiles)
{
    if (deleteFiles)
        DeleteReceivedFiles();
    m_pDataset.reset();
    m_strStitchedUID.clear();
    FreeImageArrays();
    for (int id = 0, n = m_ctrlView->GetImageCount(); id < n; ++id)
        m_ctrlView->RemoveLayer(id);
    m_ctrlView->RemoveAllLayers();
    m_ctrlView->update();
    m_pPatient->clear();
    ResetOptions(0);
    return UpdateData(false);
}
