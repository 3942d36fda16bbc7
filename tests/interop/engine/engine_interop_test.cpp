// The engine against real peers: DCMTK's echoscu and storescu into an acceptor built on
// LDicomNet, and a requestor built on LDicomNet into DCMTK's storescp; then the same both ways
// with implementations that share no code with DCMTK (pixelmed, odil). Everything on 127.0.0.1.

#include "tests/support/testimage.h"
#include "tests/support/netnode.h"
#include "tests/support/netport.h"
#include "tests/support/netrequestor.h"
#include "tests/support/processrunner.h"

#include "toolkit/ldicomds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>

#include <map>

namespace {

// Compares, byte for byte, the data set bodies of the images sent with what a receiver holds
// afterwards. The fixture writes the images and, for inbound tests, starts an acceptor whose store
// callback fills two maps keyed by instance UID. Outbound tests run a storage server as a child
// process, send to it with NetStoreRequestor and read the files back from its folder. Inbound
// tests wait for the listener to count its connection as closed before they read the maps. A
// missing peer program skips a test instead of failing it.
const char* const kImplicit = "1.2.840.10008.1.2";
const char* const kExplicit = "1.2.840.10008.1.2.1";
// MakeFile takes this syntax as a request to write the image uncompressed first and compress it
// afterwards.
const char* const kJpegLossless = "1.2.840.10008.1.2.4.70";

// The dataset body of a file in the given syntax, for comparing what arrived with what left.
std::vector<unsigned char> BodyOf(LDicomDS& ds, const std::string& strSyntax)
{
    std::vector<unsigned char> out;
    // A failed write marks the test as failed but does not end it, as the function still has to
    // return a value.
    EXPECT_EQ(ds.WriteDataSet(out, strSyntax), 0);
    return out;
}

// Encodes the file's data set anew in the syntax asked for, so files written by different programs
// compare equal when their data sets do, whatever their file headers hold.
std::vector<unsigned char> BodyOfFile(const std::string& strPath, const std::string& strSyntax)
{
    LDicomDS ds;
    EXPECT_EQ(ds.LoadDS(strPath), 0) << strPath;
    return BodyOf(ds, strSyntax);
}

std::string InstanceOf(const std::string& strPath)
{
    LDicomDS ds;
    if (ds.LoadDS(strPath) != 0)
        return {};
    DicomElement* e = ds.FindFirstElement(nullptr, 0x00080018);
    return e ? ds.GetStringValue(e) : std::string();
}

class EngineInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lookup of storescu stands for the whole toolkit. The skip also covers the tests with
        // the independent peers, because their fixture runs this SetUp first.
        if (QStandardPaths::findExecutable("storescu").isEmpty())
            GTEST_SKIP() << "DCMTK tools not installed";
        ASSERT_TRUE(m_dir.isValid());
        m_strDir = m_dir.path().toStdString();
    }

    // A fixture file, made natively and compressed when asked.
    std::string MakeFile(const std::string& strName, const std::string& strSyntax, unsigned nSeed, int nRows = 64,
                         int nColumns = 48)
    {
        TestImage f;
        f.nRows = nRows;
        f.nColumns = nColumns;
        f.nSeed = nSeed;
        // A compressed image starts out in Explicit VR Little Endian, and the compressed copy goes
        // beside it: in0.dcm gives in0.dcm.jpl, and that second path is returned.
        f.strTransferSyntax = strSyntax == kJpegLossless ? kExplicit : strSyntax;
        const std::string strPath = m_strDir + "/" + strName;
        EXPECT_FALSE(WriteTestImage(strPath, f).empty());
        if (strSyntax == kJpegLossless) {
            const std::string strOut = strPath + ".jpl";
            EXPECT_TRUE(CompressTestImage(strPath, strOut, "jpeg-lossless"));
            return strOut;
        }
        return strPath;
    }

    // Starts an acceptor on a free port that keeps what it stores, by instance UID, in the
    // transfer syntax the association accepted.
    void StartAcceptor()
    {
        m_nPort = FreePort();
        ASSERT_NE(m_nPort, 0);
        // Keeps encoded bytes and not the pointer, so the later comparison needs nothing from the
        // data set once the callback has returned. A second object with the same UID would replace
        // the first, which is why a test with several files also counts the store requests.
        m_listener.m_onStore = [this](const std::string& strInstance, LDicomDS* pDS) {
            m_stored[strInstance] = BodyOf(*pDS, pDS->GetTransferSyntax());
            m_storedSyntax[strInstance] = pDS->GetTransferSyntax();
        };
        ASSERT_EQ(m_listener.Listen("127.0.0.1", uint32_t(m_nPort), 5), 0);
    }

    // Valid only after StartAcceptor has set the port. The called title, host and port come after
    // a tool's options and before its file names.
    QStringList Peer() const { return {"-aec", "PLAVEX", "127.0.0.1", QString::number(m_nPort)}; }

    QTemporaryDir m_dir;
    std::string m_strDir;
    int m_nPort = 0;
    NetNode m_listener;
    std::map<std::string, std::vector<unsigned char>> m_stored;
    // The syntax each body was encoded in; a test has to encode the sent file the same way before
    // comparing.
    std::map<std::string, std::string> m_storedSyntax;
};

