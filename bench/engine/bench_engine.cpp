// C-STORE speed of the engine beside DCMTK over loopback: three 2500 x 3000 x 16-bit images,
// twenty associations of three C-STOREs each.
//   (a) storescu into our acceptor      vs  storescu into storescp
//   (b) our requestor into storescp     vs  storescu into storescp
// The DCMTK tools run with TCP_NODELAY=1; both receivers write every object to a file.
// Also both receivers without storing (storescp --ignore, ours parsing only), the engines alone.
// Usage: bench_engine [associations [rounds [scenario]]]   (default 20 and 3; the median round is shown)

#include "bench/support/cputime.h"
#include "tests/support/testimage.h"
#include "tests/support/netport.h"
#include "tests/support/netrequestor.h"
#include "tests/support/processrunner.h"

#include "toolkit/lbase.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomnet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Measures C-STORE throughput and CPU time over loopback, with this program's engine as receiver
// or sender and the DCMTK tools on the other side. main writes three images and builds a table of
// scenarios; each scenario fills a Figure through the acceptor, storescp or requestor lambda.
// Every round runs the selected scenarios once, and the median round of each is printed. The final
// ratios pick scenarios by their position in the table.
const char* const kExplicit = "1.2.840.10008.1.2.1";

// Filled from two sides: the sending code sets the elapsed time and the sender's CPU, the
// receiving code sets the receiver's CPU.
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

    // The listener makes one object per connection and hands it the output directory and a pointer
    // back to itself. If Accept fails the new object is deleted here, otherwise OnClose deletes
    // it.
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
        // The listener is a local variable in main's acceptor lambda and must not be deleted, so
        // only a peer other than this object is.
        if (pPeer != this)
            delete pPeer;
    }
    void OnReceiveAssociateRequest(LDicomAssociate* rq) override
    {
        LDicomAssociate ac(false);
        ac.SetCalled(rq->GetCalled());
        ac.SetCalling(rq->GetCalling());
        ac.SetMaxLength(rq->GetMaxLength());
        // Every proposed context is answered with result 0, acceptance in DICOM, and with the
        // first transfer syntax the requestor listed for it. Any further syntaxes offered in that
        // context are passed over.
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
        // Saving comes before the response, so the sender waits for it and the elapsed time
        // includes it. An empty directory turns saving off.
        if (!m_strDir.empty())
            ds->SaveDS(m_strDir + "/" + inst + ".dcm", LDicomDS::SAVE_EXPLICIT_LE);
        if (m_pListener)
            ++m_pListener->m_nStored;
        SendCStoreResponse(pc, id, cls, inst, 0);
    }
    Acceptor* m_pListener = nullptr;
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
    // This counter covers only children that have ended and been waited for. The difference is
    // therefore the CPU of the storescu runs, and a storescp still running adds nothing.
    const double dChildren = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < nRuns; ++i) {
        QString strOutput;
        if (RunProcess("storescu", QStringList{"-aec", "STORESCP", "127.0.0.1", QString::number(nPort)} + Files(files),
                       &strOutput, 120000) != 0) {
            std::fprintf(stderr, "storescu failed: %s\n", qPrintable(strOutput));
            return false;
        }
    }
    f.dSeconds = double(t.nsecsElapsed()) / 1e9;
    f.dSenderCpu = CpuSeconds(RUSAGE_CHILDREN) - dChildren;
    return true;
}

void Print(const char* pszName, const Figure& f, double dMegabytes)
{
    // 900 MB in 4 s prints as 225.0 MB/s.
    std::printf("%-36s %8.1f MB/s  %7.2f s  receiver CPU %6.2f s  sender CPU %6.2f s\n", pszName,
                dMegabytes / f.dSeconds, f.dSeconds, f.dReceiverCpu, f.dSenderCpu);
}


// One measured scenario: a name and how to run it once (nRuns associations).
struct Scenario {
    const char* pszName;
    std::function<bool(Figure&)> run;
    // One entry per completed round; Median needs at least one.
    std::vector<Figure> figures;
};

