// The station's sender to DICOMweb archives by STOW-RS: a private Orthanc with its DICOMweb
// plugin, and in front of it a gateway (stowgateway.py) that lets one bearer token through, can
// play a busy or refusing archive, and speaks HTTPS with certificates made by
// tests/reliability/certs.py. Orthanc's own HTTPS cannot stand in: Debian's Orthanc 1.10.1 with
// libcivetweb1 1.15 completes the handshake, then its web server thread calls a null function
// and the process dies (SIGSEGV) at the first request, whatever the SslCertificate file holds
// (key and certificate in one PEM in either order, EC or RSA, TLS 1.2 or 1.3). Everything on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>

#include "send/cdlgdstoragescu.h"
#include "send/sendqueue.h"
#include "certificatestest.h"
#include "sendstation.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"
#include "tests/support/sendpeers.h"

namespace {

constexpr const char* kPassword = "right-Pass_31";
constexpr const char* kToken = "tok-7f3a9c1e5b";

enum class Archive { Orthanc, Gateway, GatewayTls, GatewayRogue, GatewayOtherHost, GatewayBusy, GatewayFail };

class SendStow : public CertificatesTest {
protected:
    // Orthanc with DICOMweb at /dicom-web; with a user (Basic) unless open.
    std::unique_ptr<ProcessRunner> StartOrthancWeb(SendStation& st, int http, bool open)
    {
        QString extra = R"(
  "Plugins" : [ "/usr/share/orthanc/plugins/libOrthancDicomWeb.so" ],
  "DicomWeb" : { "Enable" : true, "Root" : "/dicom-web/" },)";
        if (!open)
            extra += QString(R"(
  "AuthenticationEnabled" : true,
  "RegisteredUsers" : { "alice" : "%1" },)").arg(kPassword);
        return StartOrthanc(QString::fromStdString(st.Path("orthanc")), FreePort(), http, "ZUDERAZOZARIRU", extra);
    }

    // identity: the certificate of its HTTPS, plain HTTP without.
    std::unique_ptr<ProcessRunner> StartGateway(SendStation& st, int port, int upstream, const QString& mode,
                                                const std::string& uid, const char* identity)
    {
        QStringList args{QStringLiteral(PLAVEX_SOURCE_TREE "/tests/interop/send/stowgateway.py"), "--port",
                         QString::number(port), "--upstream", QString("http://127.0.0.1:%1").arg(upstream),
                         "--token", kToken, "--capture", QString::fromStdString(st.Path("posted")),
                         "--mode", mode, "--uid", QString::fromStdString(uid)};
        if (identity)
            args << "--cert" << Cert(QString(identity) + ".pem") << "--key" << Cert(QString(identity) + ".key");
        auto gateway = std::make_unique<ProcessRunner>("python3", args);
        gateway->SetStopGrace(0);
        gateway->WaitForPort(port);
        return gateway;
    }

    static std::string Destination(const std::string& url, const char* auth, const std::string& secretFile)
    {
        std::string text = "[DSEND_1]\nType=STOW-RS\nServerAE=ORTHANC\nURL=" + url + "\nAuth=" + auth + "\n";
        if (std::string(auth) == "basic")
            text += "User=alice\nPasswordFile=" + secretFile + "\n";
        else if (std::string(auth) == "bearer")
            text += "TokenFile=" + secretFile + "\n";
        return text;
    }

    static void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    static QByteArray ReadAll(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // No secret in anything the station shows or keeps.
    static void ExpectNoSecret(SendStation& st)
    {
        std::vector<std::string> seen = st.Tree();
        seen.push_back(st.Status());
        seen.push_back(st.Log());
        for (const SendReport& r : st.Reports())
            seen.push_back(r.strText);
        SendQueue queue;
        ASSERT_TRUE(queue.Open(SendQueuePath(st.Settings())));
        for (const SendOutcome& o : queue.LastOutcomes(100))
            seen.push_back(o.strText);
        for (const std::string& s : seen)
            for (const char* secret : {kPassword, kToken})
                EXPECT_EQ(s.find(secret), std::string::npos) << s;
    }

    static bool Failed(const SendStation& st, const std::string& text)
    {
        const auto& r = st.Reports();
        return std::any_of(r.begin(), r.end(), [&](const SendReport& x) {
            return x.kind == SendReport::Kind::Failed && x.strText.find(text) != std::string::npos;
        });
    }
};

// The instances an Orthanc with a user holds, over REST.
int InstanceCount(int http)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/instances").arg(http)));
    request.setRawHeader("Authorization", "Basic " + (QByteArray("alice:") + kPassword).toBase64());
    QNetworkReply* reply = nam.get(request);
    NetWaitUntil([reply] { return reply->isFinished(); }, 10000);
    const int count = static_cast<int>(QJsonDocument::fromJson(reply->readAll()).array().size());
    delete reply;
    return count;
}

