#pragma once

#include <QDialog>

// The station's main window (template 102).
class CPlavexDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPlavexDlg(QWidget* parent = nullptr);
};
