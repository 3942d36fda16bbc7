// Capture mode (data fragments written as they come, named, post-processed) against the ordinary
// mode (the message assembled, parsed and saved), on one 2500 x 3000 16-bit image: fed as 16 KB
// fragments in memory, and sent by storescu to a station in this process (one association per iteration); and
// conversion of compressed pixel data to native against dcmdjpeg / gdcmconv --raw on the same
// file. The tool rows include their process start.
#include "app/cplavexapp.h"
#include "app/settings.h"
#include "bench/support/benchreceiver.h"
#include "receive/cdicomnetclient.h"
#include "receive/cdicomnetserver.h"
#include "receive/cpdatacapture.h"
#include "receive/filingreport.h"
#include "app/stationevents.h"
#include "receive/listening.h"
#include "tests/support/capturefixtures.h"
#include "tests/support/netport.h"
#include "tests/support/processrunner.h"
#include "tests/support/rcvsupport.h"
#include "tests/support/stationfolder.h"
#include "toolkit/ldicomds.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>

using namespace capturefixtures;

namespace {

// The data fragment size of a device that sends 16 KB PDUs.
constexpr size_t kFragment = 16372;

// Measures receiving one image in two modes, from memory and over loopback, and converting
// compressed files beside external tools. Data() builds a single Fixture on first use, outside the
// timed loops: the encoded body feeds the in-memory benchmarks, and the three files feed storescu
// and the conversions. The files live in the fixture's temporary directory, where the benchmarks
// also put their output. The receiving benchmarks set process-wide paths and settings, so each
// sets those it needs before it starts.
struct Fixture {
    TempDir dir;
    ImageShape shape;
    Bytes body;
    std::string native, jpegLossless, jpeg2000;

