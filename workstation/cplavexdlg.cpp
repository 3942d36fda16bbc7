#include "workstation/cplavexdlg.h"

CPlavexDlg::CPlavexDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Torvane Manager");
}