TEST_F(EngineInterop, EchoscuIsAnswered)
{
    StartAcceptor();
    QString strOutput;
    EXPECT_EQ(RunProcess("echoscu", Peer(), &strOutput), 0) << strOutput.toStdString();
    NetNode::Log& log = m_listener.GetLog();
    // The tool can exit before the listener has handled the end of the connection, so the log is
    // examined only after the close has been counted.
    ASSERT_TRUE(NetWaitUntil([&] { return log.nClosed == 1; }, 5000)) << log.Joined();
    EXPECT_TRUE(log.Has("associate-rq")) << log.Joined();
    EXPECT_TRUE(log.Has("echo-rq"));
    EXPECT_TRUE(log.Has("release-rq"));
    EXPECT_EQ(log.nLivePeers, 0) << "the listener deletes its peer once the connection ended";
}

// One storescu run. The name becomes part of the test's name, so it may hold only letters, digits
// and underscores.
struct StoreCase {
    const char* pszName;
    std::vector<const char*> syntaxes; // one file per entry
    QStringList options;
};

class EngineStorescu : public EngineInterop, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(EngineStorescu, FilesArriveUnchanged)
{
    const StoreCase& c = GetParam();
    StartAcceptor();
    std::vector<std::string> files;
    // The seeds 1, 2, 3 give the files of one run different images, so a mix-up between instances
    // would show in the comparison.
    for (size_t i = 0; i < c.syntaxes.size(); ++i)
        files.push_back(MakeFile("in" + std::to_string(i) + ".dcm", c.syntaxes[i], unsigned(i + 1), 200, 150));
    QStringList args = c.options;
    args += Peer();
    for (const std::string& f : files)
        args << QString::fromStdString(f);
    QString strOutput;
    EXPECT_EQ(RunProcess("storescu", args, &strOutput, 60000), 0) << strOutput.toStdString();
    ASSERT_TRUE(NetWaitUntil([&] { return m_listener.GetLog().nClosed == 1; }, 5000)) << m_listener.GetLog().Joined();
    EXPECT_EQ(m_listener.GetLog().Count("store-rq"), int(files.size())) << m_listener.GetLog().Joined();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string strInstance = InstanceOf(files[i]);
        // Checked ahead of the lookups below, because operator[] on a missing key would quietly
        // add an empty entry.
        ASSERT_EQ(m_stored.count(strInstance), 1u) << files[i];
        EXPECT_EQ(m_storedSyntax[strInstance], c.syntaxes[i]);
        EXPECT_TRUE(m_stored[strInstance] == BodyOfFile(files[i], c.syntaxes[i])) << files[i];
    }
}

// The options have to agree with the syntaxes of their row. With -xi storescu offers Implicit VR
// Little Endian alone, so the acceptor has nothing else to choose; with -xs it offers lossless
// JPEG, which it needs to send the compressed file as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngineStorescu,
    ::testing::Values(StoreCase{"one_file", {kExplicit}, {}},
                      StoreCase{"three_files", {kExplicit, kExplicit, kExplicit}, {}},
                      StoreCase{"small_pdus", {kExplicit, kExplicit}, {"--max-pdu", "4096"}},
                      StoreCase{"implicit", {kImplicit}, {"-xi"}},
                      StoreCase{"jpeg_lossless", {kJpegLossless}, {"-xs"}}),
    [](const ::testing::TestParamInfo<StoreCase>& i) { return std::string(i.param.pszName); });