    Fixture()
    {
        shape.nRows = 3000;
        shape.nColumns = 2500;
        std::unique_ptr<DcmDataset> ds = MakeTestDataSet(shape);
        body = EncodeBody(*ds, EXS_LittleEndianExplicit);
        native = dir.str("native.dcm");
        SaveFile(*ds, native, EXS_LittleEndianExplicit);
        jpegLossless = dir.str("jpegll.dcm");
        jpeg2000 = dir.str("j2k.dcm");
        // dcmcjpeg reads the native file, which therefore has to be saved first. If either
        // compressed file cannot be made, the process ends here instead of measuring with an
        // incomplete fixture.
        if (RunProcess("dcmcjpeg", {"--encode-lossless-sv1", QString::fromStdString(native), QString::fromStdString(jpegLossless)},
                       nullptr, 300000) != 0 ||
            !SaveJpeg2000File(*ds, jpeg2000, dir))
            std::abort();
    }
};

Fixture& Data()
{
    // Built on the first call, not at program start, so main has already created the application
    // objects by then.
    static Fixture fixture;
    return fixture;
}

void BM_ReceiveCaptureMode(benchmark::State& state)
{
    Fixture& f = Data();
    const StationFolder station("[NameRule]\nFilename=16\n", f.dir.str());
    StationEventsRecorder owner;
    CDicomNetClient peer(station.settings);
    peer.m_pOwner = &owner;
    FilingOptions options;
    options.strReceiveDir = f.dir.str("capture");
    options.strIniPath = station.settings.strIniPath;
    for (auto _ : state) {
        PDataCapture capture(peer);
        capture.BeginObject(f.shape.strSOPClassUID, f.shape.strSOPInstanceUID, "1.2.840.10008.1.2.1", options);
        for (size_t at = 0; at < f.body.size(); at += kFragment)
            capture.OnDataFragment(f.body.data() + at, std::min(kFragment, f.body.size() - at),
                                   at + kFragment >= f.body.size());
        // Filed here, as the filing thread files it.
        CapturedObject object;
        FilingReport report;
        if (!capture.TakeFinished(object) || FileCapturedObject(object, report) != 0)
            state.SkipWithError("capture failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}

void BM_ReceiveAssembledMode(benchmark::State& state)
{
    Fixture& f = Data();
    const std::string out = f.dir.str("assembled.dcm");
    for (auto _ : state) {
        // The engine's work: the data fragments joined into one message, then parsed and saved.
        std::vector<unsigned char> message;
        // Reserving the full size keeps repeated reallocation out of the measured joining.
        message.reserve(f.body.size());
        for (size_t at = 0; at < f.body.size(); at += kFragment)
            message.insert(message.end(), f.body.begin() + long(at),
                           f.body.begin() + long(std::min(at + kFragment, f.body.size())));
        LDicomDS ds;
        // The message is a bare data set without a file header, so its transfer syntax has to be
        // passed in.
        if (ds.ReadDataSet(message.data(), message.size(), "1.2.840.10008.1.2.1") != 0 ||
            ds.SaveDS(out, LDicomDS::SAVE_EXPLICIT_LE) != 0)
            state.SkipWithError("assembled save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}

// storescu into a listening endpoint of this process, in the given "Receive Type".
void Network(benchmark::State& state, int receiveType)
{
    Fixture& f = Data();
    const StationFolder station(std::string(kBenchStationIni) + "[CONTROL]\nReceive Type=" + std::to_string(receiveType) +
                                    "\n[NameRule]\nFilename=16\n",
                                f.dir.str());
    StationEventsRecorder owner;
    std::vector<std::unique_ptr<CDicomNetServer>> servers;
    const int port = FreePort();
    if (!StartListening(station.settings, {"127.0.0.1"}, port, &owner, servers, [](const std::string&, const std::string&) {})) {
        state.SkipWithError("cannot listen");
        return;
    }
    const QStringList arguments{"-aec", "ZUDERAZOZARIRU", "127.0.0.1", QString::number(port),
                                QString::fromStdString(f.native)};
    for (auto _ : state)
        if (RunProcess("storescu", arguments, nullptr, 300000) != 0)
            state.SkipWithError("storescu failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}

void BM_NetworkAssembledMode(benchmark::State& s) { Network(s, 0); }
void BM_NetworkCaptureMode(benchmark::State& s) { Network(s, 1); }

void MakeNative(benchmark::State& state, const std::string& in)
{
    const std::string out = Data().dir.str("made-native.dcm");
    for (auto _ : state) {
        // A fresh data set per iteration, because the conversion works on the loaded object
        // itself. Loading and saving are timed too, as the tools also read and write a file.
        LDicomDS ds;
        if (ds.LoadDS(in) != 0 || ds.MakeNative() != 0 || ds.SaveDS(out, LDicomDS::SAVE_EXPLICIT_LE) != 0)
            state.SkipWithError("conversion failed");
    }
}

void Tool(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    for (auto _ : state)
        if (RunProcess(program, arguments, nullptr, 300000) != 0)
            state.SkipWithError("tool failed");
}

// The fixture is built while this argument is evaluated, before MakeNative starts its timed loop.
void BM_ConvertJpegLossless(benchmark::State& s) { MakeNative(s, Data().jpegLossless); }
void BM_ConvertJpeg2000(benchmark::State& s) { MakeNative(s, Data().jpeg2000); }
void BM_ToolDcmdjpeg(benchmark::State& s)
{
    // The tool benchmarks write to the same output name, so each run replaces the file of the one
    // before.
    Tool(s, "dcmdjpeg", {QString::fromStdString(Data().jpegLossless), QString::fromStdString(Data().dir.str("tool.dcm"))});
}
void BM_ToolGdcmconvRawJpeg2000(benchmark::State& s)
{
    Tool(s, "gdcmconv", {"--raw", QString::fromStdString(Data().jpeg2000), QString::fromStdString(Data().dir.str("tool.dcm"))});
}
void BM_ToolGdcmconvRawJpegLossless(benchmark::State& s)
{
    Tool(s, "gdcmconv", {"--raw", QString::fromStdString(Data().jpegLossless), QString::fromStdString(Data().dir.str("tool.dcm"))});
}

}  // namespace

BENCHMARK(BM_ReceiveCaptureMode)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveAssembledMode)->Iterations(20)->Unit(benchmark::kMillisecond);
// Real time is needed because storescu runs as a child process, whose work does not show in the
// CPU time of the benchmark thread. The same holds for the tool rows below.
BENCHMARK(BM_NetworkAssembledMode)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NetworkCaptureMode)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertJpegLossless)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolDcmdjpeg)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolGdcmconvRawJpegLossless)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertJpeg2000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolGdcmconvRawJpeg2000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    theApp();  // first, as in the station: making it starts the toolkit
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
