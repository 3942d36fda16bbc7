#pragma once

#include <QSslConfiguration>
#include <memory>
#include <string>

class QSslSocket;

// Where the messages go: [AUDIT] Host, Port, Transport.
struct CollectorAddress {
    std::string strHost;
    int nPort = 6514;
    bool bUdp = false;  // Transport udp (a test collector); otherwise TLS
    std::string Text() const { return strHost + ":" + std::to_string(nPort); }
};

// The connection to the audit collector, used by the audit thread alone with blocking calls
// (it has no event loop of its own). TLS presents the station's certificate and verifies the
// collector's against the station's CAs and against Host; one TLS connection serves every
// message until it breaks. UDP sends a datagram per message.
class CollectorLink {
public:
    // config: the station's TLS configuration (unused for UDP).
    CollectorLink(CollectorAddress address, QSslConfiguration config);
    ~CollectorLink();

    // Hands one syslog message to the collector within msec; false with the reason when it
    // could not (the connection is dropped then, and made anew by the next call).
    bool Send(const std::string& message, int msec, std::string& error);

private:
    bool Connect(int msec, std::string& error);

    CollectorAddress m_address;
    QSslConfiguration m_config;
    std::unique_ptr<QSslSocket> m_pSocket;
};
