#pragma once

#include <functional>

// The program's entry object: toolkit start/stop, settings, the main dialog's life.
class CPlavexApp {
public:
    CPlavexApp();
    // Runs the main dialog through runMainDialog, which the executable supplies so that
    // this library does not depend on the workstation above it.
    bool InitInstance(const std::function<void()>& runMainDialog);
    int ExitInstance();

    int m_bReceiving = 0;
};

CPlavexApp& theApp();
