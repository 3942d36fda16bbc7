// Throughput of sending the stitched 2500 x 7000 16-bit image 20 times into DCMTK storescp, one
// association per image: the station's send thread (as in the program, request to
// SEND_STATUS_DONE) against DCMTK storescu started once per image. Anchor: storescu; goal ratio >= 1.
// The same over TLS (storescp +tls requiring the client's certificate; certificates made by
// tests/reliability/certs.py): the station's sender with [DSEND_1] TLS=1 against storescu +tls.
// Then the send queue's own cost per job (queued, marked sending, recorded sent: two of the three
// commits synchronous) beside the time one C-STORE of that image takes. Besides the rates, the
// CPU seconds of each sender.
// Then a DICOMweb archive: the full-size stitched image (three 3000 x 2500 plates, 8000 x 2500,
// 40 MB) sent by STOW-RS to an Orthanc with its DICOMweb plugin against curl posting the same
// multipart body to the same Orthanc (anchor; goal ratio >= 1), beside the C-STORE of the image
// to that Orthanc; and the station's peak memory while it sends (goal: no more than one image).
// The same two posts into a sink that reads each body and throws it away (stowsink.py) leave only
// the senders' own cost: what the HTTP client costs beside curl, whatever the archive.
// Then the audit trail's cost per image sent: the hook on the send
// thread (the image's identity read from its loaded data set, the event queued), and the audit
// thread's work per message (XML, syslog frame, spool file, delivery over TLS to openssl s_server
// requiring the station's client certificate), beside the same C-STORE.
// And Storage Commitment with Orthanc: the same image sent kCommitSends times, queued at once,
// until every one is done, without and with [DSEND_1] StorageCommitment=1 (the N-ACTION on the
// association of the store, Orthanc's report on a new one to the station's listener here).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <algorithm>
#include <filesystem>
#include <cstring>
#include <fstream>

#include "app/format.h"
#include "app/messages.h"
#include "bench/support/cputime.h"
#include "app/auditsink.h"
#include "app/settings.h"
#include "audit/audittrail.h"
#include "receive/cdicomnetserver.h"
#include "receive/listening.h"
#include "send/cdlgdstoragescu.h"
#include "send/cdsendthread.h"
#include "send/sendqueue.h"
#include "tests/support/sendpeers.h"
#include "tests/support/stationeventsrecorder.h"
#include "toolkit/lbase.h"
#include "toolkit/ldicomstorefile.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"
#include "tests/support/stationfolder.h"

