#include "workstation/cstationmessageserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include "app/messages.h"

namespace {

constexpr int kMaxLine = 32;            // "2036\n" and the like; anything longer is not ours
constexpr int kMaxAnswer = 512;         // "0", or "1" and the reason in words
constexpr int kClientIdleMs = 5000;     // a silent client is dropped, it cannot hold the station
constexpr int kPostTimeoutMs = 3000;

}  // namespace

StationMessageServer::StationMessageServer(QObject* target, QObject* parent)
    : QObject(parent), m_pTarget(target), m_pServer(new QLocalServer(this))
{
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &StationMessageServer::OnNewConnection);
}

StationMessageServer::~StationMessageServer() = default;

QString StationMessageServer::ServerName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("plavex-station-") + qEnvironmentVariable("USERNAME");
#else
    // XDG_RUNTIME_DIR (or Qt's private fallback) is the user's own 0700 folder, so no other user
    // can reach, pre-create or replace the socket.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("plavex-station"));
#endif
}

bool StationMessageServer::IsAccepted(int message)
{
    return message == WM_REQUEST_SHOW_SENDER || message == WM_SEND_FILE || message == WM_STOP_SENDER ||
           message == WM_REQUEST_SAVE;
}

bool StationMessageServer::IsListening() const { return m_pServer->isListening(); }

bool StationMessageServer::Listen(std::string* error)
{
    const QString name = ServerName();
    {
        // A live station answers; a stale socket file of a crashed one does not and is removed.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) {
            probe.disconnectFromServer();
            if (error)
                *error = "another station already receives messages at " + name.toStdString();
            return false;
        }
    }
    QLocalServer::removeServer(name);
    if (!m_pServer->listen(name)) {
        if (error)
            *error = m_pServer->errorString().toStdString() + " (" + name.toStdString() + ")";
        return false;
    }
    return true;
}

void StationMessageServer::OnNewConnection()
{
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        QTimer::singleShot(kClientIdleMs, socket, [socket] { socket->abort(); });
    }
}

void StationMessageServer::OnReadyRead(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) {
            socket->write("1 message too long\n");
            socket->disconnectFromServer();
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxLine + 1).trimmed();
    bool ok = false;
    const int message = line.toInt(&ok);
    const bool accepted = ok && IsAccepted(message);
    // The reason may name a patient ID as a device sent it: one line whatever it holds.
    QByteArray refused = accepted && m_refusal ? QByteArray::fromStdString(m_refusal(message)) : QByteArray();
    refused.replace('\n', ' ').replace('\r', ' ');
    if (!accepted) {
        socket->write("1 not accepted: " + line.left(kMaxLine) + "\n");
    } else if (!refused.isEmpty()) {
        socket->write("1 " + refused.left(kMaxAnswer - 3) + "\n");
    } else {
        PostMessage(m_pTarget, message, 0, 0);
        socket->write("0\n");
    }
    socket->flush();
    socket->disconnectFromServer();
}

int StationMessageServer::Post(int message, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return 1;
    };
    if (!IsAccepted(message))
        return fail("only 2036, 2038, 2040 and 2041 can be posted to the station");
    const QString name = ServerName();
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kPostTimeoutMs))
        return fail("no station is running (nothing listens at " + name.toStdString() + ")");
    socket.write(QByteArray::number(message) + "\n");
    if (!socket.waitForBytesWritten(kPostTimeoutMs))
        return fail("the station did not take the message: " + socket.errorString().toStdString());
    const QDeadlineTimer deadline(kPostTimeoutMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.bytesAvailable() > kMaxAnswer ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return fail("the station did not answer");
    }
    const QByteArray answer = socket.readLine(kMaxAnswer + 1).trimmed();
    if (answer != "0") {
        const QByteArray reason = answer.startsWith("1 ") ? answer.mid(2) : answer;
        return fail("the station refused the message: " + reason.toStdString());
    }
    return 0;
}
