// Time to load and GetImage a 2500 x 3000 16-bit radiograph, native and in each compressed
// syntax, beside the DICOM tools decoding the same file (a process that loads, decodes
// and writes it). Prints the ratio ours / tool per syntax at the end.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "tests/support/testimage.h"
#include "tests/support/processrunner.h"
#include "toolkit/lbase.h"
#include "toolkit/lbitmapbase.h"
#include "toolkit/ldicomds.h"

namespace {

// Compares loading and decoding one radiograph in this process with an external tool converting
// the same file, for each entry of the Syntaxes() table. main writes the native file, compresses
// the other variants from it and registers a pair of benchmarks per entry, Ours and Anchor, which
// find their input through g_dir and FileFor. RatioReporter stores the times under the benchmark
// names, and PrintRatios rebuilds those names from the same table to pair them.
struct Syntax {
    const char* name;      // CompressTestImage name, or "native"
    const char* tool;      // the anchor
    std::vector<std::string> toolArgs;
};

const std::vector<Syntax>& Syntaxes() {
    // Static, so the returned reference stays valid for the whole run. A new entry needs a name
    // that CompressTestImage accepts, since main passes it on.
    static const std::vector<Syntax> list = {
        {"native", "dcmconv", {"+te"}},
        {"jpeg-lossless", "dcmdjpeg", {}},
        {"jpeg-extended", "dcmdjpeg", {}},
        {"jpeg-ls", "dcmdjpls", {}},
        {"rle", "dcmdrle", {}},
        {"j2k", "gdcmconv", {"--raw"}},
        {"j2k-lossy", "gdcmconv", {"--raw"}},
    };
    return list;
}

std::string g_dir;

std::string FileFor(const std::string& syntax) { return g_dir + "/" + syntax + ".dcm"; }

void Ours(benchmark::State& state, std::string syntax) {
    const std::string path = FileFor(syntax);
    for (auto _ : state) {
        LDicomDS ds;
        if (ds.LoadDS(path, 0x200) != 0) {
            state.SkipWithError("load failed");
            // Marking the error does not end the loop by itself, so the break is needed.
            break;
        }
        LBitmapBase bitmap;
        if (ds.GetImage(ds.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap) != 0) {
            state.SkipWithError("GetImage failed");
            break;
        }
        benchmark::DoNotOptimize(bitmap.GetHandle());
    }
}

void Anchor(benchmark::State& state, Syntax s) {
    QStringList args;
    for (const std::string& arg : s.toolArgs)
        args << QString::fromStdString(arg);
    // Options come first, then input and output, as in gdcmconv --raw j2k.dcm anchor-out.dcm. The
    // anchors share one output file, which each run overwrites.
    args << QString::fromStdString(FileFor(s.name)) << QString::fromStdString(g_dir + "/anchor-out.dcm");
    for (auto _ : state) {
        if (RunProcess(QString::fromStdString(s.tool), args, nullptr, 120000) != 0) {
            state.SkipWithError("tool failed");
            break;
        }
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\n%-16s %12s %12s %8s  anchor\n", "syntax", "ours ms", "anchor ms", "ratio");
        for (const Syntax& s : Syntaxes()) {
            // These keys must match the names registered in main, plus the suffix the library adds
            // for UseRealTime.
            const auto o = m_times.find(std::string("load+GetImage/") + s.name + "/real_time");
            const auto a = m_times.find(std::string(s.tool) + "/" + s.name + "/real_time");
            // A syntax with only one of its two times, after a filter or a failure, gets no row.
            if (o == m_times.end() || a == m_times.end())
                continue;
            // A ratio below 1 means ours took less time: 150 ms against 300 ms prints 0.50.
            std::printf("%-16s %12.1f %12.1f %8.2f  %s\n", s.name, o->second, a->second, o->second / a->second,
                        s.tool);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (unsigned flag : {1u, 2u, 4u, 8u, 0x200u})
        LBase::LoadLibraries(flag);
    QTemporaryDir dir;
    // FileFor builds its paths from this, so it has to be set before the first image is written.
    g_dir = dir.path().toStdString();

    TestImage sample;
    sample.nRows = 3000;
    sample.nColumns = 2500;
    sample.nBitsStored = 12;
    if (WriteTestImage(FileFor("native"), sample).empty()) {
        std::fprintf(stderr, "cannot write the fixture\n");
        return 1;
    }
    for (const Syntax& s : Syntaxes()) {
        // The native file is the source of every compressed variant and is already there, so it is
        // not compressed itself.
        if (std::string(s.name) != "native" && !CompressTestImage(FileFor("native"), FileFor(s.name), s.name)) {
            std::fprintf(stderr, "cannot compress %s\n", s.name);
            return 1;
        }
        benchmark::RegisterBenchmark((std::string("load+GetImage/") + s.name).c_str(), Ours, std::string(s.name))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string(s.tool) + "/" + s.name).c_str(), Anchor, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
