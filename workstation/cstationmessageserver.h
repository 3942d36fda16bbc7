#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

// Window messages from other programs reach the running station through a local socket that
// only the same user can open. A client writes one message number as a text line; the server
// posts that message to its target window and answers "0" (accepted) or "1 <reason>".
class StationMessageServer : public QObject {
    Q_OBJECT
public:
    explicit StationMessageServer(QObject* target, QObject* parent = nullptr);
    ~StationMessageServer() override;

    // False when another station of this user already listens (its messages go there) or the
    // socket cannot be made; the reason is in `error`.
    bool Listen(std::string* error = nullptr);
    bool IsListening() const;

    // Asked before a message is posted: a reason it gives is answered "1 <reason>" and the
    // message is not posted.
    using Refusal = std::function<std::string(int message)>;
    void SetRefusal(Refusal refusal) { m_refusal = std::move(refusal); }

    // The socket name: in the user's private runtime folder where the platform has one.
    static QString ServerName();
    // The messages other programs may send.
    static bool IsAccepted(int message);
    // Client side: sends `message` to the running station and waits for its answer (bounded).
    // Returns 0 when the station accepted it; otherwise non-zero with the reason in `error`.
    static int Post(int message, std::string* error);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QObject* m_pTarget;
    QLocalServer* m_pServer;
    Refusal m_refusal;
};
