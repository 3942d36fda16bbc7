// C-STORE speed of the engine beside DCMTK over loopback: three 2500 x 3000 x 16-bit images,
// twenty associations of three C-STOREs each.
//   (a) storescu into our acceptor      vs  storescu into storescp
//   (b) our requestor into storescp     vs  storescu into storescp
// The DCMTK tools run with TCP_NODELAY=1; both receivers write every object to a file.
// Usage: bench_engine [repetitions]   (default 20)

#include "tests/support/dsfixture.h"
#include "tests/support/netport.h"
#include "tests/support/netprocess.h"

#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomnet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kCR = "1.2.840.10008.5.1.4.1.1.1";
const char* const kExplicit = "1.2.840.10008.1.2.1";

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a running process, from /proc.
double ProcessCpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Figure {
    double dSeconds = 0;
    double dReceiverCpu = 0;
    double dSenderCpu = 0;
};

// The station's receiving side in miniature: accept everything, save every dataset to a file.
class Acceptor : public LDicomNet {
public:
    std::string m_strDir;
    int m_nStored = 0;
    int m_nClosed = 0;

    void OnAccept(int) override
    {
        auto* p = new Acceptor();
        p->m_strDir = m_strDir;
        p->m_pListener = this;
        if (Accept(p) != 0)
            delete p;
    }
    void OnClose(int, LDicomNet* pPeer) override
    {
        ++m_nClosed;
        if (pPeer != this)
            delete pPeer;
    }
    void OnReceiveAssociateRequest(LDicomAssociate* rq) override
    {
        LDicomAssociate ac(false);
        ac.SetCalled(rq->GetCalled());
        ac.SetCalling(rq->GetCalling());
        ac.SetMaxLength(rq->GetMaxLength());
        for (int i = 0; i < rq->GetPresentationCount(); ++i) {
            const uint8_t id = rq->GetPresentation(i);
            ac.AddPresentation(id, 0, rq->GetAbstract(id));
            ac.AddTransfer(id, rq->GetTransfer(id, 0));
        }
        SendAssociateAccept(&ac);
    }
    void OnReceiveReleaseRequest() override { SendReleaseResponse(); }
    void OnReceiveCStoreRequest(uint8_t pc, uint16_t id, const std::string& cls, const std::string& inst, uint16_t,
                                const std::string&, uint16_t, LDicomDS* ds) override
    {
        ds->SaveDS(m_strDir + "/" + inst + ".dcm", LDicomDS::SAVE_EXPLICIT_LE);
        if (m_pListener)
            ++m_pListener->m_nStored;
        SendCStoreResponse(pc, id, cls, inst, 0);
    }
    Acceptor* m_pListener = nullptr;
};

// The station's sending side in miniature: one association, the files loaded and sent in turn.
class Requestor : public LDicomNet {
public:
    std::vector<std::string> m_files;
    size_t m_nNext = 0;
    bool m_bDone = false;
    bool m_bFailed = false;

    void OnConnect(int nError) override
    {
        if (nError != 0) {
            Fail();
            return;
        }
        LDicomAssociate rq(true);
        rq.SetCalled("STORESCP");
        rq.SetCalling("PLAVEX");
        rq.SetMaxLength(16384);
        rq.SetImplementClass(LDICOM_IMPLEMENTATION_CLASS_UID);
        rq.SetImplementVersion(LDICOM_IMPLEMENTATION_VERSION);
        rq.AddPresentation(1, 0, kCR);
        rq.AddTransfer(1, kExplicit);
        if (SendAssociateRequest(&rq) != 0)
            Fail();
    }
    void OnReceiveAssociateAccept(LDicomAssociate*) override { Next(); }
    void OnReceiveCStoreResponse(uint8_t, uint16_t, const std::string&, const std::string&, uint16_t s) override
    {
        if (s != 0)
            m_bFailed = true;
        Next();
    }
    void OnReceiveReleaseResponse() override { m_bDone = true; }
    void OnReceiveAbort(uint8_t, uint8_t) override { Fail(); }
    void OnReceiveAssociateReject(uint8_t, uint8_t, uint8_t) override { Fail(); }
    void OnClose(int, LDicomNet*) override
    {
        if (!m_bDone)
            Fail();
    }

    void Next()
    {
        if (m_nNext == m_files.size()) {
            SendReleaseRequest();
            return;
        }
        LDicomDS ds;
        if (ds.LoadDS(m_files[m_nNext]) != 0) {
            Fail();
            return;
        }
        LDicomElement* e = ds.FindFirstElement(nullptr, 0x00080018);
        ++m_nNext;
        if (!e || SendCStoreRequest(1, uint16_t(m_nNext), kCR, ds.GetStringValue(e), 0, "", 0, &ds) != 0)
            Fail();
    }
    void Fail()
    {
        m_bFailed = true;
        m_bDone = true;
    }
};

QStringList Files(const std::vector<std::string>& files)
{
    QStringList l;
    for (const std::string& f : files)
        l << QString::fromStdString(f);
    return l;
}

