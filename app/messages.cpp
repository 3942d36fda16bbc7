#include "app/messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

MessageEvent::MessageEvent(int message, qintptr wParam, qintptr lParam, std::string text)
    : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam),
      m_strText(std::move(text))
{
}

void PostMessage(QObject* target, int message, qintptr wParam, qintptr lParam, std::string text)
{
    if (target)
        QCoreApplication::postEvent(target, new MessageEvent(message, wParam, lParam, std::move(text)));
}

bool SendMessage(QObject* target, int message, qintptr wParam, qintptr lParam, std::string text)
{
    if (!target)
        return false;
    MessageEvent event(message, wParam, lParam, std::move(text));
    if (target->thread() == QThread::currentThread()) {
        QCoreApplication::sendEvent(target, &event);
        return true;
    }
    return QMetaObject::invokeMethod(
        target, [target, &event] { QCoreApplication::sendEvent(target, &event); },
        Qt::BlockingQueuedConnection);
}
