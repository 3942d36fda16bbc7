#include "app/cplavexapp.h"

CPlavexApp::CPlavexApp() {}

bool CPlavexApp::InitInstance(const std::function<void()>& runMainDialog)
{
    runMainDialog();
    return false;
}

int CPlavexApp::ExitInstance() { return 0; }

CPlavexApp& theApp()
{
    static CPlavexApp app;
    return app;
}
