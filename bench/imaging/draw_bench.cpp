// Drawing the display image into an image area of the main window template's
// size (325 x 301 dialog units): the off-screen composition by nearest
// sampling and the one copy to the (offscreen) screen. Needs no detector.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "imaging/image_area.h"
#include "platform/dialog.h"
#include "resources/dialog_templates.h"

namespace {

constexpr size_t kDisplayBytes = size_t(3072) * 3072 * 3;

struct Scene {
    Dialog window{dialogTemplate102()};
    QWidget* area = nullptr;
    std::vector<uint8_t> display = std::vector<uint8_t>(kDisplayBytes);
    Scene()
    {
        window.Create(nullptr);
        window.show();
        // The main window's image area: the template's one black frame.
        for (const ControlTemplate& control : dialogTemplate102().controls)
            if (control.kind == ControlKind::BlackFrame)
                area = window.GetDlgItem(control.id);
        for (size_t i = 0; i < display.size(); ++i)
            display[i] = uint8_t(i * 2654435761u >> 24);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_DrawImageCompose(benchmark::State& state)
{
    Scene& s = scene();
    ImageArea& view = ImageArea::of(s.area);
    for (auto _ : state) {
        view.present(s.display.data());
        benchmark::DoNotOptimize(view.picture().constBits());
    }
    state.counters["width"] = view.width();
    state.counters["height"] = view.height();
}
BENCHMARK(BM_DrawImageCompose)->Unit(benchmark::kMicrosecond);

void BM_DrawImageComposeAndPaint(benchmark::State& state)
{
    Scene& s = scene();
    ImageArea& view = ImageArea::of(s.area);
    for (auto _ : state) {
        view.present(s.display.data());
        view.repaint(); // the copy to the screen, done at once rather than at the next paint
    }
}
BENCHMARK(BM_DrawImageComposeAndPaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QSize size = scene().area->size();
    std::printf("\nImage area of the template: %d x %d pixels\n", size.width(), size.height());
    return 0;
}
