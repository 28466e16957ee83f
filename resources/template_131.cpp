// Dialog template 131: the Calibration page.
//
// Top to bottom: "Bright && Dark Frame" with the capture buttons beside the
// bright list and the Dark and BPM indicators; "Input BPM Conditions" with
// the thresholds and "BPM Generate"; "Bright && Contrast Control" with the
// two sliders; "Save BMP File". Below them the "Dark Average" group, hidden
// until the administrator view shows it.
#include "resources/dialog_templates.h"
#include "resources/template_control.h"

#include "resources/calibration_ids.h"

namespace {

using namespace calibration_ids;

using template_parts::control;

ControlTemplate label(int x, int y, int width, int height, std::string caption,
                      uint32_t style = kStyleNone)
{
    return control(kStaticId, ControlKind::Static, x, y, width, height, std::move(caption), style);
}

ControlTemplate frame(int x, int y, int width, int height, std::string caption,
                      uint32_t style = kStyleNone)
{
    return control(kStaticId, ControlKind::GroupBox, x, y, width, height, std::move(caption),
                   style);
}

// The list sits beside its frame and the sliders beside their value read-outs,
// so neither a label nor the frame names them.
ControlTemplate named(ControlTemplate c, std::string name)
{
    c.name = std::move(name);
    return c;
}

} // namespace

const DialogTemplate& dialogTemplate131()
{
    using K = ControlKind;
    static const DialogTemplate t{
        .id = 131,
        .caption = "",
        .width = 276,
        .height = 368,
        .child = true,
        .controls =
            {
                frame(7, 6, 120, 104, "Bright && Dark Frame"),
                control(kIdGetBright, K::Button, 14, 19, 105, 25, "Get Bright"),
                control(kIdGetDark, K::Button, 14, 49, 105, 25, "Get Dark"),
                control(kIdDeleteBrightFile, K::Button, 14, 79, 105, 25,
                        "Delete selected Bright file"),
                named(control(kIdBrightList, K::ListBox, 133, 9, 135, 84, "",
                              kStyleSorted | kStyleBorder),
                      "Bright files"),
                label(137, 99, 16, 8, "Dark"),
                control(kIdDarkIndicator, K::Edit, 153, 97, 38, 12, "", kStyleCenter),
                label(200, 99, 14, 8, "BPM"),
                control(kIdBpmIndicator, K::Edit, 222, 97, 40, 12, "", kStyleCenter),

                frame(7, 112, 259, 55, "Input BPM Conditions"),
                label(15, 125, 50, 8, "Bright Frame "),
                label(15, 134, 52, 8, "(Percentage %)"),
                label(15, 146, 40, 8, "Dark Frame"),
                label(15, 153, 30, 8, "(Value)"),
                label(71, 129, 22, 8, "High ::"),
                label(71, 148, 22, 8, "High ::"),
                label(139, 129, 22, 8, "Low ::"),
                label(139, 148, 22, 8, "Low ::"),
                control(kIdBrightHigh, K::Edit, 96, 128, 30, 12, "", kStyleCenter),
                control(kIdBrightLow, K::Edit, 165, 128, 30, 12, "", kStyleCenter),
                control(kIdDarkHigh, K::Edit, 96, 148, 30, 12, "", kStyleCenter),
                control(kIdDarkLow, K::Edit, 165, 148, 30, 12, "", kStyleCenter),
                control(kIdBpmGenerate, K::Button, 201, 128, 61, 32, "BPM Generate"),

                frame(7, 168, 259, 55, "Bright && Contrast Control"),
                label(16, 185, 50, 8, "Bright Control"),
                label(16, 205, 56, 8, "Contrast Control"),
                control(kIdBrightnessValue, K::Static, 78, 186, 30, 8, "0", kStyleCenter),
                control(kIdContrastValue, K::Static, 78, 205, 30, 8, "0", kStyleCenter),
                named(control(kIdBrightnessSlider, K::Slider, 110, 183, 153, 16), "Bright Control"),
                named(control(kIdContrastSlider, K::Slider, 110, 202, 153, 16), "Contrast Control"),

                frame(7, 224, 259, 41, "Save BMP File"),
                control(kIdSaveBmp, K::Button, 19, 241, 45, 17, "Save BMP"),
                control(kIdBmpPath, K::Edit, 73, 243, 183, 14, "", kStyleReadOnly),

                control(kIdDarkAverageFrame, K::GroupBox, 7, 272, 259, 48, "Dark Average",
                        kStyleHidden),
                control(kIdDarkAverage, K::Button, 14, 287, 60, 25, "Dark average", kStyleHidden),
                control(kIdDarkAverageLabel, K::Static, 82, 293, 86, 8,
                        "Number of Dark Frame ::", kStyleHidden),
                control(kIdDarkAverageCount, K::Edit, 170, 291, 30, 12, "", kStyleHidden),
                named(control(kIdDarkAverageDone, K::Edit, 206, 291, 30, 12, "",
                              kStyleHidden | kStyleDisabled),
                      "Frames captured"),
                // The group holds the count, which bright averaging shares.
                control(kIdAverageBright, K::CheckBox, 82, 306, 100, 10, "Average bright frames",
                        kStyleHidden),
            },
    };
    return t;
}