// The part of a captured multipart/related body ("<Content-Type>\n<body>"), "" when it is not one.
QByteArray OnlyPart(const QByteArray& captured)
{
    const int eol = captured.indexOf('\n');
    const QByteArray type = captured.left(eol), body = captured.mid(eol + 1);
    const int at = type.indexOf("boundary=");
    if (eol < 0 || at < 0 || !type.startsWith("multipart/related; type=\"application/dicom\""))
        return {};
    const QByteArray boundary = "--" + type.mid(at + 9);
    const int head = body.indexOf("\r\n\r\n");
    const QByteArray close = "\r\n" + boundary + "--";
    if (!body.startsWith(boundary + "\r\n") || head < 0 || !body.contains(close))
        return {};
    return body.mid(head + 4, body.lastIndexOf(close) - head - 4);
}

// Every outcome: where the image goes, the start-up check's words, a failed attempt's words.
TEST_F(SendStow, OutcomesByArchiveAndCredentials)
{
    const struct {
        const char* name;
        Archive archive;
        const char* auth;
        const char* secret;
        const char* startup;  // what the status line says after the start-up check
        const char* failure;  // a failed attempt says this ("" when none is expected)
        bool stored;
    } cases[] = {
        {"basic over HTTP", Archive::Orthanc, "basic", kPassword, "DICOMweb archive ORTHANC is running (HTTP 200", "", true},
        {"bearer accepted", Archive::Gateway, "bearer", kToken, "DICOMweb archive ORTHANC is running", "", true},
        {"bearer refused", Archive::Gateway, "bearer", "an-old-token", "ORTHANC refused the credentials (401)",
         "ORTHANC refused the credentials (401)", false},
        {"bearer over HTTPS", Archive::GatewayTls, "bearer", kToken, "DICOMweb archive ORTHANC is running", "", true},
        {"HTTPS certificate of another CA", Archive::GatewayRogue, "bearer", kToken,
         "ORTHANC's certificate is not trusted: The certificate is self-signed, and untrusted",
         "ORTHANC's certificate is not trusted: The certificate is self-signed, and untrusted", false},
        {"HTTPS certificate for another host", Archive::GatewayOtherHost, "bearer", kToken,
         "ORTHANC's certificate is not trusted: The host name did not match",
         "ORTHANC's certificate is not trusted: The host name did not match", false},
        {"503 with Retry-After, then stored", Archive::GatewayBusy, "bearer", kToken, "DICOMweb archive ORTHANC is running",
         "ORTHANC cannot take it now (HTTP 503", true},
        {"200 listing the image as failed", Archive::GatewayFail, "bearer", kToken, "DICOMweb archive ORTHANC is running",
         "Failure Reason 0xA700", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendStation st;
        st.Settings().tls.strCACertificates = Cert("ca.pem").toStdString();
        const std::string uid = "1.2.826.0.1.3680043.2.1125.90." + std::to_string(&c - cases + 1);
        const int http = FreePort(), front = FreePort();
        const bool gateway = c.archive != Archive::Orthanc;
        const char* identity = c.archive == Archive::GatewayTls         ? "client"
                               : c.archive == Archive::GatewayRogue     ? "rogue"
                               : c.archive == Archive::GatewayOtherHost ? "otherhost"
                                                                        : nullptr;
        auto orthanc = StartOrthancWeb(st, http, gateway);
        ASSERT_TRUE(orthanc->IsReady()) << orthanc->Output().toStdString();
        std::unique_ptr<ProcessRunner> gatewayProcess;
        std::string url = "http://127.0.0.1:" + std::to_string(http) + "/dicom-web/";
        if (gateway) {
            const QString mode = c.archive == Archive::GatewayBusy ? "busy" : c.archive == Archive::GatewayFail ? "fail" : "forward";
            gatewayProcess = StartGateway(st, front, http, mode, uid, identity);
            ASSERT_TRUE(gatewayProcess->IsReady()) << gatewayProcess->Output().toStdString();
            url = std::string(identity ? "https" : "http") + "://127.0.0.1:" + std::to_string(front) + "/dicom-web";
        }
        WriteFile(st.Path("secret"), std::string(c.secret) + "\n");
        st.Start(Destination(url, c.auth, st.Path("secret")));
        ASSERT_TRUE(st.WaitFor([&] { return st.Status().rfind(c.startup, 0) == 0; }, 10000)) << st.Status();

        const std::string image = st.Path("SPINE01.dcm");
        WriteTestImage(image, SendStitchedImage(640, 320, uid));
        st.Send(image);
        if (*c.failure) {
            EXPECT_TRUE(st.WaitFor([&] { return Failed(st, c.failure); })) << st.Status();
        }
        if (c.stored) {
            ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; })) << st.Status();
            EXPECT_NE(st.Log().find("=" + image), std::string::npos);
        } else {
            EXPECT_FALSE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) > 0; }, 1500));
            const auto& r = st.Reports();
            EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const SendReport& x) { return x.nRetryMs > 0; }))
                << "a failed attempt is retried on the schedule";
        }
        if (c.archive == Archive::GatewayBusy) {
            const auto& r = st.Reports();
            EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const SendReport& x) {
                return x.kind == SendReport::Kind::Failed && x.nRetryMs == 2000;
            })) << "Retry-After 2 outweighs the schedule's first second";
        }
        if (c.archive == Archive::GatewayFail) {
            const auto& r = st.Reports();
            EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const SendReport& x) { return x.nStatus == 0xA700; }));
        }
        if (c.archive == Archive::Gateway && c.stored) {
            EXPECT_EQ(OnlyPart(ReadAll(st.Path("posted"))), ReadAll(image)) << "the image inside equals the saved file";
        }
        if (c.archive == Archive::Orthanc) {
            EXPECT_EQ(InstanceCount(http), 1);
        }
        ExpectNoSecret(st);
    }
}

