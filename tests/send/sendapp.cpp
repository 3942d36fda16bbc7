#include "tests/send/sendapp.h"

#include <QApplication>

void SendEnsureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "send_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
