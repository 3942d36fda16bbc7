#include "send/cdsendthread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>

#include "app/messages.h"
#include "app/stationevents.h"
#include "send/cdlgdstoragescu.h"
#include "send/cstoragewnd.h"

// Receives the thread messages on the send thread and hands them to the storage logic.
class CDSendThread::Receiver : public QObject {
public:
    explicit Receiver(CDSendThread* owner) : m_pOwner(owner) {}

    bool event(QEvent* e) override
    {
        auto* msg = dynamic_cast<MessageEvent*>(e);
        if (!msg)
            return QObject::event(e);
        CDlgDStorageSCU* dlg = m_pOwner->m_pDlg;
        switch (msg->Message()) {
        case WM_SEND_FILE:
            if (dlg && dlg->m_bReady)
                dlg->OnSendFileMessage(msg->m_strText);
            return true;
        case WM_SHOW_SENDER:
            if (dlg && dlg->m_bReady)
                dlg->OnShowSenderMessage();
            return true;
        case WM_STOP_SENDER:
            if (dlg)
                dlg->OnStopSenderMessage();
            m_pOwner->exit(0);
            return true;
        }
        return QObject::event(e);
    }

private:
    CDSendThread* m_pOwner;
};

// On the GUI thread: hands a status to the events and wakes the waiting send thread.
class CDSendThread::StatusRelay : public QObject {
public:
    struct Done {
        QSemaphore semaphore;
    };
    class StatusEvent : public QEvent {
    public:
        StatusEvent(int status, std::string file, std::shared_ptr<Done> done)
            : QEvent(QEvent::User), m_nStatus(status), m_strFile(std::move(file)), m_pDone(std::move(done))
        {
        }
        ~StatusEvent() override { m_pDone->semaphore.release(); }
        int m_nStatus;
        std::string m_strFile;
        std::shared_ptr<Done> m_pDone;
    };

    explicit StatusRelay(CDSendThread* owner) : m_pOwner(owner) {}

    bool event(QEvent* e) override
    {
        if (auto* s = dynamic_cast<StatusEvent*>(e)) {
            if (StationEvents* events = m_pOwner->m_pEvents)
                events->OnSendStatus(s->m_nStatus, s->m_strFile);
            return true;
        }
        return QObject::event(e);
    }

private:
    CDSendThread* m_pOwner;
};

CDSendThread::CDSendThread(const StationSettings& settings, StationEvents& events)
    : m_pReceiver(new Receiver(this)), m_pRelay(new StatusRelay(this)), m_settings(settings), m_pEvents(&events)
{
    m_pReceiver->moveToThread(this);
}

CDSendThread* CDSendThread::Begin(const StationSettings& settings, StationEvents& events)
{
    auto* thread = new CDSendThread(settings, events);
    thread->m_pWnd = new StorageWindow;
    thread->start();
    return thread;
}

CDSendThread::~CDSendThread()
{
    if (isRunning()) {
        RequestStop();
        // End() is the bounded way out; here a thread that does not end is the lesser evil to
        // stop by force than a process that aborts on a running thread.
        if (!wait(3000)) {
            terminate();
            wait();
        }
    }
    delete m_pWnd;
    delete m_pReceiver;
    delete m_pRelay;
}

bool CDSendThread::End(CDSendThread*& thread, int msec)
{
    if (!thread)
        return true;
    thread->RequestStop();
    if (!thread->wait(msec)) {
        // What it still raises would reach events that may be gone by then.
        thread->m_pEvents = nullptr;
        return false;
    }
    delete thread;
    thread = nullptr;
    return true;
}

void CDSendThread::PostThreadMessage(int message, qintptr wParam, qintptr lParam, std::string text)
{
    if (m_bStopping.load())
        return;
    if (message == WM_STOP_SENDER)
        m_bStopping.store(true);
    // Events for a thread whose loop has ended stay queued and are dropped with the receiver.
    QCoreApplication::postEvent(m_pReceiver, new MessageEvent(message, wParam, lParam, std::move(text)));
}

void CDSendThread::RequestStop()
{
    if (!m_bStopping.exchange(true))
        QCoreApplication::postEvent(m_pReceiver, new MessageEvent(WM_STOP_SENDER));
}

void CDSendThread::DeliverStatus(int status, const std::string& file)
{
    if (m_bStopping.load())
        return;
    auto done = std::make_shared<StatusRelay::Done>();
    QCoreApplication::postEvent(m_pRelay, new StatusRelay::StatusEvent(status, file, done));
    // Wait as the station always did, but give up once the station is stopping: the main
    // thread may then be waiting for this thread and never run its loop again.
    while (!done->semaphore.tryAcquire(1, 20))
        if (m_bStopping.load())
            return;
}

void CDSendThread::DeliverReport(const SendReport& report)
{
    if (m_pEvents)
        m_pEvents->OnSendReport(report);
}

void CDSendThread::run()
{
    auto* dlg = new CDlgDStorageSCU(m_settings);
    m_pDlg = dlg;
    // Set before the thread started and never changed while it runs.
    dlg->m_pAudit = m_pEvents ? m_pEvents->Audit() : nullptr;
    dlg->m_fnNotify = [this](int status, const std::string& file) { DeliverStatus(status, file); };
    // Queued: the reports reach the GUI thread, where this object lives.
    QObject::connect(dlg, &CDlgDStorageSCU::Reported, this, &CDSendThread::DeliverReport);
    if (StorageWindow* wnd = m_pWnd) {
        QObject::connect(dlg, &CDlgDStorageSCU::ViewChanged, wnd, &StorageWindow::ApplyView);
        QObject::connect(dlg, &CDlgDStorageSCU::LogItemAdded, wnd, &StorageWindow::AddLogItem);
        QObject::connect(dlg, &CDlgDStorageSCU::ShowRequested, wnd, &StorageWindow::SetShown);
        QObject::connect(dlg, &CDlgDStorageSCU::CentreRequested, wnd, &StorageWindow::CentreOnScreen);
        QObject::connect(wnd, &StorageWindow::OkClicked, dlg, &CDlgDStorageSCU::OnOkButton);
        QObject::connect(wnd, &StorageWindow::SendClicked, dlg, &CDlgDStorageSCU::OnSendButton);
        QObject::connect(wnd, &StorageWindow::DeleteClicked, dlg, &CDlgDStorageSCU::OnDeleteButton);
        QObject::connect(wnd, &StorageWindow::Closed, dlg, &CDlgDStorageSCU::OnWindowClosed);
    }
    dlg->OnInitDialog();
    exec();
    m_pDlg = nullptr;
    delete dlg;
    if (StorageWindow* wnd = m_pWnd)
        QMetaObject::invokeMethod(wnd, "hide", Qt::QueuedConnection);
    // Back to the GUI thread, where the thread object deletes the receiver.
    m_pReceiver->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
}
