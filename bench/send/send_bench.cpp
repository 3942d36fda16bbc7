// Throughput of sending the stitched 2500 x 7000 16-bit image 20 times into DCMTK storescp, one
// association per image: the station's send thread (as in the program, request to
// SEND_STATUS_DONE) against DCMTK storescu started once per image. Anchor: storescu; goal ratio >= 1.
// The same over TLS (storescp +tls requiring the client's certificate; certificates made by
// tests/reliability/certs.py): the station's sender with [DSEND_1] TLS=1 against storescu +tls.
// Then the send queue's own cost per job (queued, marked sending, recorded sent: two of the three
// commits synchronous) beside the time one C-STORE of that image takes. Besides the rates, the
// CPU seconds of each sender.
// Last, Storage Commitment with Orthanc: the same image sent kCommitSends times, queued at once,
// until every one is done, without and with [DSEND_1] StorageCommitment=1 (the N-ACTION on the
// association of the store, Orthanc's report on a new one to the station's listener here).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/format.h"
#include "app/messages.h"
#include "bench/support/cputime.h"
#include "app/settings.h"
#include "receive/cdicomnetserver.h"
#include "receive/listening.h"
#include "send/cdlgdstoragescu.h"
#include "send/cdsendthread.h"
#include "send/sendqueue.h"
#include "tests/support/sendpeers.h"
#include "tests/support/stationeventsrecorder.h"
#include "toolkit/lbase.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"
#include "tests/support/stationfolder.h"

namespace {

constexpr int kRows = 7000, kCols = 2500, kSends = 20, kCommitSends = 10;

struct Shared {
    QTemporaryDir dir;
    StationFolder station;  // its queue and send log
    std::string image;
    double megabytes = 0;
    int port = 0, tlsPort = 0;
    std::unique_ptr<ProcessRunner> scp, tlsScp;
    QString certs;
    // Index 0 plain, 1 TLS.
    double stationRate[2] = {0, 0}, storescuRate[2] = {0, 0};
    // CPU seconds of the sending side: this process for the station, the storescu runs for DCMTK.
    double stationCpu[2] = {0, 0}, storescuCpu[2] = {0, 0};
    double queueMsPerJob = 0;
    double orthancMsPerImage[2] = {0, 0};  // without and with commitment
    double orthancMsOneByOne[2] = {0, 0};
};
Shared* g_pShared = nullptr;

// Counts the send thread's reports; a waiting loop sleeps until the next one instead of polling,
// so that the main thread takes no core from the sender or the archive.
class DoneCounter {
public:
    DoneCounter()
    {
        m_events.m_onStatus = [this] {
            if (m_pWaiting)
                m_pWaiting->quit();
        };
    }
    int Done() const { return Count(SEND_STATUS_DONE); }
    // Until one more image is done, or at most msec.
    void WaitForDone(int msec)
    {
        const int before = Done();
        QElapsedTimer t;
        t.start();
        while (Done() == before && t.elapsed() < msec) {
            QEventLoop loop;
            QTimer::singleShot(msec - static_cast<int>(t.elapsed()), &loop, &QEventLoop::quit);
            m_pWaiting = &loop;
            loop.exec();
            m_pWaiting = nullptr;
        }
    }
    StationEventsRecorder m_events;

private:
    int Count(int status) const
    {
        return static_cast<int>(std::count(m_events.m_arrStatus.begin(), m_events.m_arrStatus.end(), status));
    }
    QEventLoop* m_pWaiting = nullptr;
};

void Pump(int msec)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < msec)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_StationSender(benchmark::State& state)
{
    Shared& s = *g_pShared;
    const int tls = static_cast<int>(state.range(0));
    s.station.WriteIni("[DSEND_1]\nServerAE=STORESCP\nServerIP=127.0.0.1\nServerPort=" +
                       std::to_string(tls ? s.tlsPort : s.port) + "\nTLS=" + std::to_string(tls) + "\n");
    DicomTlsSettings& station = s.station.settings.tls;
    station = DicomTlsSettings();
    if (tls) {
        station.strCertificate = (s.certs + "/station.pem").toStdString();
        station.strPrivateKey = (s.certs + "/station.key").toStdString();
        station.strCACertificates = (s.certs + "/ca.pem").toStdString();
    }
    DoneCounter main;
    CDSendThread* thread = CDSendThread::Begin(s.station.settings, main.m_events);
    Pump(600);  // ready, start-up verification done
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const double cpu = CpuSeconds(RUSAGE_SELF);
        for (int i = 0; i < kSends; ++i) {
            thread->PostThreadMessage(WM_SEND_FILE, 0, 0, s.image);
            main.WaitForDone(600000);
        }
        s.stationCpu[tls] = CpuSeconds(RUSAGE_SELF) - cpu;
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        s.stationRate[tls] = s.megabytes * kSends / seconds;
    }
    state.counters["MB/s"] = s.stationRate[tls];
    state.counters["done"] = main.Done();
    CDSendThread::End(thread, 5000);
}

