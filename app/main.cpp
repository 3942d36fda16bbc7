#include <QApplication>

#include "app/cplavexapp.h"
#include "workstation/cplavexdlg.h"

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    CPlavexApp& app = theApp();
    app.InitInstance([] {
        CPlavexDlg dlg;
        dlg.exec();
    });
    return app.ExitInstance();
}
