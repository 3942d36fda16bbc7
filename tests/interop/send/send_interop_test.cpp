// The station's sender against real archives (DCMTK storescp, a private Orthanc) and against
// archives that misbehave on purpose. Everything on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "send/cdlgdstoragescu.h"
#include "sendstation.h"
#include "scriptedarchive.h"
#include "tests/support/sendpeers.h"
#include "tests/support/netport.h"

namespace {

std::string Dest(int n, const std::string& ae, int port)
{
    return "[DSEND_" + std::to_string(n) + "]\nServerAE=" + ae + "\nServerIP=127.0.0.1\nServerPort=" +
           std::to_string(port) + "\nLocalAE=ZUDERAZOZARIRU\n";
}

bool Contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The one image an Orthanc holds, fetched back over REST into path.
bool FetchOnlyInstance(int httpPort, const std::string& path)
{
    const QJsonArray ids = QJsonDocument::fromJson(OrthancGet(httpPort, "/instances")).array();
    if (ids.size() != 1)
        return false;
    const QByteArray body = OrthancGet(httpPort, "/instances/" + ids[0].toString() + "/file");
    QFile f(QString::fromStdString(path));
    return !body.isEmpty() && f.open(QIODevice::WriteOnly) && f.write(body) == body.size();
}

int OrthancInstanceCount(int httpPort)
{
    return static_cast<int>(QJsonDocument::fromJson(OrthancGet(httpPort, "/instances")).array().size());
}

} // namespace

TEST(SendInterop, IntoStorescpIntact)
{
    SendStation st;
    auto scp = st.StartWithStorescp();
    ASSERT_TRUE(scp->IsReady());
    const QString out = st.m_strScpDir;
    EXPECT_EQ(st.Status(), "DICOM Storage SCP is running");
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0) << "the verification reports no delivery";

    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(700, 250, "1.2.826.0.1.3680043.2.1125.88.1"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
    const QStringList files = SendFilesIn(out);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(SendDataSetFingerprint(files[0].toStdString()), SendDataSetFingerprint(image));
    EXPECT_NE(st.Log().find("[Send]\n"), std::string::npos);
    EXPECT_NE(st.Log().find("=" + image), std::string::npos);
    EXPECT_TRUE(Contains(st.Tree(), "Receive C-Store Response: Success"));
    EXPECT_EQ(st.Count(SEND_STATUS_FAILED), 0);
}

TEST(SendInterop, IntoOrthancIntact)
{
    SendStation st;
    const int dicom = FreePort(), http = FreePort();
    auto orthanc = StartOrthanc(QString::fromStdString(st.Path("orthanc")), dicom, http);
    ASSERT_TRUE(orthanc->IsReady()) << orthanc->Output().toStdString();
    st.Start(Dest(1, "ORTHANC", dicom));
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(640, 320, "1.2.826.0.1.3680043.2.1125.88.2"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
    const std::string back = st.Path("back.dcm");
    ASSERT_TRUE(FetchOnlyInstance(http, back));
    EXPECT_EQ(SendDataSetFingerprint(back), SendDataSetFingerprint(image));
}

TEST(SendInterop, ThreeArchivesEachOnceThenOneDone)
{
    SendStation st;
    const int a = FreePort(), dicom = FreePort(), http = FreePort(), b = FreePort();
    auto scpA = StartStorescp(a, QString::fromStdString(st.Path("a")));
    auto orthanc = StartOrthanc(QString::fromStdString(st.Path("orthanc")), dicom, http);
    auto scpB = StartStorescp(b, QString::fromStdString(st.Path("b")));
    ASSERT_TRUE(scpA->IsReady() && orthanc->IsReady() && scpB->IsReady());
    st.Start(Dest(1, "FIRST", a) + Dest(2, "ORTHANC", dicom) + Dest(3, "THIRD", b), "Cnt=3\n");
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(400, 200, "1.2.826.0.1.3680043.2.1125.88.3"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
    st.WaitFor([] { return false; }, 1500);  // nothing further may follow
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 1);
    EXPECT_EQ(st.TreeCount("Receive C-Store Response"), 3);
    EXPECT_EQ(SendFilesIn(QString::fromStdString(st.Path("a"))).size(), 1);
    EXPECT_EQ(OrthancInstanceCount(http), 1);
    EXPECT_EQ(SendFilesIn(QString::fromStdString(st.Path("b"))).size(), 1);
    for (const char* ae : {"FIRST", "ORTHANC", "THIRD"})
        EXPECT_EQ(st.TreeCount(std::string("Connection Accepted From IP[127.0.0.1],AE Title[") + ae + "]"),
                  ae == std::string("FIRST") ? 2 : 1)
            << ae << ": one association each (the first also had the start-up verification)";
}

TEST(SendInterop, ASilentFirstArchiveDoesNotHoldUpTheSecond)
{
    // Accepts the connection and never says a word; its time-outs are long on purpose.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    SendStation st;
    const int port = FreePort();
    const QString out = QString::fromStdString(st.Path("second"));
    auto scp = StartStorescp(port, out);
    ASSERT_TRUE(scp->IsReady());
    st.Start(Dest(1, "SILENT", silent.serverPort()) + Dest(2, "SECOND", port),
             "Cnt=2\nAssociateTimeout=60000\n");
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(300, 200, "1.2.826.0.1.3680043.2.1125.88.9"));
    st.Send(image);
    // The second archive has it while the first still keeps the station waiting for its answer.
    ASSERT_TRUE(st.WaitFor([&] { return st.Log().find("=" + image) != std::string::npos; }, 20000));
    EXPECT_EQ(SendFilesIn(out).size(), 1);
    EXPECT_EQ(st.TreeCount("No ASSOCIATE-RSP From DICOM SCP[SILENT]"), 0);
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0) << "not every archive has it";
}