void BM_Storescu(benchmark::State& state)
{
    Shared& s = *g_pShared;
    const int tls = static_cast<int>(state.range(0));
    QStringList arguments{"-aet", "ZUDERAZOZARIRU", "-aec", "STORESCP", "127.0.0.1",
                          QString::number(tls ? s.tlsPort : s.port), QString::fromStdString(s.image)};
    if (tls)
        arguments = QStringList{"+tls", s.certs + "/station.key", s.certs + "/station.pem", "+cf", s.certs + "/ca.pem"} +
                    arguments;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        int failures = 0;
        const double cpu = CpuSeconds(RUSAGE_CHILDREN);
        for (int i = 0; i < kSends; ++i) {
            failures += RunProcess("storescu", arguments, nullptr, 600000) != 0;
        }
        s.storescuCpu[tls] = CpuSeconds(RUSAGE_CHILDREN) - cpu;
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        s.storescuRate[tls] = s.megabytes * kSends / seconds;
        state.counters["failures"] = failures;
    }
    state.counters["MB/s"] = s.storescuRate[tls];
}

void BM_QueueJob(benchmark::State& state)
{
    Shared& s = *g_pShared;
    SendQueue queue;
    if (!queue.Open(s.dir.filePath("bench-queue/sendqueue.db").toStdString())) {
        state.SkipWithError("queue not opened");
        return;
    }
    const std::vector<SendDestination> one = {{1, "STORESCP", "127.0.0.1", s.port, "ZUDERAZOZARIRU"}};
    int64_t jobs = 0;
    QElapsedTimer t;
    t.start();
    for (auto _ : state) {
        const int64_t id = queue.Enqueue(s.image, "1.2.826.0.1.3680043.2.1125.99.1", one);
        queue.MarkSending(id);
        queue.Record(id, JobState::Sent, 0, "Success");
        ++jobs;
    }
    s.queueMsPerJob = t.nsecsElapsed() / 1e6 / double(std::max<int64_t>(1, jobs));
    state.counters["ms/job"] = s.queueMsPerJob;
}

// Each image into Orthanc until every one is done (committed, with commitment): all queued at once,
// or (one by one) each queued once the one before is done.
void BM_OrthancCommitment(benchmark::State& state)
{
    Shared& s = *g_pShared;
    const int commit = static_cast<int>(state.range(0));
    const bool oneByOne = state.range(1) != 0;
    QTemporaryDir dir;
    const int dicomPort = FreePort(), httpPort = FreePort(), stationPort = FreePort();
    StationFolder station("[RECEIVER]\nLocalAE=ZUDERAZOZARIRU\nLocalPort=" + std::to_string(stationPort) + "\n");
    station.WriteIni("[RECEIVER]\nLocalAE=ZUDERAZOZARIRU\n[DSEND_1]\nServerAE=ORTHANC\nServerIP=127.0.0.1\nServerPort=" +
                     std::to_string(dicomPort) + "\nStorageCommitment=" + std::to_string(commit) + "\n");
    std::unique_ptr<ProcessRunner> orthanc =
        StartOrthanc(dir.filePath("orthanc"), dicomPort, httpPort, "ZUDERAZOZARIRU", QString(), stationPort);
    DoneCounter main;
    std::vector<std::unique_ptr<CDicomNetServer>> listeners;
    if (!orthanc->IsReady() ||
        !StartListening(station.settings, {"127.0.0.1"}, stationPort, &main.m_events, listeners,
                        [](const std::string&, const std::string&) {})) {
        state.SkipWithError("Orthanc or the station's listener did not start");
        return;
    }
    CDSendThread* thread = CDSendThread::Begin(station.settings, main.m_events);
    Pump(600);
    // A new instance each time: Orthanc would keep the first and answer the rest at once.
    std::vector<std::string> files;
    for (int i = 0; i < kCommitSends; ++i) {
        files.push_back(dir.filePath(QString("img%1.dcm").arg(i)).toStdString());
        WriteTestImage(files.back(), SendStitchedImage(kRows, kCols, Format("1.2.826.0.1.3680043.2.1125.98.%d%d.%d",
                                                                            commit, int(oneByOne), i)));
    }
    double msPerImage = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kCommitSends; ++i) {
            thread->PostThreadMessage(WM_SEND_FILE, 0, 0, files[static_cast<size_t>(i)]);
            if (oneByOne)
                main.WaitForDone(600000);
        }
        while (main.Done() < kCommitSends && t.elapsed() < 600000)
            main.WaitForDone(600000 - static_cast<int>(t.elapsed()));
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        msPerImage = 1000.0 * seconds / kCommitSends;
    }
    (oneByOne ? s.orthancMsOneByOne : s.orthancMsPerImage)[commit] = msPerImage;
    state.counters["ms/image"] = msPerImage;
    state.counters["done"] = main.Done();
    CDSendThread::End(thread, 5000);
}

} // namespace