Figure Median(std::vector<Figure> v)
{
    std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.dSeconds < b.dSeconds; });
    // Sorted by elapsed time and returned whole, so the CPU figures come from the same round as
    // the time. Three rounds give index 1; an even count such as four gives index 2, the slower of
    // the middle two. The vector is taken by value, so the caller's order stays.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The toolkit started as the program starts it.
    LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_NET);
    // atoi yields 0 for text that is not a number, and the lower bound turns that into one run.
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int nRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // Counts from 0 in the order of the scenarios table below; -1 runs them all.
    const int nOnly = argc > 3 ? std::atoi(argv[3]) : -1; // one scenario by its line number, for profiling
    if (QStandardPaths::findExecutable("storescu").isEmpty() || QStandardPaths::findExecutable("storescp").isEmpty()) {
        std::fprintf(stderr, "DCMTK tools (storescu, storescp) are needed\n");
        return 2;
    }
    QTemporaryDir dir;
    const std::string strDir = dir.path().toStdString();
    std::vector<std::string> files;
    for (unsigned i = 0; i < 3; ++i) {
        TestImage shape;
        shape.nRows = 3000;
        shape.nColumns = 2500;
        shape.nSeed = i + 1;
        files.push_back(strDir + "/image" + std::to_string(i) + ".dcm");
        if (WriteTestImage(files.back(), shape).empty()) {
            std::fprintf(stderr, "cannot write the images\n");
            return 2;
        }
    }
    // Pixel bytes only, without headers: 3 * 2500 * 3000 * 2 bytes is 45 MB per association, so 20
    // associations give 900 MB.
    const double dMegabytes = 3.0 * 2500 * 3000 * 2 * nRuns / 1e6;
    std::printf("%d associations x 3 images of 2500 x 3000 x 16 bit (%.0f MB of pixels), median of %d rounds\n",
                nRuns, dMegabytes, nRounds);
    const QString strOut = QString::fromStdString(strDir + "/out");
    QDir().mkpath(strOut);

    auto storescp = [&](bool bStore, Figure& f, const std::function<bool(int)>& send) {
        const int nPort = FreePort();
        QStringList args = {"-aet", "STORESCP", QString::number(nPort)};
        args = (bStore ? QStringList{"-od", strOut} : QStringList{"--ignore"}) + args;
        ProcessRunner scp("storescp", args);
        if (!scp.WaitForPort(nPort, 10000))
            return false;
        // Read once the port answers, so the start of storescp is left out. The second reading is
        // taken while the process is still running, before scp goes out of scope.
        const double dBefore = ProcessCpuSeconds(scp.ProcessId());
        if (!send(nPort))
            return false;
        f.dReceiverCpu = ProcessCpuSeconds(scp.ProcessId()) - dBefore;
        return true;
    };
    auto acceptor = [&](bool bStore, Figure& f) {
        Acceptor listener;
        listener.m_strDir = bStore ? strOut.toStdString() : std::string();
        const int nPort = FreePort();
        if (listener.Listen("127.0.0.1", uint32_t(nPort), 5) != 0)
            return false;
        // storescu runs in child processes, so the CPU time of this process stands for the
        // receiver.
        const double dSelf = CpuSeconds(RUSAGE_SELF);
        if (!StorescuRuns(nPort, files, nRuns, f))
            return false;
        // storescu can exit before the last connection is closed on this side. Waiting lets that
        // work enter the CPU figure and the stored count.
        NetWaitUntil([&] { return listener.m_nClosed >= nRuns; }, 10000);
        f.dReceiverCpu = CpuSeconds(RUSAGE_SELF) - dSelf;
        // Each association must have delivered its three images: with 20 runs, anything but 60
        // fails the scenario.
        return listener.m_nStored == 3 * nRuns;
    };
    auto requestor = [&](int nPort, Figure& f) {
        // The roles are swapped here: this process sends, so its own CPU is the sender's, and the
        // surrounding storescp lambda adds the receiver's.
        const double dSelf = CpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < nRuns; ++i) {
            NetStoreRequestor req;
            req.m_transfers = {kExplicit};
            req.m_files = files;
            if (req.Start(nPort) != 0)
                return false;
            NetWaitUntil([&] { return req.m_bDone; }, 120000);
            // The wait can also end by its time limit, so m_bDone is checked again along with the
            // failure flag.
            if (req.m_bFailed || !req.m_bDone)
                return false;
        }
        f.dSeconds = double(t.nsecsElapsed()) / 1e9;
        f.dSenderCpu = CpuSeconds(RUSAGE_SELF) - dSelf;
        return true;
    };

    // The order matters: the ratios at the end use these positions, and so does the scenario
    // argument. New entries belong at the end.
    std::vector<Scenario> scenarios = {
        {"storescu -> storescp", [&](Figure& f) { return storescp(true, f, [&](int p) { return StorescuRuns(p, files, nRuns, f); }); }, {}},
        {"(a) storescu -> ours", [&](Figure& f) { return acceptor(true, f); }, {}},
        {"(b) ours -> storescp", [&](Figure& f) { return storescp(true, f, [&](int p) { return requestor(p, f); }); }, {}},
        {"storescu -> storescp --ignore", [&](Figure& f) { return storescp(false, f, [&](int p) { return StorescuRuns(p, files, nRuns, f); }); }, {}},
        {"(a) storescu -> ours, not saved", [&](Figure& f) { return acceptor(false, f); }, {}},
    };
    // Scenarios alternate within a round instead of running in blocks, so a slow spell of the
    // machine does not fall on one scenario alone.
    for (int r = 0; r < nRounds; ++r) {
        for (Scenario& s : scenarios) {
            if (nOnly >= 0 && &s != &scenarios[size_t(nOnly)])
                continue;
            Figure f;
            if (!s.run(f)) {
                std::fprintf(stderr, "%s failed\n", s.pszName);
                return 1;
            }
            s.figures.push_back(f);
        }
    }
    // A single scenario has no counterpart to divide by, so only its own line is printed.
    if (nOnly >= 0) {
        Print(scenarios[size_t(nOnly)].pszName, Median(scenarios[size_t(nOnly)].figures), dMegabytes);
        return 0;
    }
    std::vector<Figure> m;
    for (Scenario& s : scenarios) {
        m.push_back(Median(s.figures));
        Print(s.pszName, m.back(), dMegabytes);
    }
    // The tool's figure is divided by ours, so above 1 means ours is faster or uses less CPU: 6.0
    // s against 4.0 s prints 1.50.
    std::printf("(a) storing:     speed ratio %.2f, receiver CPU ratio (DCMTK / ours) %.2f\n",
                m[0].dSeconds / m[1].dSeconds, m[0].dReceiverCpu / m[1].dReceiverCpu);
    std::printf("(a) not storing: speed ratio %.2f, receiver CPU ratio (DCMTK / ours) %.2f\n",
                m[3].dSeconds / m[4].dSeconds, m[3].dReceiverCpu / m[4].dReceiverCpu);
    // The same storescu to storescp baseline serves here too, but the sender's CPU is compared,
    // since the engine is the sending side in this scenario.
    std::printf("(b) storing:     speed ratio %.2f, sender CPU ratio (DCMTK / ours) %.2f\n",
                m[0].dSeconds / m[2].dSeconds, m[0].dSenderCpu / m[2].dSenderCpu);
    return 0;
}
