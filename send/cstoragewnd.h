#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <unordered_map>

#include "send/cstorageview.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The "StorageSCU" window (template 136) on the GUI thread. It only mirrors what the storage
// logic on the send thread reports and hands button clicks back to it.
class StorageWindow : public QWidget {
    Q_OBJECT
public:
    explicit StorageWindow(QWidget* parent = nullptr);


    QTableWidget* Queue() const { return m_pList; }
    QTreeWidget* Tree() const { return m_pTree; }
    QLineEdit* ServerAE() const { return m_pAE; }
    QLineEdit* ServerPort() const { return m_pPort; }
    QLineEdit* ServerIP() const { return m_pIP; }
    QLabel* Status() const { return m_pStatus; }
    QPushButton* OkButton() const { return m_pOK; }
    QPushButton* SendButton() const { return m_pSend; }
    QPushButton* DeleteButton() const { return m_pDelete; }

public slots:
    void ApplyView(const StorageView& view);
    // parent 0 is the top level; a top-level entry becomes the selected one, so the tree
    // scrolls to the newest step.
    void AddLogItem(int id, int parent, const QString& text);
    void SetShown(bool shown);
    void CentreOnScreen();

signals:
    void OkClicked();
    void SendClicked();
    void DeleteClicked(const QList<int>& selectedRows);
    // The operator closed the window from its frame.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void LayOut(double scale);

    QTreeWidget* m_pTree;
    QTableWidget* m_pList;
    QLineEdit* m_pAE;
    QLineEdit* m_pPort;
    QLineEdit* m_pIP;
    QLabel* m_pStatus;
    QPushButton* m_pOK;
    QPushButton* m_pSend;
    QPushButton* m_pDelete;
    QLabel* m_pLabelAE;
    QLabel* m_pLabelPort;
    QLabel* m_pLabelIP;
    std::unordered_map<int, QTreeWidgetItem*> m_mapItems;
};