BENCHMARK(BM_QueueJob)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationSender)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Storescu)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrthancCommitment)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The toolkit started as the program starts it.
    LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_NET | LBase::LIB_CODECS | LBase::LIB_J2K);
    Shared shared;
    g_pShared = &shared;
    shared.image = shared.dir.filePath("SPINE01.dcm").toStdString();
    WriteTestImage(shared.image, SendStitchedImage(kRows, kCols, "1.2.826.0.1.3680043.2.1125.99.1"));
    shared.megabytes = std::filesystem::file_size(shared.image) / 1e6;
    shared.port = FreePort();
    // Received but not written to disk, so the disk does not decide the figures.
    shared.scp = StartStorescp(shared.port, shared.dir.filePath("scp"), {"--ignore"});
    shared.certs = shared.dir.filePath("certs");
    RunProcess("python3", {PLAVEX_SOURCE_TREE "/tests/reliability/certs.py", shared.certs}, nullptr, 60000);
    shared.tlsPort = FreePort();
    shared.tlsScp = StartStorescp(shared.tlsPort, shared.dir.filePath("tlsscp"),
                                  {"--ignore", "+tls", shared.certs + "/client.key", shared.certs + "/client.pem", "+cf",
                                   shared.certs + "/ca.pem"});
    if (!shared.scp->IsReady() || !shared.tlsScp->IsReady()) {
        std::fprintf(stderr, "storescp did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int tls : {0, 1})
        if (shared.stationRate[tls] > 0 && shared.storescuRate[tls] > 0)
            std::printf("%s file %.1f MB x %d: station %.1f MB/s, storescu %.1f MB/s, ratio %.2f; "
                        "CPU s station %.2f, storescu %.2f\n",
                        tls ? "TLS:  " : "plain:", shared.megabytes, kSends, shared.stationRate[tls],
                        shared.storescuRate[tls], shared.stationRate[tls] / shared.storescuRate[tls],
                        shared.stationCpu[tls], shared.storescuCpu[tls]);
    if (shared.stationRate[0] > 0 && shared.stationRate[1] > 0)
        std::printf("station TLS / plain (time): %.2f (goal <= 1.3)\n", shared.stationRate[0] / shared.stationRate[1]);
    if (shared.stationRate[0] > 0 && shared.queueMsPerJob > 0) {
        const double storeMs = 1000.0 * shared.megabytes / shared.stationRate[0];
        std::printf("queue per job (3 commits, 2 synchronous) %.2f ms, one C-STORE of the image %.0f ms: %.1f%%\n",
                    shared.queueMsPerJob, storeMs, 100.0 * shared.queueMsPerJob / storeMs);
    }
    for (const double* ms : {shared.orthancMsPerImage, shared.orthancMsOneByOne})
        if (ms[0] > 0 && ms[1] > 0)
            std::printf("Orthanc, %.1f MB x %d %s: %.0f ms per image stored, %.0f ms stored and committed; "
                        "commitment %.0f ms per image (%.1f%%)\n",
                        shared.megabytes, kCommitSends, ms == shared.orthancMsOneByOne ? "one by one" : "queued at once",
                        ms[0], ms[1], ms[1] - ms[0], 100.0 * (ms[1] - ms[0]) / ms[0]);
    shared.scp.reset();
    shared.tlsScp.reset();
    return 0;
}
