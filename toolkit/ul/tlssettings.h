#pragma once

#include <string>

// The station's TLS identity and whom it trusts, as PEM files name them. Both sides speak TLS 1.2
// or later with the cipher suites of the BCP 195 profile and verify the peer's certificate
// against the CA bundle; the requestor also checks that the certificate names the host or
// address it connected to, and presents the station's certificate as its client certificate.
struct DicomTlsSettings {
    std::string strCertificate;     // the station's certificate (and any intermediates after it)
    std::string strPrivateKey;      // its key, unencrypted
    std::string strCACertificates;  // the certificates that sign trusted peers
    // Acceptor: a peer without a certificate signed by one of those CAs is refused in the
    // handshake. Off, a peer may come without one (one it does present must still verify).
    bool bRequirePeerCertificate = true;

    bool IsSet() const { return !strCertificate.empty() || !strPrivateKey.empty() || !strCACertificates.empty(); }
    // What keeps these files from serving, in plain words naming the file; empty when they serve.
    std::string Check() const;
};