bool StorescuRuns(int nPort, const std::vector<std::string>& files, int nRuns, Figure& f)
{
    const double dChildren = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < nRuns; ++i) {
        const NetToolResult r =
            NetTool::Run("storescu", QStringList{"-aec", "STORESCP", "127.0.0.1", QString::number(nPort)} + Files(files), 120000);
        if (!r.Ok()) {
            std::fprintf(stderr, "storescu failed: %s\n", r.err.constData());
            return false;
        }
    }
    f.dSeconds = double(t.nsecsElapsed()) / 1e9;
    f.dSenderCpu = CpuSeconds(RUSAGE_CHILDREN) - dChildren;
    return true;
}

void Print(const char* pszName, const Figure& f, double dMegabytes)
{
    std::printf("%-36s %8.1f MB/s  %7.2f s  receiver CPU %6.2f s  sender CPU %6.2f s\n", pszName,
                dMegabytes / f.dSeconds, f.dSeconds, f.dReceiverCpu, f.dSenderCpu);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (NetTool::Find("storescu").isEmpty() || NetTool::Find("storescp").isEmpty()) {
        std::fprintf(stderr, "DCMTK tools (storescu, storescp) are needed\n");
        return 2;
    }
    QTemporaryDir dir;
    const std::string strDir = dir.path().toStdString();
    std::vector<std::string> files;
    for (unsigned i = 0; i < 3; ++i) {
        DsFixture spec;
        spec.rows = 3000;
        spec.columns = 2500;
        spec.seed = i + 1;
        files.push_back(strDir + "/image" + std::to_string(i) + ".dcm");
        if (!DsWriteFixture(files.back(), spec)) {
            std::fprintf(stderr, "cannot write the images\n");
            return 2;
        }
    }
    const double dMegabytes = 3.0 * 2500 * 3000 * 2 * nRuns / 1e6;
    std::printf("%d x 3 images of 2500 x 3000 x 16 bit (%.0f MB of pixels) over loopback\n", nRuns, dMegabytes);

    const QString strOut = QString::fromStdString(strDir + "/out");
    QDir().mkpath(strOut);

    // Anchor: storescu into storescp.
    Figure anchor;
    {
        const int nPort = NetFreePort();
        NetToolServer scp;
        if (!scp.Start("storescp", {"-od", strOut, "-aet", "STORESCP", QString::number(nPort)}, nPort))
            return 2;
        const double dBefore = ProcessCpuSeconds(scp.Process()->processId());
        if (!StorescuRuns(nPort, files, nRuns, anchor))
            return 1;
        anchor.dReceiverCpu = ProcessCpuSeconds(scp.Process()->processId()) - dBefore;
    }

    // (a) storescu into our acceptor.
    Figure ours;
    {
        Acceptor listener;
        listener.m_strDir = strOut.toStdString();
        const int nPort = NetFreePort();
        if (listener.Listen("127.0.0.1", uint32_t(nPort), 5) != 0)
            return 2;
        const double dSelf = CpuSeconds(RUSAGE_SELF);
        if (!StorescuRuns(nPort, files, nRuns, ours))
            return 1;
        NetWaitUntil([&] { return listener.m_nClosed >= nRuns; }, 10000);
        ours.dReceiverCpu = CpuSeconds(RUSAGE_SELF) - dSelf;
        if (listener.m_nStored != 3 * nRuns)
            std::fprintf(stderr, "stored %d of %d\n", listener.m_nStored, 3 * nRuns);
    }

    // (b) our requestor into storescp.
    Figure sender;
    {
        const int nPort = NetFreePort();
        NetToolServer scp;
        if (!scp.Start("storescp", {"-od", strOut, "-aet", "STORESCP", QString::number(nPort)}, nPort))
            return 2;
        const double dBefore = ProcessCpuSeconds(scp.Process()->processId());
        const double dSelf = CpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < nRuns; ++i) {
            Requestor req;
            req.m_files = files;
            if (req.Connect("", 0, "127.0.0.1", uint32_t(nPort)) != 0)
                return 1;
            NetWaitUntil([&] { return req.m_bDone; }, 120000);
            if (req.m_bFailed || !req.m_bDone) {
                std::fprintf(stderr, "our requestor failed in run %d\n", i);
                return 1;
            }
        }
        sender.dSeconds = double(t.nsecsElapsed()) / 1e9;
        sender.dSenderCpu = CpuSeconds(RUSAGE_SELF) - dSelf;
        sender.dReceiverCpu = ProcessCpuSeconds(scp.Process()->processId()) - dBefore;
    }

    Print("storescu -> storescp (anchor)", anchor, dMegabytes);
    Print("(a) storescu -> our acceptor", ours, dMegabytes);
    Print("(b) our requestor -> storescp", sender, dMegabytes);
    std::printf("ratio (a) speed %.2f, receiver CPU anchor/ours %.2f\n", anchor.dSeconds / ours.dSeconds,
                anchor.dReceiverCpu / ours.dReceiverCpu);
    std::printf("ratio (b) speed %.2f, sender CPU anchor/ours %.2f\n", anchor.dSeconds / sender.dSeconds,
                anchor.dSenderCpu / sender.dSenderCpu);
    return 0;
}
