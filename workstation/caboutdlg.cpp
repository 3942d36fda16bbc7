#include "workstation/caboutdlg.h"

#include <QLabel>
#include <QPushButton>

#include "workstation/cdialogtemplate.h"
#include "workstation/stationicons.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    const DialogTemplate& t = DialogTemplate::About();
    setWindowTitle(QString::fromUtf8(t.caption));
    for (const ControlTemplate& c : t.controls)
        DialogTemplate::CreateControl(c, this);
    t.Place(this, 1.0);

    auto* icon = findChild<QLabel*>(QString::number(IDC_ABOUT_ICON));
    icon->setPixmap(StationIcon(IDR_MAINFRAME).pixmap(32, 32));
    auto* ok = findChild<QPushButton*>(QString::number(IDOK));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
