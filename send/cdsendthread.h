#pragma once

#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <string>

#include "send/sendreport.h"

class CDlgDStorageSCU;
class CStorageWnd;
class QObject;

// The worker thread that sends saved images to the archives. It runs its own event loop; the
// storage logic and its network connection (`CDlgDStorageSCU`) live on it, and its window
// (`CStorageWnd`) lives on the GUI thread and mirrors what the logic reports.
//
// Life, as the main dialog drives it (all calls from the GUI thread unless stated):
//   g_pSendThread = CDSendThread::Begin();            // the 10 ms start-up timer
//   g_pSendThread->PostThreadMessage(WM_SEND_FILE, 0, 0, path);   // after a successful save
//   g_pSendThread->PostThreadMessage(WM_SHOW_SENDER);
//   g_pSendThread->PostThreadMessage(WM_STOP_SENDER);  // when the main dialog is destroyed
//   CDSendThread::End(3000);                           // once, at program end, after the main
//                                                      // dialog is gone: bounded wait, then delete
// WM_SEND_STATUS (wParam 1..4; with 4, SEND_STATUS_DONE, the text is the image every archive now
// has) reaches g_pMainWnd on the GUI thread; Reported tells each destination's outcomes. The send thread waits for
// it to be handled, but never once the thread is stopping, so the main thread may block in End()
// without a deadlock. Messages posted after WM_STOP_SENDER are dropped.
class CDSendThread : public QThread {
    Q_OBJECT
public:
    // Creates and starts the thread; the window is created on the calling (GUI) thread.
    static CDSendThread* Begin();
    // Stops g_pSendThread (if any), waits up to msec for it to end, deletes it and clears
    // g_pSendThread. Returns false when the thread did not end in time (it is then left alone).
    static bool End(int msec = 3000);

    ~CDSendThread() override;

    // Thread-safe. WM_SEND_FILE carries the path by value in text; WM_SHOW_SENDER and
    // WM_STOP_SENDER carry nothing.
    void PostThreadMessage(int message, qintptr wParam = 0, qintptr lParam = 0,
                           std::string text = {});
    // Thread-safe: posts WM_STOP_SENDER and makes every wait of the send thread for the main
    // window give up at once.
    void RequestStop();
    bool IsStopping() const { return m_bStopping.load(); }

    CStorageWnd* Window() const { return m_pWnd; }

signals:
    // What happened at one destination (GUI thread, queued from the send thread).
    void Reported(const SendReport& report);
public:

    // The storage logic: created in the thread, deleted when the thread ends (send thread only).
    CDlgDStorageSCU* m_pDlg = nullptr;

protected:
    void run() override;

private:
    CDSendThread();

    class Receiver;
    class StatusRelay;
    void DeliverStatus(int status, const std::string& file);

    Receiver* m_pReceiver;               // lives on the send thread while it runs
    StatusRelay* m_pRelay;               // lives on the GUI thread
    CStorageWnd* m_pWnd = nullptr;       // GUI thread; set before the thread starts
    std::atomic<bool> m_bStopping{false};
};

// The started send thread (null until the main dialog starts it, and after End()).
extern CDSendThread* g_pSendThread;
