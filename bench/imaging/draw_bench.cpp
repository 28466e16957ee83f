// Drawing the display image into an image area of the main window template's
// size (325 x 301 dialog units): the off-screen composition by nearest
// sampling and the one copy to the (offscreen) screen, as multiples of a frame
// copy. Needs no detector.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/frame_copy_ratio.h"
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

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Made after the application and gone before it, as widgets must be.
    Scene scene;
    ImageArea& view = ImageArea::of(scene.area);
    bench::addTimed("draw: compose", [&] {
        view.present(scene.display.data());
        benchmark::DoNotOptimize(view.picture().constBits());
    });
    // The copy to the screen, done at once rather than at the next paint.
    bench::addTimed("draw: compose and paint", [&] {
        view.present(scene.display.data());
        view.repaint();
    });
    const QSize size = scene.area->size();
    std::printf("Image area of the template: %d x %d pixels\n", size.width(), size.height());
    return bench::runMain(argc, argv);
}
