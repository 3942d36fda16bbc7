#include "tests/support/netport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

int FreePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int nPort = server.serverPort();
    server.close();
    return nPort;
}

bool NetWaitUntil(const std::function<bool()>& condition, int nTimeoutMs)
{
    if (condition())
        return true;
    // A real event loop, so sockets are served the moment they are ready; the timer only looks
    // at the condition now and then.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    bool bMet = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        bMet = condition();
        if (bMet || clock.elapsed() >= nTimeoutMs)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return bMet;
}
