#pragma once

#include <QEvent>
#include <QtGlobal>
#include <string>

class QObject;

// Window and thread messages of the station. The numbers are fixed: other programs send some of
// them, and they fall in Qt's user event range, so each is its own QEvent type. The station's own
// receiving and sending sides tell the window through StationEvents (app/stationevents.h).
enum : int {
    WM_RECEIVE_NOTIFY = 2024,
    WM_RECEIVE_COMPLETE = 2025,
    WM_REQUEST_SHOW_SENDER = 2036,
    WM_SEND_STATUS = 2037,
    WM_SEND_FILE = 2038,
    WM_SHOW_SENDER = 2039,
    WM_STOP_SENDER = 2040,
    // The station's own addition, for headless use and tests: "Save" of the examination shown.
    WM_REQUEST_SAVE = 2041,
};

// Send statuses (StationEvents::OnSendStatus, wParam of WM_SEND_STATUS). SEND_STATUS_DONE comes
// once per queued image, when every destination has it, with that image's path.
enum : int {
    SEND_STATUS_BUSY = 1,
    SEND_STATUS_OK = 2,
    SEND_STATUS_FAILED = 3,
    SEND_STATUS_DONE = 4,
};

// One message with its two parameters. A text (a path, a status line) travels by value inside
// the event, never as a pointer into another thread's memory.
class MessageEvent : public QEvent {
public:
    MessageEvent(int message, qintptr wParam = 0, qintptr lParam = 0, std::string text = {});
    int Message() const { return static_cast<int>(type()); }

    qintptr m_wParam;
    qintptr m_lParam;
    std::string m_strText;
};

// Queues the message on the target's thread and returns at once.
void PostMessage(QObject* target, int message, qintptr wParam = 0, qintptr lParam = 0,
                 std::string text = {});
// Delivers the message to the target and returns once it was handled: directly on the target's
// own thread, otherwise by a blocking queued call. Returns false when the target is null.
bool SendMessage(QObject* target, int message, qintptr wParam = 0, qintptr lParam = 0,
                 std::string text = {});
