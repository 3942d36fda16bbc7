// Windowing, painting and stitching against plain memory-speed loops over the same bytes.
#include "view/cplavexctrl.h"
#include "view/windowlevel.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

std::vector<uint16_t> Noise(size_t count, int bits)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, (1 << bits) - 1);
    std::vector<uint16_t> out(count);
    for (uint16_t& v : out)
        v = uint16_t(value(rng));
    return out;
}

constexpr int kReducedW = 600, kReducedH = 500;

// Anchor: one lookup per pixel through a ready table.
void BM_PlainLookupTable(benchmark::State& state)
{
    const auto source = Noise(size_t(kReducedW) * kReducedH, 14);
    std::vector<uint8_t> target(source.size());
    std::vector<uint8_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(i >> 6);
    for (auto _ : state) {
        const uint16_t* in = source.data();
        const uint8_t* lut = table.data();
        uint8_t* out = target.data();
        for (size_t i = 0, n = source.size(); i < n; ++i)
            out[i] = lut[in[i]];
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_PlainLookupTable)->Unit(benchmark::kMicrosecond);

void BM_ApplyWindowLevel(benchmark::State& state)
{
    const auto source = Noise(size_t(kReducedW) * kReducedH, 14);
    std::vector<uint8_t> target(source.size());
    int level = 8192;
    for (auto _ : state) {
        ApplyWindowLevel(source.data(), target.data(), kReducedW, kReducedH, 14, 16383, level++);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_ApplyWindowLevel)->Unit(benchmark::kMicrosecond);

// Table, conversion and picture build of one mouse step.
void BM_RightDragStepPicture(benchmark::State& state)
{
    const auto source = Noise(size_t(kReducedW) * kReducedH, 14);
    QImage picture;
    int level = 8192;
    for (auto _ : state) {
        RenderLayerPicture(source.data(), kReducedW, kReducedH, 14, 16383, level++, &picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_RightDragStepPicture)->Unit(benchmark::kMicrosecond);

constexpr int kColumns = 2500, kRows = 3000, kScale = 5;

// The view's dialog stand-in.
struct BenchOwner : PlavexCtrlOwner {
    int GetFixHorizontal() const override { return 0; }
    int GetFixVertical() const override { return 0; }
    int GetFixImages() const override { return 0; }
    int GetSetPoint(int) const override { return 0; }
    int GetPointTaken(int) const override { return 0; }
    void SetPointTaken(int, int) override {}
    void SelectLayerButton(int) override {}
    void SetTitle(const std::string&) override {}
};

// The layer model: reduced and full pixels of three 2500 × 3000 images.
struct BenchModel : LayerModel {
    std::vector<std::vector<uint16_t>> reduced, full;
    std::vector<QPoint> placements;
    int LayerCount() const override { return int(full.size()); }
    LayerImage Image(int id) const override
    {
        LayerImage image;
        image.nColumns = kColumns;
        image.nRows = kRows;
        image.nReducedWidth = kColumns / kScale;
        image.nReducedHeight = kRows / kScale;
        image.nReduction = kScale;
        image.reduced = {reduced[size_t(id)].data(), reduced[size_t(id)].size()};
        image.full = {full[size_t(id)].data(), full[size_t(id)].size()};
        return image;
    }
    QPoint Placement(int id) const override { return placements[size_t(id)]; }
    void MoveLayer(int id, QPoint topLeft) override { placements[size_t(id)] = topLeft; }
    std::vector<QPoint> Points(int) const override { return {}; }
    void SetPoints(int, std::vector<QPoint>) override {}
};
// The view control's rectangle of the main dialog in pixels (309 × 606 dialog units).
constexpr int kViewW = 463, kViewH = 984;

// A loaded view of three images as the loader builds it: end to end, 10 % overlap, shown whole.
struct LoadedView {
    BenchOwner owner;
    BenchModel model;
    CPlavexCtrl ctrl;
    LoadedView()
    {
        ctrl.resize(kViewW, kViewH);
        ctrl.SetOwner(&owner);
        const int w = kColumns / kScale, h = kRows / kScale;
        for (int i = 0; i < 3; ++i) {
            model.full.push_back(Noise(size_t(kColumns) * kRows, 14));
            std::vector<uint16_t> reduced(size_t(w) * h);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    reduced[size_t(r) * w + c] = model.full.back()[size_t(r * kScale) * kColumns + c * kScale];
            model.reduced.push_back(std::move(reduced));
            model.placements.emplace_back(0, kRows * i - kRows * i / 10);
        }
        ctrl.SetModel(&model);
    }
    void Send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(pos), QPointF(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&ctrl, &event);
    }
};

LoadedView& View()
{
    static LoadedView view;
    return view;
}

// One mouse-move of a linked right drag: every layer's reduced picture (500 × 600) windowed
// again, then the view repainted as the screen would.
void BM_LinkedWindowStepThreeLayers(benchmark::State& state)
{
    LoadedView& v = View();
    v.ctrl.Fit();
    const QPoint start(kViewW / 2, kViewH / 2);
    QImage screen(v.ctrl.size(), QImage::Format_RGB32);
    v.Send(QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
    int y = start.y();
    for (auto _ : state) {
        v.Send(QEvent::MouseMove, {start.x(), (y++ % 2) ? start.y() - 1 : start.y()},
               Qt::NoButton, Qt::RightButton);
        v.ctrl.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    v.Send(QEvent::MouseButtonRelease, start, Qt::RightButton, Qt::NoButton);
}
BENCHMARK(BM_LinkedWindowStepThreeLayers)->Unit(benchmark::kMicrosecond);

// One repaint of the whole view. zoom 1 = the whole arrangement (reduced pictures); zoom 4 =
// four times closer, where the visible full-resolution region is rendered: `pan` moves the view
// one pixel per repaint, so that nothing rendered before can be reused. `matched`: with matched
// brightness, whose tones are in the layers' tables (computed at the first repaint).
void PaintOnce(benchmark::State& state, double zoom, bool pan, bool matched = false)
{
    LoadedView& v = View();
    v.ctrl.SetMatchedBrightness(matched);
    v.ctrl.Fit();
    if (zoom > 1)
        v.ctrl.ZoomAt(QPointF(kViewW / 2.0, kViewH / 2.0), zoom);
    QImage screen(v.ctrl.size(), QImage::Format_RGB32);
    int step = 0;
    for (auto _ : state) {
        if (pan)
            v.ctrl.PanBy(QPointF(0, (step++ % 2) ? 1 : -1));
        v.ctrl.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    v.ctrl.Fit();
    v.ctrl.SetMatchedBrightness(false);
}

void BM_PaintFit(benchmark::State& state) { PaintOnce(state, 1, false); }
BENCHMARK(BM_PaintFit)->Unit(benchmark::kMicrosecond);

void BM_PaintZoom4Panning(benchmark::State& state) { PaintOnce(state, 4, true); }
BENCHMARK(BM_PaintZoom4Panning)->Unit(benchmark::kMicrosecond);

void BM_PaintZoom4AtRest(benchmark::State& state) { PaintOnce(state, 4, false); }
BENCHMARK(BM_PaintZoom4AtRest)->Unit(benchmark::kMicrosecond);

void BM_PaintFitMatched(benchmark::State& state) { PaintOnce(state, 1, false, true); }
BENCHMARK(BM_PaintFitMatched)->Unit(benchmark::kMicrosecond);

void BM_PaintZoom4PanningMatched(benchmark::State& state) { PaintOnce(state, 4, true, true); }
BENCHMARK(BM_PaintZoom4PanningMatched)->Unit(benchmark::kMicrosecond);

// One repaint at fit with matched brightness while the middle layer moves a pixel per repaint,
// as under a drag: the tones of both its seams fitted again and every other layer's picture
// rendered again with its new tone.
void BM_PaintFitMatchedLayerMoving(benchmark::State& state)
{
    LoadedView& v = View();
    v.ctrl.SetMatchedBrightness(true);
    v.ctrl.Fit();
    QImage screen(v.ctrl.size(), QImage::Format_RGB32);
    const QPoint start = v.model.Placement(1);
    int step = 0;
    for (auto _ : state) {
        v.model.MoveLayer(1, start + QPoint(0, (step++ % 2) ? 1 : 0));
        v.ctrl.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    v.model.MoveLayer(1, start);
    v.ctrl.SetMatchedBrightness(false);
}
BENCHMARK(BM_PaintFitMatchedLayerMoving)->Unit(benchmark::kMicrosecond);

// One paint during a drag at fit: the grabbed layer drawn last.
void BM_PaintFitGrabbed(benchmark::State& state)
{
    LoadedView& v = View();
    v.ctrl.Fit();
    const QPoint start(kViewW / 2, kViewH / 2);
    v.Send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QImage screen(v.ctrl.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        v.ctrl.render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    v.Send(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_PaintFitGrabbed)->Unit(benchmark::kMicrosecond);

// What a button action costs: sort and fit.
void BM_Refresh(benchmark::State& state)
{
    LoadedView& v = View();
    for (auto _ : state)
        v.ctrl.Refresh();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

void BM_StitchThree(benchmark::State& state)
{
    LoadedView& v = View();
    int w = 0, h = 0;
    for (auto _ : state) {
        auto out = v.ctrl.StitchThreeImages(&w, &h);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
    state.counters["W"] = w;
    state.counters["H"] = h;
}
BENCHMARK(BM_StitchThree)->Unit(benchmark::kMillisecond);

// Anchor: the output's bytes copied into a fresh buffer, as the stitch has to.
void BM_MemcpyOutput(benchmark::State& state)
{
    LoadedView& v = View();
    int w = 0, h = 0;
    v.ctrl.StitchThreeImages(&w, &h);
    const size_t count = size_t(w) * size_t(h);
    std::vector<uint16_t> source(count, 1);
    for (auto _ : state) {
        std::unique_ptr<uint16_t[]> out(new uint16_t[count]);
        std::memcpy(out.get(), source.data(), count * sizeof(uint16_t));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count) * 2);
}
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);

// The same copy into a buffer already mapped: the memory-speed floor without page faults.
void BM_MemcpyOutputWarm(benchmark::State& state)
{
    LoadedView& v = View();
    int w = 0, h = 0;
    v.ctrl.StitchThreeImages(&w, &h);
    const size_t count = size_t(w) * size_t(h);
    std::vector<uint16_t> source(count, 1), target(count, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), count * sizeof(uint16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count) * 2);
}
BENCHMARK(BM_MemcpyOutputWarm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