TEST(SendInterop, QueuedImagesResumeAfterARestart)
{
    const int port = FreePort();
    std::unique_ptr<SendStation> before = std::make_unique<SendStation>();
    before->Start(Dest(1, "LATE", port));
    const std::string image = before->Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(100, 100, "1.2.826.0.1.3680043.2.1125.88.10"));
    before->Send(image);
    ASSERT_TRUE(before->WaitFor([&] { return before->TreeCount("Try to Connect") >= 2; }, 8000));
    before->Stop();  // the station is closed with the archive still down

    const QString out = QString::fromStdString(before->Path("scp"));
    auto scp = StartStorescp(port, out);
    ASSERT_TRUE(scp->IsReady());
    SendStation after(&before->Folder());
    after.Start(Dest(1, "LATE", port));
    ASSERT_TRUE(after.WaitFor([&] { return after.Count(SEND_STATUS_DONE) == 1; })) << "no new request needed";
    ASSERT_EQ(SendFilesIn(out).size(), 1);
    EXPECT_EQ(SendDataSetFingerprint(SendFilesIn(out)[0].toStdString()), SendDataSetFingerprint(image));
    ASSERT_FALSE(after.Reports().empty());
    EXPECT_EQ(after.Reports().front().kind, SendReport::Kind::Waiting);
    EXPECT_EQ(after.Reports().front().strAE, "LATE");
    EXPECT_EQ(after.Reports().front().nPending, 1);
}

TEST(SendInterop, RefusedUntilTheArchiveComesUpThenArrivesOnce)
{
    SendStation st;
    const int port = FreePort();
    st.Start(Dest(1, "LATE", port));
    EXPECT_EQ(st.Status(), "Connection Failed");
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(100, 100, "1.2.826.0.1.3680043.2.1125.88.4"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return st.TreeCount("Try to Connect") >= 3; }, 8000)) << "retried after 1 s, 2 s";
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0);
    const QString out = QString::fromStdString(st.Path("scp"));
    auto scp = StartStorescp(port, out);
    ASSERT_TRUE(scp->IsReady());
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
    st.WaitFor([] { return false; }, 1500);
    EXPECT_EQ(SendFilesIn(out).size(), 1);
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 1);
}

