// A full-spine set as it arrives: three 2500 × 3000 images, 16 bits. Loading it (decode, the two
// copies, the reduction, rendering) is set beside a memcpy of the same pixel bytes; saving the
// stitch (stitch, insert, write) beside a memcpy and a plain file write of the output bytes. The
// inbox's scan of the same files, which runs on the event loop at every release, is timed alone.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/cplavexapp.h"
#include "app/messagebox.h"
#include "app/settings.h"
#include "workstation/cplavexdlg.h"
#include "exam/examinbox.h"
#include "tests/support/stationfolder.h"
#include "wsimages.h"

namespace {

constexpr int kColumns = 2500, kRows = 3000, kImages = 3;
constexpr size_t kSetBytes = size_t(kColumns) * kRows * 2 * kImages;

struct Station {
    StationFolder root;
    std::string folder;
    std::unique_ptr<CPlavexDlg> dlg;

    Station()
    {
        theApp();
        root.Restart("[RECEIVER]\nSavePath=" + root.Path() + "\n");
        folder = root.settings.strReceiveDir;  // <root>/CR_1205
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kImages; ++i) {
            WsImage image;
            image.nRows = kRows;
            image.nColumns = kColumns;
            image.nBitsStored = 14;
            image.pixel = [i](int r, int c) { return static_cast<uint16_t>((r * 31 + c * 17 + i * 4099) & 0x3FFF); };
            WriteTestImage(JoinPath(folder, std::string(1, char('A' + i)) + ".dcm"), image);
        }
        dlg = std::make_unique<CPlavexDlg>(root.settings);  // not opened: no listening, no send thread
        // The patterns give the alignment nothing to be sure of: Save asks, and is told Yes.
        SetQuestionHook([](const std::string&) { return true; });
    }
};

Station& TheStation()
{
    static Station station;
    return station;
}

// Anchor: the same number of bytes copied with memcpy.
void MemcpyLoop(benchmark::State& state, size_t bytes)
{
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_MemcpySet(benchmark::State& state) { MemcpyLoop(state, kSetBytes); }
BENCHMARK(BM_MemcpySet)->Unit(benchmark::kMillisecond);

void BM_LoadSet(benchmark::State& state)
{
    Station& s = TheStation();
    for (auto _ : state) {
        s.dlg->ClearImages(false);  // the set waits again with its files
        s.dlg->LoadReceivedImages(s.folder);
        benchmark::DoNotOptimize(s.dlg->GetExam());
    }
    if (s.dlg->GetView()->GetLayers().size() != size_t(kImages))
        state.SkipWithError("the set did not load");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSetBytes));
}
BENCHMARK(BM_LoadSet)->Unit(benchmark::kMillisecond);

// The inbox's scan at a release: every file new to it (items: files), then again with all known.
void BM_ScanNewSet(benchmark::State& state)
{
    Station& s = TheStation();
    for (auto _ : state) {
        ExamInbox inbox(s.folder);
        inbox.Scan();
        inbox.SettleAll();
        if (inbox.ReadyCount() != 1)
            state.SkipWithError("the set was not grouped");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kImages);
}
BENCHMARK(BM_ScanNewSet)->Unit(benchmark::kMicrosecond);

void BM_RescanKnownSet(benchmark::State& state)
{
    ExamInbox inbox(TheStation().folder);
    inbox.Scan();
    for (auto _ : state)
        inbox.Scan();
    state.SetItemsProcessed(int64_t(state.iterations()) * kImages);
}
BENCHMARK(BM_RescanKnownSet)->Unit(benchmark::kMicrosecond);

// Output size of the stitch, known after one save.
size_t StitchedBytes()
{
    Station& s = TheStation();
    if (s.dlg->GetView()->GetLayers().size() != size_t(kImages))
        s.dlg->LoadReceivedImages(s.folder);
    int w = 0, h = 0;
    s.dlg->GetView()->StitchThreeImages(&w, &h);
    return size_t(w) * h * 2;
}

void BM_MemcpyStitched(benchmark::State& state) { MemcpyLoop(state, StitchedBytes()); }
BENCHMARK(BM_MemcpyStitched)->Unit(benchmark::kMillisecond);

// Anchor of the write: the stitched bytes written to a file of the same folder.
void BM_WriteStitchedBytes(benchmark::State& state)
{
    const size_t bytes = StitchedBytes();
    const std::vector<char> data(bytes, 1);
    const std::string path = JoinPath(TheStation().folder, "plain.raw");
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, bytes, f);
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WriteStitchedBytes)->Unit(benchmark::kMillisecond);

// "Save": stitch, insert into the template, write the file.
void BM_Save(benchmark::State& state)
{
    Station& s = TheStation();
    const size_t bytes = StitchedBytes();
    bool saved = true;
    int step = 1;
    for (auto _ : state) {
        s.dlg->OnSave();
        // Every save is an instance of its own: the outbox would fill up.
        state.PauseTiming();
        // A set unchanged since its save is not saved again: each round moves a layer a pixel.
        if (ExamSet* exam = s.dlg->GetExam()) {
            ExamPlacement placement = exam->GetPlacement(1);
            placement.y += step;
            step = -step;
            exam->SetPlacement(1, placement);
        }
        saved = saved && std::filesystem::exists(s.dlg->GetSavedPath());
        std::filesystem::remove_all(std::filesystem::path(s.dlg->GetSavedPath()).parent_path());
        state.ResumeTiming();
    }
    if (!saved)
        state.SkipWithError("nothing saved");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheStation().dlg.reset();
    return 0;
}
