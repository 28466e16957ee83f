// The image viewer's redraw of a 3072 x 3072 frame on the (offscreen)
// screen: the windowed picture drawn and painted, at a new window/level, a
// new zoom and a new position, as multiples of a frame copy. Three canvas
// sizes: the whole frame at 1:1 (3072 x 3072, every frame pixel drawn once),
// a full-HD and a 4K full screen with the frame fitted.
#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/frame_copy_ratio.h"
#include "viewer/frame_canvas.h"

namespace {

constexpr int kSide = 3072;

std::vector<uint16_t> detectorLike()
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(5000, 60);
    std::vector<uint16_t> frame(std::size_t(kSide) * kSide);
    for (auto& v : frame)
        v = uint16_t(std::clamp(noise(rng), 0.0, 16383.0));
    return frame;
}

struct Canvas {
    std::string name;
    FrameCanvas widget;
    bool actualSize = false;
};

void addRedraws(Canvas& c)
{
    FrameCanvas& canvas = c.widget;
    const auto reset = [&canvas, actual = c.actualSize] {
        if (actual)
            canvas.setView(1.0, QPointF(kSide / 2.0, kSide / 2.0));
        else
            canvas.fitToWindow();
    };
    reset();
    // Each iteration changes what is shown, then draws and paints it at once.
    static int turn = 0;
    bench::addTimed(c.name + ": new window", [&canvas] {
        canvas.setWindowLevel({4800 + (++turn % 2) * 200, 1500, false});
        canvas.repaint();
    });
    bench::addTimed(c.name + ": new zoom", [&canvas, reset] {
        if (++turn % 2)
            canvas.zoomIn();
        else
            reset();
        canvas.repaint();
    });
    bench::addTimed(c.name + ": new position", [&canvas] {
        canvas.setView(canvas.transform().scale(),
                       QPointF(kSide / 2.0 + (++turn % 2) * 7, kSide / 2.0));
        canvas.repaint();
    });
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::vector<uint16_t> frame = detectorLike();
    const FrameProvider provider = [&frame] { return ViewedFrame{frame.data(), kSide, kSide}; };
    // Made after the application and gone before it, as widgets must be.
    std::vector<std::unique_ptr<Canvas>> canvases;
    const struct {
        const char* name;
        QSize size;
        bool actualSize;
    } sizes[] = {{"whole frame 1:1 (3072 x 3072)", {kSide, kSide}, true},
                 {"fitted, full HD (1920 x 1080)", {1920, 1080}, false},
                 {"fitted, 4K (3840 x 2160)", {3840, 2160}, false}};
    for (const auto& s : sizes) {
        auto c = std::make_unique<Canvas>();
        c->name = s.name;
        c->actualSize = s.actualSize;
        c->widget.setFrameProvider(provider);
        c->widget.resize(s.size);
        c->widget.show();
        addRedraws(*c);
        canvases.push_back(std::move(c));
    }
    QApplication::processEvents();
    return bench::runMain(argc, argv);
}
