// The automatic alignment of a full-size set (3 plates of 2500 × 3000, every distortion of a
// long-length exposure) beside its anchors: loading the same three files as the workstation
// does (LoadDS + GetImage) and a memcpy of the overlap bands the alignment compares. Prints the
// ratios at the end, and the seam accuracy over generated examinations in the same run.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "tests/support/phantom.h"
#include "tests/support/seamtally.h"
#include "tests/support/wsimages.h"
#include "toolkit/lbase.h"
#include "toolkit/lbitmapbase.h"
#include "toolkit/ldicomds.h"
#include "imaging/align.h"
#include "imaging/alignsearch.h"

namespace {

// Times the automatic arrangement of a synthetic three-plate set against two anchors: loading the
// same plates from files, and copying their overlap bands. main fills g_set and g_files before it
// runs the benchmarks, which take their input from these two globals. Align times the whole job,
// while Reduce, SearchPairs and SettleSeams time its stages, with the preceding stages done
// outside the timed loop. RatioReporter collects the times during the run, and main prints the
// ratios afterwards.
PhantomSet g_set;
std::vector<std::string> g_files;

// Each entry points into the pixels of g_set instead of copying them, so g_set must stay unchanged
// while the result is in use.
std::vector<AlignImage> Images()
{
    std::vector<AlignImage> images;
    for (const PhantomPlate& p : g_set.plates)
        images.push_back({p.pixels.data(), g_set.nColumns, g_set.nRows});
    return images;
}

void Load(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& path : g_files) {
            // Both objects are made anew for each file, so building and releasing them is part of
            // the measured time.
            LDicomDS ds;
            LBitmapBase bitmap;
            if (ds.LoadDS(path, 0x200) != 0 ||
                ds.GetImage(ds.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap, 0, 0, LBitmapBase::ORDER_GRAY) != 0) {
                // Marking the error does not leave the loop, hence the return. The reporter
                // ignores failed runs, so no load ratio is printed then.
                state.SkipWithError("load failed");
                return;
            }
            benchmark::DoNotOptimize(bitmap.GetPixels16());
        }
}

void Align(benchmark::State& state)
{
    const std::vector<AlignImage> images = Images();
    for (auto _ : state) {
        const ArrangementProposal p = ProposeArrangement(images);
        // An arrangement found without confidence counts as a failure, so its time never enters
        // the ratios.
        if (!p.bConfident) {
            state.SkipWithError("not confident");
            return;
        }
        benchmark::DoNotOptimize(p.y.data());
    }
}

// The shares of the alignment, each on one thread: reducing the plates (which reads them).
void Reduce(benchmark::State& state)
{
    const std::vector<AlignImage> images = Images();
    for (auto _ : state)
        for (const AlignImage& image : images)
            benchmark::DoNotOptimize(PrepareAlignPlate(image).levels.size());
}

// Runs the reducing stage once per plate, as untimed setup for the benchmarks of the later stages.
std::vector<AlignPlate> Plates()
{
    std::vector<AlignPlate> plates;
    for (const AlignImage& image : Images())
        plates.push_back(PrepareAlignPlate(image));
    return plates;
}

// Searching the six ordered pairs on the reduced levels.
void SearchPairs(benchmark::State& state)
{
    const std::vector<AlignPlate> plates = Plates();
    for (auto _ : state)
        for (size_t i = 0; i < plates.size(); ++i)
            for (size_t j = 0; j < plates.size(); ++j)
                if (i != j)
                    benchmark::DoNotOptimize(SearchReduced(plates[i], plates[j]).dScore);
}

// Settling the two seams at full resolution, from what the search found.
void SettleSeams(benchmark::State& state)
{
    const std::vector<AlignPlate> plates = Plates();
    std::vector<PairAlignment> found;
    // Seam k joins plates k and k + 1, so three plates give the pairs 0-1 and 1-2. Writing k + 1 <
    // size avoids the unsigned wrap that size - 1 would have on an empty set.
    for (size_t k = 0; k + 1 < plates.size(); ++k)
        found.push_back(SearchReduced(plates[k], plates[k + 1]));
    for (auto _ : state)
        for (size_t k = 0; k + 1 < plates.size(); ++k)
            benchmark::DoNotOptimize(SettleAtFullResolution(plates[k], plates[k + 1], found[k]).nDy);
}