TEST(SendInterop, SilentArchivesTimeOut)
{
    // One that accepts TCP and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // One whose accept queue is full, so the connection itself never completes.
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(full, 0), 0);
    ::getsockname(full, reinterpret_cast<sockaddr*>(&addr), &len);
    const int fullPort = ntohs(addr.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 8; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(fullPort));
        const bool connected = s->waitForConnected(300);
        fillers.push_back(std::move(s));
        if (!connected)
            break;
    }

    struct Case {
        int port;
        const char* ae;
        std::string text;
    };
    const Case cases[] = {
        {silent.serverPort(), "SILENT", "No ASSOCIATE-RSP From DICOM SCP[SILENT]. Connection Closed."},
        {fullPort, "FULL", "No Accept Reponse From DICOM SCP[FULL]. Connection Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ae);
        SendStation st;
        st.Start(Dest(1, c.ae, c.port), "ConnectTimeout=1000\nAssociateTimeout=1500\n");
        const std::string image = st.Path("SPINE01.dcm");
        WriteTestImage(image, SendStitchedImage(64, 64, "1.2.826.0.1.3680043.2.1125.88.5"));
        st.Send(image);
        EXPECT_TRUE(st.WaitFor([&] { return st.Status() == c.text; }, 6000)) << st.Status();
        // The failure report reaches the main window after the status line has changed.
        EXPECT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_FAILED) >= 1; }, 6000));
        EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0);
        EXPECT_EQ(st.Log(), "") << "a time-out is not an outcome of the file";
    }
    ::close(full);
}

TEST(SendInterop, RejectedAssociationExplainsItself)
{
    SendStation st;
    auto scp = st.StartWithStorescp({"--refuse"});
    ASSERT_TRUE(scp->IsReady());
    ASSERT_TRUE(st.WaitFor([&] { return st.TreeCount("Receive Associate Reject") >= 1; }, 5000));
    EXPECT_EQ(st.TreeChildren("Receive Associate Reject: 1"),
              (std::vector<std::string>{"Result: Rejected permanent", "Source: Upper Layer service-user",
                                        "Reason: No reason given"}));
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0);
}

TEST(SendInterop, WarningsThatStillMeanStoredCountAsSent)
{
    for (uint16_t status : {0xB000, 0xB006, 0xB007}) {
        SCOPED_TRACE(status);
        SendStation st;
        ScriptedArchive archive;
        archive.m_arrStoreStatus = {status};
        const int port = FreePort();
        ASSERT_TRUE(archive.Start(port));
        st.Start(Dest(1, "SCRIPTED", port));
        const std::string image = st.Path("SPINE01.dcm");
        WriteTestImage(image, SendStitchedImage(64, 64, "1.2.826.0.1.3680043.2.1125.88.11"));
        st.Send(image);
        ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
        EXPECT_EQ(archive.m_nStores, 1);
        EXPECT_NE(st.Log().find("[Send]"), std::string::npos);
    }
}

TEST(SendInterop, FailureStatusIsRetriedAndTheSetKept)
{
    SendStation st;
    ScriptedArchive archive;
    archive.m_arrStoreStatus = {0xA700};
    const int port = FreePort();
    ASSERT_TRUE(archive.Start(port));
    st.Start(Dest(1, "SCRIPTED", port));
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(200, 100, "1.2.826.0.1.3680043.2.1125.88.6"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return archive.m_nStores >= 1 && st.Count(SEND_STATUS_FAILED) >= 1; }));
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0) << "the archive has not taken it";
    EXPECT_NE(st.Log().find("[SendFail]"), std::string::npos);
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
    EXPECT_EQ(archive.m_nStores, 2);
    EXPECT_NE(st.Log().find("[Send]"), std::string::npos);
    EXPECT_TRUE(Contains(st.Tree(), "Receive C-Store Response: 42752"));
}

TEST(SendInterop, AbortMidTransferThenArrivesOnce)
{
    SendStation st;
    const int port = FreePort();
    auto aborting = StartStorescp(port, QString::fromStdString(st.Path("first")), {"--abort-during"});
    ASSERT_TRUE(aborting->IsReady());
    st.Start(Dest(1, "ABORTING", port));
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(800, 400, "1.2.826.0.1.3680043.2.1125.88.7"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return st.TreeCount("Receive Associate Abort") + st.TreeCount("Connection Closed") >= 1; }));
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0);
    aborting->Stop();
    const QString out = QString::fromStdString(st.Path("second"));
    auto scp = StartStorescp(port, out);
    ASSERT_TRUE(scp->IsReady());
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
    const QStringList files = SendFilesIn(out);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(SendDataSetFingerprint(files[0].toStdString()), SendDataSetFingerprint(image));
}