TEST_F(EngineInterop, RequestorStoresIntoStorescp)
{
    const int nPort = FreePort();
    const QString strOut = QString::fromStdString(m_strDir + "/out");
    // storescp does not create its output folder, so the folder has to exist before the process
    // starts.
    QDir().mkpath(strOut);
    ProcessRunner scp("storescp", {"-od", strOut, "-aet", "STORESCP", QString::number(nPort)});
    // The requestor below makes a single attempt, so the server has to be listening before Start.
    ASSERT_TRUE(scp.WaitForPort(nPort, 10000));

    NetStoreRequestor req;
    req.m_bEcho = true;
    for (unsigned i = 0; i < 2; ++i)
        req.m_files.push_back(MakeFile("out" + std::to_string(i) + ".dcm", kExplicit, 10 + i, 300, 200));
    ASSERT_EQ(req.Start(nPort), 0);
    ASSERT_TRUE(NetWaitUntil([&] { return req.m_bDone; }, 30000)) << req.GetLog().Joined();
    EXPECT_FALSE(req.m_bFailed) << req.GetLog().Joined();
    // One status for the echo and one for each of the two files; zero is success.
    EXPECT_EQ(req.m_statuses, (std::vector<uint16_t>{0, 0, 0}));
    // The server is stopped before its folder is read, so that no file is still being written.
    scp.Stop();

    for (const std::string& f : req.m_files) {
        // storescp names a file by a modality prefix and the instance UID, so a CR image with UID
        // 1.2.3 becomes CR.1.2.3.
        const std::string strStored = strOut.toStdString() + "/CR." + InstanceOf(f);
        EXPECT_TRUE(BodyOfFile(strStored, kExplicit) == BodyOfFile(f, kExplicit)) << strStored;
    }
}

// Independent peers: the command that runs each as a storage SCU sending one file to the port, or
// as a storage SCP on the port storing into a folder, and the name the SCP gives a stored file.
const char* const kPixelmedJar = "/usr/share/java/pixelmed.jar";

struct IndependentPeer {
    const char* pszName;
    QString strProgram;
    // Plain function pointers, so the lambdas in the table can capture nothing and must get the
    // port and the path as arguments.
    QStringList (*scu)(int nPort, const QString& strFile);
    QStringList (*scp)(int nPort, const QString& strFolder);
    QString (*storedName)(const std::string& strInstance);
    // The SCP serves one association at a time: a readiness probe would take its turn.
    bool bOneAtATime;
};

// Evaluated while the tests are being registered, before one of them runs. It therefore only
// describes the peers and leaves the search for them to Installed.
std::vector<IndependentPeer> IndependentPeers()
{
    return {
        {"pixelmed", "java",
         [](int nPort, const QString& strFile) {
             return QStringList{"-cp", kPixelmedJar, "com.pixelmed.network.StorageSOPClassSCU", "127.0.0.1",
                                QString::number(nPort), "PLAVEX", "PIXELMED", strFile};
         },
         [](int nPort, const QString& strFolder) {
             return QStringList{"-cp", kPixelmedJar, "com.pixelmed.network.StorageSOPClassSCPDispatcher",
                                QString::number(nPort), "STORESCP", strFolder};
         },
         [](const std::string& strInstance) { return QString::fromStdString(strInstance); }, false},
        {"odil", "/usr/bin/python3",
         [](int nPort, const QString& strFile) {
             // odil takes the calling title before the called one, the reverse of the pixelmed
             // command above; in both, PLAVEX is the called side.
             return QStringList{"/usr/bin/odil", "store", "127.0.0.1", QString::number(nPort), "ODIL", "PLAVEX",
                                strFile};
         },
         [](int nPort, const QString& strFolder) {
             return QStringList{PLAVEX_ODIL_STORESCP, QString::number(nPort), strFolder};
         },
         [](const std::string& strInstance) { return QString::fromStdString(strInstance) + ".dcm"; }, true},
    };
}

// A program other than java is taken to be odil, so a further peer needs a branch of its own here.
bool Installed(const IndependentPeer& p)
{
    if (p.strProgram == "java")
        return !QStandardPaths::findExecutable("java").isEmpty() && QFileInfo::exists(kPixelmedJar);
    // The command can be present while its Python module does not load, so an import is tried too,
    // but only when the file exists.
    return QFileInfo::exists("/usr/bin/odil") &&
           RunProcess("/usr/bin/python3", {"-c", "import odil"}) == 0;
}

class EngineIndependent : public EngineInterop, public ::testing::WithParamInterface<IndependentPeer> {
protected:
    void SetUp() override
    {
        EngineInterop::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function only. Without the IsSkipped test
        // this one would carry on and probe for the peer of a test already skipped.
        if (!IsSkipped() && !Installed(GetParam()))
            GTEST_SKIP() << GetParam().pszName << " not installed";
    }
};