namespace {

constexpr int kRows = 7000, kCols = 2500, kSends = 20, kCommitSends = 10;
constexpr int kWebRows = 8000, kWebSends = 5;
constexpr const char* kBoundary = "plavexbench";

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
    // The DICOMweb runs: the image, the multipart body curl posts, the Orthanc.
    std::string webImage, webBody;
    double webMegabytes = 0;
    int orthancDicom = 0, orthancHttp = 0;
    std::unique_ptr<ProcessRunner> orthanc;
    double stowRate = 0, curlRate = 0, cstoreRate = 0;
    double stowPeakMB = 0, cstorePeakMB = 0;
    double auditHookUs = 0, auditMessageMs = 0;
    double orthancMsPerImage[2] = {0, 0};  // without and with commitment
    double orthancMsOneByOne[2] = {0, 0};
    int sinkHttp = 0;
    std::unique_ptr<ProcessRunner> sink;
    double sinkStowRate = 0, sinkCurlRate = 0, sinkPeakMB = 0;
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

// The process's resident memory now and its peak since ResetPeakMemory, in MB (Linux).
double MemoryMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Sends the image count times through a send thread with these archives: the seconds it took
// (0 when one did not arrive); peakMB: what the process held at most beyond what it held before.
double SendThroughStation(Shared& s, const std::string& archives, const std::string& image, int count, double* peakMB)
{
    s.station.WriteIni(archives);
    s.station.settings.tls = DicomTlsSettings();
    DoneCounter main;
    CDSendThread* thread = CDSendThread::Begin(s.station.settings, main.m_events);
    Pump(600);  // ready, start-up check done
    const double before = MemoryMB("VmRSS:");
    ResetPeakMemory();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        thread->PostThreadMessage(WM_SEND_FILE, 0, 0, image);
        main.WaitForDone(600000);
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    *peakMB = MemoryMB("VmHWM:") - before;
    const bool all = main.Done() == count;
    CDSendThread::End(thread, 5000);
    return all ? seconds : 0;
}

// Arg 0: STOW-RS to Orthanc's DICOMweb, 1: C-STORE to its DICOM port.
void BM_StationToOrthanc(benchmark::State& state)
{
    Shared& s = *g_pShared;
    const bool dimse = state.range(0) == 1;
    const std::string archives =
        dimse ? "[DSEND_1]\nServerAE=ORTHANC\nServerIP=127.0.0.1\nServerPort=" + std::to_string(s.orthancDicom) + "\n"
              : "[DSEND_1]\nType=STOW-RS\nServerAE=ORTHANC\nURL=http://127.0.0.1:" + std::to_string(s.orthancHttp) +
                    "/dicom-web\n";
    double& rate = dimse ? s.cstoreRate : s.stowRate;
    double& peak = dimse ? s.cstorePeakMB : s.stowPeakMB;
    for (auto _ : state) {
        const double seconds = SendThroughStation(s, archives, s.webImage, kWebSends, &peak);
        if (seconds <= 0)
            state.SkipWithError("not every image arrived");
        state.SetIterationTime(seconds);
        rate = seconds > 0 ? s.webMegabytes * kWebSends / seconds : 0;
    }
    state.counters["MB/s"] = rate;
    state.counters["peak MB"] = peak;
}

// The images/s curl posts the multipart body to <root>/studies at, kWebSends times; 0 when one failed.
double CurlPosts(const Shared& s, const QString& root)
{
    // -T streams the body from the file, as the station does; -f fails on an HTTP error; without
    // "Expect:" curl would wait a second for a 100 Continue Orthanc never sends.
    const QStringList arguments{"-s", "-f", "-o", "/dev/null", "-X", "POST", "-T", QString::fromStdString(s.webBody),
                                "-H", QString("Content-Type: multipart/related; type=\"application/dicom\"; boundary=") + kBoundary,
                                "-H", "Accept: application/dicom+json", "-H", "Expect:", root + "/studies"};
    QElapsedTimer t;
    t.start();
    int failures = 0;
    for (int i = 0; i < kWebSends; ++i)
        failures += RunProcess("curl", arguments, nullptr, 600000) != 0;
    const double seconds = t.nsecsElapsed() / 1e9;
    return failures == 0 ? kWebSends / seconds : 0;
}

void BM_CurlToOrthanc(benchmark::State& state)
{
    Shared& s = *g_pShared;
    for (auto _ : state) {
        const double rate = CurlPosts(s, QString("http://127.0.0.1:%1/dicom-web").arg(s.orthancHttp));
        if (rate <= 0)
            state.SkipWithError("a post failed");
        state.SetIterationTime(rate > 0 ? kWebSends / rate : 0);
        s.curlRate = s.webMegabytes * rate;
    }
    state.counters["MB/s"] = s.curlRate;
}

// Arg 0: the station's STOW-RS into the sink, 1: curl's.
void BM_StowIntoSink(benchmark::State& state)
{
    Shared& s = *g_pShared;
    const bool curl = state.range(0) == 1;
    const std::string root = "http://127.0.0.1:" + std::to_string(s.sinkHttp) + "/dicom-web";
    double& rate = curl ? s.sinkCurlRate : s.sinkStowRate;
    for (auto _ : state) {
        double seconds = 0;
        if (curl) {
            const double images = CurlPosts(s, QString::fromStdString(root));
            seconds = images > 0 ? kWebSends / images : 0;
        } else {
            seconds = SendThroughStation(s, "[DSEND_1]\nType=STOW-RS\nServerAE=SINK\nURL=" + root + "\n", s.webImage,
                                         kWebSends, &s.sinkPeakMB);
        }
        if (seconds <= 0)
            state.SkipWithError("not every image arrived");
        state.SetIterationTime(seconds);
        rate = seconds > 0 ? s.webMegabytes * kWebSends / seconds : 0;
    }
    state.counters["MB/s"] = rate;
}

// The image as one part of a multipart/related body, as a STOW-RS request carries it.
void WriteMultipartBody(const std::string& image, const std::string& body)
{
    std::ifstream in(image, std::ios::binary);
    std::ofstream out(body, std::ios::binary);
    out << "--" << kBoundary << "\r\nContent-Type: application/dicom\r\n\r\n" << in.rdbuf() << "\r\n--" << kBoundary << "--\r\n";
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

std::size_t SpoolCount(const std::string& folder)
{
    std::error_code ec;
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        n += entry.path().extension() == ".syslog";
    return n;
}

void BM_AuditPerImage(benchmark::State& state)
{
    Shared& s = *g_pShared;
    const int port = FreePort();
    ProcessRunner collector("openssl", {"s_server", "-quiet", "-accept", QString::number(port), "-cert",
                                        s.certs + "/client.pem", "-key", s.certs + "/client.key", "-CAfile",
                                        s.certs + "/ca.pem", "-Verify", "1"});
    if (!collector.WaitForPort(port)) {
        state.SkipWithError("openssl s_server did not start");
        return;
    }
    StationFolder station;
    station.Restart("[AUDIT]\nHost=127.0.0.1\nPort=" + std::to_string(port) + "\n[TLS]\nCertificate=" +
                    (s.certs + "/station.pem").toStdString() + "\nPrivateKey=" + (s.certs + "/station.key").toStdString() +
                    "\nCACertificates=" + (s.certs + "/ca.pem").toStdString() + "\n");
    AuditTrail trail(station.settings);
    trail.Start();
    DicomStoreFile file;
    file.Load(s.image);
    constexpr int kImages = 1000;
    QElapsedTimer t;
    t.start();
    for (auto _ : state)
        for (int i = 0; i < kImages; ++i)
            static_cast<AuditSink&>(trail).InstanceSent({"ARCHIVE", "127.0.0.1"}, ReadAuditInstance(file.DataSet()));
    const qint64 hookNs = t.nsecsElapsed();
    // Until the collector has every message (the spool empty), at most a minute.
    while (SpoolCount(trail.SpoolFolder()) > 0 && t.elapsed() < 60000)
        QThread::msleep(1);
    const bool delivered = SpoolCount(trail.SpoolFolder()) == 0;
    s.auditHookUs = hookNs / 1e3 / kImages;
    s.auditMessageMs = delivered ? t.nsecsElapsed() / 1e6 / kImages : 0;
    trail.Stop();
    state.counters["hook us/image"] = s.auditHookUs;
    state.counters["message ms/image"] = s.auditMessageMs;
    if (!delivered)
        state.SkipWithError("the collector did not get every message within a minute");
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

BENCHMARK(BM_AuditPerImage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueJob)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationSender)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Storescu)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationToOrthanc)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlToOrthanc)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationToOrthanc)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrthancCommitment)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StowIntoSink)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    shared.webImage = shared.dir.filePath("STITCHED.dcm").toStdString();
    WriteTestImage(shared.webImage, SendStitchedImage(kWebRows, kCols, "1.2.826.0.1.3680043.2.1125.99.2"));
    shared.webMegabytes = std::filesystem::file_size(shared.webImage) / 1e6;
    shared.webBody = shared.dir.filePath("stow-body").toStdString();
    WriteMultipartBody(shared.webImage, shared.webBody);
    shared.orthancDicom = FreePort();
    shared.orthancHttp = FreePort();
    // Every post and C-STORE stores the image again, so each costs the archive the same.
    shared.orthanc = StartOrthanc(shared.dir.filePath("orthanc"), shared.orthancDicom, shared.orthancHttp, "ZUDERAZOZARIRU",
                                  R"(
  "Plugins" : [ "/usr/share/orthanc/plugins/libOrthancDicomWeb.so" ],
  "DicomWeb" : { "Enable" : true, "Root" : "/dicom-web/" },
  "OverwriteInstances" : true,)");
    shared.sinkHttp = FreePort();
    shared.sink = std::make_unique<ProcessRunner>(
        "python3", QStringList{PLAVEX_SOURCE_TREE "/bench/send/stowsink.py", "--port", QString::number(shared.sinkHttp),
                               "--uid", "1.2.826.0.1.3680043.2.1125.99.2"});
    shared.sink->SetStopGrace(0);
    shared.sink->WaitForPort(shared.sinkHttp);
    if (!shared.scp->IsReady() || !shared.tlsScp->IsReady() || !shared.orthanc->IsReady() || !shared.sink->IsReady()) {
        std::fprintf(stderr, "storescp, Orthanc or the sink did not start\n");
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
    if (shared.stowRate > 0 && shared.curlRate > 0)
        std::printf("DICOMweb: file %.1f MB x %d into Orthanc: STOW-RS station %.1f MB/s, curl %.1f MB/s, ratio %.2f "
                    "(goal >= 1.0); C-STORE station %.1f MB/s\n",
                    shared.webMegabytes, kWebSends, shared.stowRate, shared.curlRate, shared.stowRate / shared.curlRate,
                    shared.cstoreRate);
    if (shared.stowRate > 0)
        std::printf("peak memory beyond the station's before sending: STOW-RS %.1f MB, C-STORE %.1f MB (the image: %.1f MB)\n",
                    shared.stowPeakMB, shared.cstorePeakMB, shared.webMegabytes);
    if (shared.stationRate[0] > 0 && shared.auditMessageMs > 0) {
        const double storeMs = 1000.0 * shared.megabytes / shared.stationRate[0];
        std::printf("audit per image sent: hook %.1f us on the send thread, %.3f ms of the audit thread "
                    "(spooled and delivered over TLS); one C-STORE of the image %.0f ms: %.2f%%\n",
                    shared.auditHookUs, shared.auditMessageMs, storeMs, 100.0 * shared.auditMessageMs / storeMs);
    }
    for (const double* ms : {shared.orthancMsPerImage, shared.orthancMsOneByOne})
        if (ms[0] > 0 && ms[1] > 0)
            std::printf("Orthanc, %.1f MB x %d %s: %.0f ms per image stored, %.0f ms stored and committed; "
                        "commitment %.0f ms per image (%.1f%%)\n",
                        shared.megabytes, kCommitSends, ms == shared.orthancMsOneByOne ? "one by one" : "queued at once",
                        ms[0], ms[1], ms[1] - ms[0], 100.0 * (ms[1] - ms[0]) / ms[0]);
    if (shared.sinkStowRate > 0 && shared.sinkCurlRate > 0)
        std::printf("DICOMweb into a sink that keeps nothing: STOW-RS station %.1f MB/s, curl %.1f MB/s, ratio %.2f; "
                    "peak memory beyond the station's %.1f MB\n",
                    shared.sinkStowRate, shared.sinkCurlRate, shared.sinkStowRate / shared.sinkCurlRate, shared.sinkPeakMB);
    shared.scp.reset();
    shared.tlsScp.reset();
    shared.orthanc.reset();
    shared.sink.reset();
    return 0;
}