TEST(SendInterop, FilesThatCannotBeSentAreRecordedAsFailed)
{
    SendStation st;
    auto scp = st.StartWithStorescp();
    ASSERT_TRUE(scp->IsReady());
    const QString out = st.m_strScpDir;
    const std::string noUid = st.Path("nouid.dcm");
    TestImage withoutUid = SendStitchedImage(32, 32, "");
    withoutUid.bSOPInstanceUID = false;
    WriteTestImage(noUid, withoutUid);
    for (const std::string& path : {st.Path("missing.dcm"), noUid}) {
        SCOPED_TRACE(path);
        st.Send(path);
        EXPECT_TRUE(st.WaitFor([&] { return st.Log().find("=" + path + "\n") != std::string::npos; }, 8000));
    }
    EXPECT_NE(st.Log().find("[SendFail]"), std::string::npos);
    EXPECT_EQ(st.Log().find("[Send]"), std::string::npos);
    EXPECT_EQ(SendFilesIn(out).size(), 0);
    EXPECT_EQ(st.Count(SEND_STATUS_DONE), 0);
}

// The report on the association of the request: a failure is named and the image sent again,
// then committed, and only then is the image done with.
TEST(SendInterop, CommitmentReportedOnTheSameAssociation)
{
    SendStation st;
    ScriptedArchive archive;
    archive.m_arrCommitFailures = {0x0112};
    const int port = FreePort();
    ASSERT_TRUE(archive.Start(port));
    st.Start(Dest(1, "SCRIPTED", port) + "StorageCommitment=1\n");
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(64, 64, "1.2.826.0.1.3680043.2.1125.88.9"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return st.Count(SEND_STATUS_DONE) == 1; }));
    EXPECT_EQ(archive.m_nStores, 2);
    EXPECT_EQ(archive.m_nCommitRequests, 2);
    std::vector<std::string> texts;
    for (const SendReport& r : st.Reports())
        if (r.kind == SendReport::Kind::Committed || r.kind == SendReport::Kind::NotCommitted)
            texts.push_back(r.strText);
    EXPECT_EQ(texts, (std::vector<std::string>{"SCRIPTED did not commit it: 0x0112 no such object instance",
                                               "Committed by SCRIPTED"}));
    EXPECT_NE(st.Log().find("[SendCommitted]"), std::string::npos) << st.Log();
}

TEST(SendInterop, CommitmentReportIsAnsweredWithSuccess)
{
    SendStation st;
    ScriptedArchive archive;
    archive.m_bReportFirst = true;
    const int port = FreePort();
    ASSERT_TRUE(archive.Start(port));
    st.Start(Dest(1, "SCRIPTED", port));
    const std::string image = st.Path("SPINE01.dcm");
    WriteTestImage(image, SendStitchedImage(64, 64, "1.2.826.0.1.3680043.2.1125.88.8"));
    st.Send(image);
    ASSERT_TRUE(st.WaitFor([&] { return archive.m_nReportStatus != -1 && st.Count(SEND_STATUS_DONE) == 1; }));
    EXPECT_EQ(archive.m_nReportStatus, 0);
    const std::vector<std::string> tree = st.Tree();
    EXPECT_TRUE(Contains(tree, "Receive N-EVENT-REPORT"));
    EXPECT_TRUE(Contains(tree, "You do Select the wrong Presentation Context ID for Storage Commitment PUSH SOP Class"));
    EXPECT_TRUE(Contains(tree, "You do Select the wrong Storage Commitment PUSH SOP Class UID"));
    EXPECT_TRUE(Contains(tree, "You do Select the wrong Storage Commitment PUSH SOP Instances UID"));
    EXPECT_TRUE(Contains(tree, "Send N-EVENT-REPORT Response: Success"));
}