TEST_P(EngineIndependent, StoresIntoTheEngine)
{
    const IndependentPeer& peer = GetParam();
    StartAcceptor();
    const std::string strFile = MakeFile("in.dcm", kExplicit, 21, 200, 150);
    QString strOutput;
    EXPECT_EQ(RunProcess(peer.strProgram, peer.scu(m_nPort, QString::fromStdString(strFile)), &strOutput, 120000), 0)
        << strOutput.toStdString();
    ASSERT_TRUE(NetWaitUntil([&] { return m_listener.GetLog().nClosed == 1; }, 10000)) << m_listener.GetLog().Joined();
    const std::string strInstance = InstanceOf(strFile);
    ASSERT_EQ(m_stored.count(strInstance), 1u) << m_listener.GetLog().Joined();
    // The peer chooses the syntax it sends in. If the Explicit file arrives as Implicit, the file
    // is encoded as Implicit as well, so only the content is compared.
    EXPECT_TRUE(m_stored[strInstance] == BodyOfFile(strFile, m_storedSyntax[strInstance]));
}

TEST_P(EngineIndependent, TheEngineStoresIntoIt)
{
    const IndependentPeer& peer = GetParam();
    const int nPort = FreePort();
    const QString strOut = QString::fromStdString(m_strDir + "/out");
    QDir().mkpath(strOut);
    ProcessRunner scp(peer.strProgram, peer.scp(nPort, strOut));
    // For a peer that is not probed, this is the check that tells a program that failed to launch
    // from one that is slow to listen.
    ASSERT_TRUE(scp.IsStarted());
    if (!peer.bOneAtATime) {
        ASSERT_TRUE(scp.WaitForPort(nPort, 60000));
    }

    std::vector<std::string> files;
    for (unsigned i = 0; i < 2; ++i)
        files.push_back(MakeFile("out" + std::to_string(i) + ".dcm", kExplicit, 30 + i, 300, 200));
    // Until the SCP listens, a refused connection is tried again, a bounded number of times.
    std::unique_ptr<NetStoreRequestor> pReq;
    for (int nAttempt = 0; nAttempt < 150; ++nAttempt) {
        // A new requestor for each attempt, so that the flags and the refused connect in the log
        // of the last one do not carry over.
        pReq = std::make_unique<NetStoreRequestor>();
        pReq->m_bEcho = true;
        pReq->m_files = files;
        ASSERT_EQ(pReq->Start(nPort), 0);
        ASSERT_TRUE(NetWaitUntil([&] { return pReq->m_bDone || pReq->m_bFailed; }, 60000)) << pReq->GetLog().Joined();
        // Only a refused connection is worth another try. Any other outcome, a failure included,
        // leaves the loop and is judged by the checks below.
        if (!pReq->GetLog().Has("connect " + std::to_string(NET_ERROR_CONNECTION_REJECTED)))
            break;
        // With 150 attempts the pauses add up to 30 seconds at most, besides the time the attempts
        // take.
        QThread::msleep(200);
    }
    ASSERT_TRUE(NetWaitUntil([&] { return pReq->m_bDone; }, 60000))
        << pReq->GetLog().Joined() << scp.Output().toStdString();
    EXPECT_FALSE(pReq->m_bFailed) << pReq->GetLog().Joined() << scp.Output().toStdString();
    EXPECT_EQ(pReq->m_statuses, (std::vector<uint16_t>{0, 0, 0}));
    // The SCP may write a file after it answered: each is awaited until it reads back whole.
    for (const std::string& f : files) {
        const std::string strStored = (strOut + "/" + peer.storedName(InstanceOf(f))).toStdString();
        const std::vector<unsigned char> sent = BodyOfFile(f, kExplicit);
        EXPECT_TRUE(NetWaitUntil([&] {
            // The data set and the buffer are new on each poll, so a file read while half written
            // leaves nothing behind for the next try.
            LDicomDS ds;
            std::vector<unsigned char> body;
            return ds.LoadDS(strStored) == 0 && ds.WriteDataSet(body, kExplicit) == 0 && body == sent;
        }, 10000)) << strStored;
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, EngineIndependent, ::testing::ValuesIn(IndependentPeers()),
                         [](const ::testing::TestParamInfo<IndependentPeer>& i) { return std::string(i.param.pszName); });

} // namespace
