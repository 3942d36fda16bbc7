#pragma once

// The TCP listener that accepted associations come from. Each connection waits as the pending
// one until the user takes it or it is refused; a TLS layer or an admission rule slots in
// through the socket maker and PauseAccepting.

#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <string>

class QTcpSocket;

namespace ul {

class Listener : public QObject {
public:
    // onPending: the server holds connections; called from the event loop. onShort: open files
    // ran out under an accept, or are still short at a rest's probe; it frees what it can and
    // says whether it freed any.
    Listener(std::function<void()> onPending, std::function<bool()> onShort);
    ~Listener() override;

    // Returns 0 or the result code; nBacklog 0 or less keeps the system's.
    int Listen(const std::string& strAddress, uint32_t nPort, int nBacklog);
    void Close();
    bool IsListening() const { return m_server.isListening(); }
    uint32_t GetPort() const { return m_server.isListening() ? m_server.serverPort() : 0; }
    void PauseAccepting() { m_server.pauseAccepting(); }
    void ResumeAccepting() { m_server.resumeAccepting(); }
    // Every connection speaks TLS with this configuration; it becomes pending once its handshake
    // is done, within nHandshakeMs. A refused one goes, and onRefused hears who and why.
    void SetTls(const QSslConfiguration& config, bool bRequirePeer, int nHandshakeMs,
                std::function<void(const std::string&)> onRefused);
    // When open files run so short that one more connection would leave nothing for the work
    // it leads to: stops accepting, probes every half second (onShort may free some then) and
    // goes on (onPending) once enough are free.
    void RestIfOutOfDescriptors();

    // Makes the next waiting connection the pending one; false when none waits.
    bool NextPending();
    QTcpSocket* Pending() const { return m_pPending; }
    // The pending connection, now the caller's.
    QTcpSocket* TakePending();
    // Refuses the pending connection, if any.
    void RefusePending();

private:
    class Server : public QTcpServer {
    public:
        bool m_bTls = false;
        QSslConfiguration m_tls;
        bool m_bRequirePeer = true;
        int m_nHandshakeMs = 30000;
        std::function<void(const std::string&)> m_onRefused;

    protected:
        void incomingConnection(qintptr nDescriptor) override;

    private:
        void StartHandshake(qintptr nDescriptor);
    };

    void OnProbe();
    void OnAcceptError(QAbstractSocket::SocketError error);
    void Rest();

    Server m_server;
    QTcpSocket* m_pPending = nullptr;
    std::function<void()> m_onPending;
    std::function<bool()> m_onShort;
    QTimer m_probe;
};

} // namespace ul
