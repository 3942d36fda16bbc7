#include "send/cstoragewnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>

#include "app/dialogunits.h"

namespace {

// Template 136 in dialog units.
constexpr int kDlgW = 269, kDlgH = 266;
constexpr int kRectList[4] = {7, 7, 255, 184};
constexpr int kArchiveWidth = 80;

QString Q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

StorageWindow::StorageWindow(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setWindowTitle("StorageSCU");
    setObjectName("StorageSCU");

    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName("1020");
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->hide();

    // One row per image and archive: the archive's column tells the rows of one image apart.
    m_pList = new QTableWidget(0, 4, this);
    m_pList->setObjectName("1021");
    m_pList->setHorizontalHeaderLabels({"No.", "Image", "Archive", "Status"});
    m_pList->verticalHeader()->hide();
    m_pList->setShowGrid(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_pOK = new QPushButton("OK", this);
    m_pOK->setObjectName("1027");
    m_pOK->setDefault(true);
    m_pSend = new QPushButton("Send", this);
    m_pSend->setObjectName("1028");
    m_pDelete = new QPushButton("Delete", this);
    m_pDelete->setObjectName("1022");

    m_pLabelAE = new QLabel("AE", this);
    m_pLabelPort = new QLabel("Port", this);
    m_pLabelIP = new QLabel("IP", this);
    m_pAE = new QLineEdit(this);
    m_pAE->setObjectName("1023");
    m_pPort = new QLineEdit(this);
    m_pPort->setObjectName("1024");
    m_pIP = new QLineEdit(this);
    m_pIP->setObjectName("1025");
    m_pStatus = new QLabel("Static", this);
    m_pStatus->setObjectName("1026");

    double scale = 1.0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect full = DluToPixels(0, 0, kDlgW, kDlgH);
        const QRect avail = screen->availableGeometry();
        scale = std::min({1.0, double(avail.width()) / full.width(),
                          double(avail.height()) / full.height()});
    }
    LayOut(scale);

    connect(m_pOK, &QPushButton::clicked, this, &StorageWindow::OkClicked);
    connect(m_pSend, &QPushButton::clicked, this, &StorageWindow::SendClicked);
    connect(m_pDelete, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex& index : m_pList->selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        emit DeleteClicked(rows);
    });
}

void StorageWindow::LayOut(double scale)
{
    auto place = [scale](QWidget* w, int x, int y, int cw, int ch) {
        w->setGeometry(DluToPixels(x, y, cw, ch, scale));
    };
    setFont(TemplateFont(scale));
    setFixedSize(DluToPixels(0, 0, kDlgW, kDlgH, scale).size());
    place(m_pOK, 188, 200, 64, 16);
    place(m_pSend, 188, 221, 64, 16);
    place(m_pDelete, 188, 242, 64, 16);
    place(m_pTree, kRectList[0], kRectList[1], kRectList[2], kRectList[3]);
    place(m_pList, kRectList[0], kRectList[1], kRectList[2], kRectList[3]);
    place(m_pLabelAE, 17, 204, 10, 8);
    place(m_pAE, 34, 200, 54, 14);
    place(m_pLabelPort, 110, 204, 14, 8);
    place(m_pPort, 128, 200, 40, 14);
    place(m_pLabelIP, 17, 224, 8, 8);
    place(m_pIP, 34, 221, 135, 14);
    place(m_pStatus, 18, 248, 151, 8);

    m_pList->setColumnWidth(0, 30);
    m_pList->setColumnWidth(1, std::max(0, m_pList->width() - 90 - kArchiveWidth));
    m_pList->setColumnWidth(2, kArchiveWidth);
    m_pList->setColumnWidth(3, 55);
}

void StorageWindow::ApplyView(const StorageView& view)
{
    m_pList->setRowCount(static_cast<int>(view.arrRows.size()));
    for (int i = 0; i < static_cast<int>(view.arrRows.size()); ++i) {
        const SendRow& row = view.arrRows[static_cast<size_t>(i)];
        const QString cells[4] = {QString::number(i + 1), Q(row.strImage), Q(row.strArchive), Q(row.strStatus)};
        for (int c = 0; c < 4; ++c) {
            QTableWidgetItem* item = m_pList->item(i, c);
            if (!item) {
                item = new QTableWidgetItem;
                m_pList->setItem(i, c, item);
            }
            item->setText(cells[c]);
        }
    }
    m_pAE->setText(Q(view.strServerAE));
    m_pPort->setText(Q(view.strServerPort));
    m_pIP->setText(Q(view.strServerIP));
    m_pStatus->setText(Q(view.strStatus));
    m_pSend->setEnabled(view.bButtonsEnabled);
    m_pDelete->setEnabled(view.bButtonsEnabled);
    m_pTree->setVisible(view.bTreeVisible);
    m_pList->setVisible(!view.bTreeVisible);
}

void StorageWindow::AddLogItem(int id, int parent, const QString& text)
{
    QTreeWidgetItem* item = nullptr;
    auto it = parent ? m_mapItems.find(parent) : m_mapItems.end();
    if (it != m_mapItems.end()) {
        item = new QTreeWidgetItem(it->second, QStringList(text));
    } else {
        item = new QTreeWidgetItem(m_pTree, QStringList(text));
        m_pTree->setCurrentItem(item);
    }
    m_mapItems[id] = item;
}

void StorageWindow::SetShown(bool shown)
{
    if (shown) {
        show();
        raise();
        activateWindow();
    } else {
        hide();
    }
}

void StorageWindow::CentreOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    move((s.width() - frameGeometry().width()) / 2, (s.height() - frameGeometry().height()) / 2);
    update();
}

void StorageWindow::closeEvent(QCloseEvent* event)
{
    // Closing the frame only hides the window; the sending goes on.
    event->ignore();
    hide();
    emit Closed();
}