// Both sides of every true seam's overlap, copied once.
void CopyOverlaps(benchmark::State& state)
{
    const size_t rowBytes = size_t(g_set.nColumns) * sizeof(uint16_t);
    std::vector<uint16_t> target(size_t(g_set.nColumns) * size_t(g_set.nRows));
    for (auto _ : state)
        for (size_t k = 0; k + 1 < g_set.plates.size(); ++k) {
            // Rows shared by plates k and k + 1. With a seam offset of 2700, 3000 - 2700 = 300
            // rows overlap: they start at row 2700 of the upper plate and at row 0 of the lower
            // one.
            const size_t overlap = size_t(g_set.nRows - g_set.SeamDy(k));
            const uint16_t* upper = g_set.plates[k].pixels.data() + (size_t(g_set.nRows) - overlap) * g_set.nColumns;
            std::memcpy(target.data(), upper, overlap * rowBytes);
            std::memcpy(target.data(), g_set.plates[k + 1].pixels.data(), overlap * rowBytes);
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Single runs by their name; with --benchmark_repetitions, the median under the same name.
        for (const Run& r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                m_times[r.run_name.str()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const
    {
        const double align = Time("align/3 plates"), load = Time("load+GetImage/3 plates"),
                     copy = Time("memcpy/overlap bands");
        // A time of 0 means the benchmark failed or was filtered out, and its ratio is skipped. An
        // alignment of 120 ms beside a load of 300 ms prints 0.40.
        if (align > 0 && load > 0)
            std::printf("\nalignment / load: %.2f (goal <= 0.5)\n", align / load);
        if (align > 0 && copy > 0)
            std::printf("alignment / memcpy of the overlap bands: %.1f\n", align / copy);
    }

private:
    double Time(const std::string& name) const
    {
        // The library appends this suffix to the name of a benchmark registered with UseRealTime,
        // so a lookup without it would find nothing.
        const auto it = m_times.find(name + "/real_time");
        return it == m_times.end() ? 0 : it->second;
    }
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (unsigned flag : {1u, 2u, 4u, 8u, 0x200u})
        LBase::LoadLibraries(flag);
    PhantomParams params = ClinicalPhantomParams(2500, 3000, 3, 1);
    params.nBitsStored = 16;  // what the test image writer stores
    g_set = MakePhantom(params);
    QTemporaryDir dir;
    for (size_t k = 0; k < g_set.plates.size(); ++k) {
        WsImage image;
        image.nRows = g_set.nRows;
        image.nColumns = g_set.nColumns;
        image.nBitsStored = 16;
        const PhantomPlate& plate = g_set.plates[k];
        image.pixel = [&](int row, int column) { return plate.pixels[size_t(row) * size_t(g_set.nColumns) + size_t(column)]; };
        g_files.push_back(dir.path().toStdString() + "/plate" + std::to_string(k) + ".dcm");
        if (WriteTestImage(g_files.back(), image).empty()) {
            std::fprintf(stderr, "cannot write %s\n", g_files.back().c_str());
            return 1;
        }
    }
    benchmark::RegisterBenchmark("load+GetImage/3 plates", Load)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("align/3 plates", Align)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("align reduce/3 plates", Reduce)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("align search/6 pairs", SearchPairs)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("align settle/2 seams", SettleSeams)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("memcpy/overlap bands", CopyOverlaps)->Unit(benchmark::kMillisecond)->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // The accuracy: generated examinations never seen by the alignment's own test (other seeds).
    SeamTally tally = TallyPhantoms(ClinicalPhantomFamily(60, 5001, false), ProposeArrangement);
    tally.Add(TallyPhantoms(ClinicalPhantomFamily(12, 6001, true), ProposeArrangement));
    std::printf("seams within a pixel: %d of %d (%.1f %%), confident %d, confident and wrong %d, orders wrong %d of %d "
                "sets\n",
                tally.nWithinAPixel, tally.nSeams, 100.0 * tally.nWithinAPixel / std::max(1, tally.nSeams),
                tally.nConfident, tally.nConfidentWrong, tally.nOrdersWrong, tally.nSets);
    for (const std::string& line : tally.failures)
        std::printf("  %s\n", line.c_str());
    benchmark::Shutdown();
    return 0;
}
