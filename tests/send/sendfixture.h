#pragma once

#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "send/cdlgdstoragescu.h"

// A QApplication for the whole test program (widgets and timers need one).
void EnsureTestApp();

// One event-tree entry as the storage logic reported it.
struct LogEntry {
    int nId;
    int nParent;
    std::string strText;
};

// A storage SCU on the test thread, with its own settings file and working directory, whose
// notifications, event-tree entries and published views are recorded. Handlers are called
// directly, as the toolkit would call them.
class SendHarness {
public:
    SendHarness();
    ~SendHarness();

    // Writes the settings file (INI text).
    void WriteIni(const std::string& text) const;
    std::string Path(const std::string& name) const;
    // Text of the day's send log, "" when missing.
    std::string ReadLog() const;
    // Texts of the entries directly under parent (0 = top level).
    std::vector<std::string> Children(int parent) const;
    int FindEntry(const std::string& text) const;
    // Processes events until pred holds or msec pass.
    template <class Pred> bool WaitFor(Pred pred, int msec = 5000);

    QTemporaryDir m_dir;
    CDlgDStorageSCU* m_pDlg;
    std::vector<int> m_arrStatus;
    std::vector<LogEntry> m_arrLog;
    CStorageView m_lastView;
};

// A minimal image file (CR, Implicit VR LE) written with dcmdata; withInstance false leaves out
// (0008,0018).
void WriteTestImage(const std::string& path, bool withInstance = true,
                    const char* sopClass = "1.2.840.10008.5.1.4.1.1.1",
                    const char* sopInstance = "1.2.826.0.1.3680043.2.1125.77.1", int rows = 4,
                    int cols = 4);

// An accept that takes context 11 (CR) and 1 (verification) and 3 (commitment).
void MakeAccept(class LDicomAssociate& accept);

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <class Pred> bool SendHarness::WaitFor(Pred pred, int msec)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > msec)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}