// A password file fixed while the job waits: the next retry uses it, with no new Save.
TEST_F(SendStow, WrongPasswordThenRightAfterTheFileIsFixed)
{
    SendStation st;
    const int http = FreePort();
    auto orthanc = StartOrthancWeb(st, http, false);
    ASSERT_TRUE(orthanc->IsReady()) << orthanc->Output().toStdString();
    const std::string secret = st.Path("password");
    WriteFile(secret, "yesterdays-password\n");
    st.Start(Destination("http://127.0.0.1:" + std::to_string(http) + "/dicom-web", "basic", secret));
    EXPECT_EQ(st.Status(), "ORTHANC refused the credentials (401)");
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(400, 200, "1.2.826.0.1.3680043.2.1125.90.20"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return Failed(st, "ORTHANC refused the credentials (401)"); }));
    EXPECT_EQ(InstanceCount(http), 0);
    WriteFile(secret, std::string(kPassword) + "\n");
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }, 30000)) << st.Status();
    EXPECT_EQ(InstanceCount(http), 1);
    ExpectNoSecret(st);
}

// A DICOMweb archive that takes the connection and never answers: its attempts end after its
// Timeout, the DIMSE archive beside it gets the image meanwhile, and stopping the station does
// not wait for the silent one.
TEST_F(SendStow, ASilentArchiveHoldsUpNoOtherAndStoppingDoesNotWaitForIt)
{
    SendStation st;
    QTcpServer silent;  // the kernel completes its connections; nobody reads them
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const int port = FreePort();
    const QString scpDir = QString::fromStdString(st.Path("scp"));
    auto scp = StartStorescp(port, scpDir);
    ASSERT_TRUE(scp->IsReady());
    st.Start("[DSEND_1]\nType=STOW-RS\nServerAE=SILENT\nURL=http://127.0.0.1:" + std::to_string(silent.serverPort()) +
                 "/dicom-web\nTimeout=1500\n[DSEND_2]\nServerAE=STORESCP\nServerIP=127.0.0.1\nServerPort=" +
                 std::to_string(port) + "\n",
             "Cnt=2\n");
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(400, 200, "1.2.826.0.1.3680043.2.1125.90.30"));
    st.Send(image);
    EXPECT_TRUE(st.WaitFor([&] { return SendFilesIn(scpDir).size() == 1; }));
    EXPECT_TRUE(st.WaitFor([&] { return Failed(st, "SILENT did not answer within 1500 ms"); })) << st.Status();
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0) << "done only once every archive has it";
    // Stopped while an attempt is out, or waits for its retry.
    QElapsedTimer t;
    t.start();
    st.Stop();
    EXPECT_LT(t.elapsed(), 3000) << "the send thread did not end: it waited for the silent archive";
}

}  // namespace
