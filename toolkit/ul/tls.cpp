#include "toolkit/ul/tls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>

namespace ul {
namespace {

// BCP 195 (RFC 7525 section 4.2, as DCMTK's default profile): forward secrecy and AEAD only; the
// TLS 1.3 suites are all of that kind.
const char* const kBcp195Ciphers[] = {
    "TLS_AES_128_GCM_SHA256",       "TLS_AES_256_GCM_SHA384",      "TLS_CHACHA20_POLY1305_SHA256",
    "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
    "ECDHE-RSA-AES256-GCM-SHA384",  "DHE-RSA-AES128-GCM-SHA256",   "DHE-RSA-AES256-GCM-SHA384",
};

QList<QSslCipher> Bcp195Ciphers()
{
    QList<QSslCipher> ciphers;
    for (const char* name : kBcp195Ciphers) {
        const QSslCipher cipher(QString::fromLatin1(name));
        if (!cipher.isNull())
            ciphers.append(cipher);
    }
    return ciphers;
}

bool ReadFile(const std::string& path, QByteArray& bytes, std::string& strError, const char* what)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        strError = std::string(what) + " " + path + " cannot be read (" + file.errorString().toStdString() + ")";
        return false;
    }
    bytes = file.readAll();
    return true;
}

QSslKey ReadKey(const QByteArray& pem)
{
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

}  // namespace

bool MakeTlsConfiguration(const DicomTlsSettings& settings, QSslConfiguration& config,
                          std::string& strError)
{
    if (settings.strCertificate.empty() || settings.strPrivateKey.empty() || settings.strCACertificates.empty()) {
        strError = "TLS needs a certificate, its private key and the CA certificates";
        return false;
    }
    QByteArray bytes;
    if (!ReadFile(settings.strCertificate, bytes, strError, "the certificate"))
        return false;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (chain.isEmpty()) {
        strError = "the certificate " + settings.strCertificate + " holds no PEM certificate";
        return false;
    }
    if (!ReadFile(settings.strPrivateKey, bytes, strError, "the private key"))
        return false;
    const QSslKey key = ReadKey(bytes);
    if (key.isNull()) {
        strError = "the private key " + settings.strPrivateKey + " holds no unencrypted PEM key";
        return false;
    }
    if (!ReadFile(settings.strCACertificates, bytes, strError, "the CA certificates"))
        return false;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(bytes, QSsl::Pem);
    if (authorities.isEmpty()) {
        strError = "the CA certificates " + settings.strCACertificates + " hold no PEM certificate";
        return false;
    }

    config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setCiphers(Bcp195Ciphers());
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // Only the site's own CAs: a certificate some public authority signed proves nothing here.
    config.setCaCertificates(authorities);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return true;
}

std::string DescribeTlsErrors(const QList<QSslError>& errors)
{
    std::string text;
    for (const QSslError& error : errors) {
        if (!text.empty())
            text += "; ";
        text += error.errorString().toStdString();
    }
    return text.empty() ? "the TLS handshake failed" : text;
}

}  // namespace ul

std::string DicomTlsSettings::Check() const
{
    QSslConfiguration config;
    std::string strError;
    return ul::MakeTlsConfiguration(*this, config, strError) ? std::string() : strError;
}
