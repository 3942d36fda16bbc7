#pragma once

#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <string>

class CDlgDStorageSCU;
class StorageWindow;
class StationEvents;
struct SendReport;
struct StationSettings;

// The worker thread that sends saved images to the archives. It runs its own event loop; the
// storage logic and its network connection (`CDlgDStorageSCU`) live on it, and its window
// (`StorageWindow`) lives on the GUI thread and mirrors what the logic reports.
//
// Life, as the main dialog drives it (all calls from the GUI thread unless stated):
//   thread = CDSendThread::Begin(settings, events);   // the 10 ms start-up timer
//   thread->PostThreadMessage(WM_SEND_FILE, 0, 0, path);   // after a successful save
//   thread->PostThreadMessage(WM_SHOW_SENDER);
//   thread->PostThreadMessage(WM_STOP_SENDER);        // when the main dialog is destroyed
//   CDSendThread::End(thread, 3000);                  // once, at program end: bounded wait, then delete
// Statuses and each destination's reports reach the events on the GUI thread, in the order the
// storage logic raised them. The send thread waits for a status to be handled, as the station
// always did, but never once the thread is stopping, so the main thread may block in End()
// without a deadlock. Messages posted after WM_STOP_SENDER are dropped.
class CDSendThread : public QThread {
    Q_OBJECT
public:
    // Creates and starts the thread; the window is created on the calling (GUI) thread. The
    // settings and the events outlive the thread, or End() for it.
    static CDSendThread* Begin(const StationSettings& settings, StationEvents& events);
    // Stops the thread (if any), waits up to msec for it to end, deletes it and clears the
    // pointer. Returns false when it did not end in time: it is then left alone, telling nobody.
    static bool End(CDSendThread*& thread, int msec = 3000);

    ~CDSendThread() override;

    // Thread-safe. WM_SEND_FILE carries the path by value in text; WM_SHOW_SENDER and
    // WM_STOP_SENDER carry nothing.
    void PostThreadMessage(int message, qintptr wParam = 0, qintptr lParam = 0,
                           std::string text = {});
    // Thread-safe: posts WM_STOP_SENDER and makes every wait of the send thread for the main
    // window give up at once.
    void RequestStop();
    bool IsStopping() const { return m_bStopping.load(); }

    StorageWindow* Window() const { return m_pWnd; }

    // The storage logic: created in the thread, deleted when the thread ends (send thread only).
    CDlgDStorageSCU* m_pDlg = nullptr;

protected:
    void run() override;

private:
    CDSendThread(const StationSettings& settings, StationEvents& events);

    class Receiver;
    class StatusRelay;
    void DeliverStatus(int status, const std::string& file);
    void DeliverReport(const SendReport& report);

    Receiver* m_pReceiver;               // lives on the send thread while it runs
    StatusRelay* m_pRelay;               // lives on the GUI thread
    const StationSettings& m_settings;
    StationEvents* m_pEvents;            // GUI thread; null once left alone by End()
    StorageWindow* m_pWnd = nullptr;       // GUI thread; set before the thread starts
    std::atomic<bool> m_bStopping{false};
};
