// The station's sender over TLS into DCMTK's storescp +tls and an Orthanc with DICOM TLS (both
// require the station's client certificate), with certificates made for the test by tests/reliability/certs.py (openssl): a
// CA, the station, an archive certificate of the CA that names 127.0.0.1, one that names another
// host, and a self-signed rogue.
#include <gtest/gtest.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "app/settings.h"
#include "send/cdlgdstoragescu.h"
#include "certificatestest.h"
#include "sendstation.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"
#include "tests/support/sendpeers.h"

namespace {

class SendTls : public CertificatesTest {
protected:
    // The station's own certificate, as [TLS] gives it.
    static void GiveCertificate(SendStation& st)
    {
        st.Settings().tls.strCertificate = Cert("station.pem").toStdString();
        st.Settings().tls.strPrivateKey = Cert("station.key").toStdString();
        st.Settings().tls.strCACertificates = Cert("ca.pem").toStdString();
    }

    // storescp +tls with an archive's certificate, trusting the CA and requiring a client
    // certificate (its default); a plain one without identity.
    static std::unique_ptr<ProcessRunner> StartArchive(SendStation& st, int port, const char* identity)
    {
        st.m_strScpDir = QString::fromStdString(st.Path("scp"));
        if (!identity)
            return StartStorescp(port, st.m_strScpDir);
        const QString name(identity);
        return StartStorescp(port, st.m_strScpDir, {"+tls", Cert(qPrintable(name + ".key")),
                                                    Cert(qPrintable(name + ".pem")), "+cf", Cert("ca.pem")});
    }
    static std::string SendImage(SendStation& st, int port)
    {
        GiveCertificate(st);
        st.Start("[DSEND_1]\nServerAE=STORESCP\nServerIP=127.0.0.1\nServerPort=" + std::to_string(port) + "\nTLS=1\n");
        const std::string image = st.Path("SPINE01.dcm");
        WriteTestImage(image, SendStitchedImage(320, 200, "1.2.826.0.1.3680043.2.1125.89.1"));
        st.Send(image);
        return image;
    }
};

TEST_F(SendTls, IntoStorescpOverTlsIntact)
{
    SendStation st;
    const int port = FreePort();
    auto scp = StartArchive(st, port, "client");
    ASSERT_TRUE(scp->IsReady()) << scp->Output().toStdString();
    const std::string image = SendImage(st, port);
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; })) << st.Status() << scp->Output().toStdString();
    const QStringList files = SendFilesIn(st.m_strScpDir);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(SendDataSetFingerprint(files[0].toStdString()), SendDataSetFingerprint(image));
}

TEST_F(SendTls, IntoOrthancWithDicomTls)
{
    SendStation st;
    const int dicom = FreePort(), http = FreePort();
    const QString tls = QString(R"(
  "DicomTlsEnabled" : true,
  "DicomTlsCertificate" : "%1",
  "DicomTlsPrivateKey" : "%2",
  "DicomTlsTrustedCertificates" : "%3",
  "DicomTlsRemoteCertificateRequired" : true,)")
                            .arg(Cert("client.pem"), Cert("client.key"), Cert("ca.pem"));
    auto orthanc = StartOrthanc(QString::fromStdString(st.Path("orthanc")), dicom, http, "ZUDERAZOZARIRU", tls);
    ASSERT_TRUE(orthanc->IsReady()) << orthanc->Output().toStdString();
    GiveCertificate(st);
    st.Start("[DSEND_1]\nServerAE=ORTHANC\nServerIP=127.0.0.1\nServerPort=" + std::to_string(dicom) + "\nTLS=1\n");
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(320, 200, "1.2.826.0.1.3680043.2.1125.89.2"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; })) << st.Status() << orthanc->Output().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(OrthancGet(http, "/instances")).array().size(), 1);
}

// Each archive the station must not trust: every attempt fails with the reason in plain words in
// the status line and the event tree, is retried as any failure, and nothing arrives.
TEST_F(SendTls, ArchivesThatMayNotBeTrustedAreRefusedWithTheReason)
{
    const struct {
        const char* identity;  // nullptr: a plain storescp
        const char* reason;
    } cases[] = {
        {"otherhost", "TLS handshake failed: The host name did not match any of the valid hosts for this certificate"},
        {"rogue", "TLS handshake failed: The certificate is self-signed, and untrusted"},
        {nullptr, "TLS handshake failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity ? c.identity : "plain");
        SendStation st;
        const int port = FreePort();
        auto scp = StartArchive(st, port, c.identity);
        ASSERT_TRUE(scp->IsReady());
        SendImage(st, port);
        ASSERT_TRUE(st.WaitFor([&] { return st.TreeCount("TLS handshake failed") >= 2; }, 30000))
            << st.Status() << scp->Output().toStdString();
        EXPECT_EQ(st.Status().rfind(c.reason, 0), 0u) << st.Status();
        // The same words go with the failed job into the queue's record and the operator's view.
        const auto& reports = st.Reports();
        EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [&](const SendReport& r) {
            return r.kind == SendReport::Kind::Failed && r.strText.rfind(c.reason, 0) == 0;
        }));
        EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0);
        EXPECT_TRUE(SendFilesIn(st.m_strScpDir).isEmpty());
    }
}

}  // namespace
