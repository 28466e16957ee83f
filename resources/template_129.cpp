// Dialog template 129: the Acquisition page.
//
// Top to bottom: "Capture Memory Test" with the hidden admin display shift and
// "Normalization"; "Image Rotate" and "Image Trans"; "Progress" with the time
// label; the correction check boxes; "File Name" with Browse and "G-Filter";
// "Acquisition" and "RESET". Below the visible part the controls that are never
// shown but hold values: the Option bits F7 .. F0 and the ready-command lists.
#include "resources/dialog_templates.h"
#include "resources/template_control.h"

#include "resources/acquisition_ids.h"

namespace {

using namespace acquisition_ids;

using template_parts::control;

// Fills ControlTemplate's fields by position: id, kind, geometry, an empty caption, the item list,
// style and name. This order must follow the field order of ControlTemplate.
ControlTemplate list(int id, ControlKind kind, int x, int y, int width, int height,
                     std::vector<std::string> items, uint32_t style, std::string name = {})
{
    return {id, kind, x, y, width, height, {}, std::move(items), style, std::move(name)};
}

// A captioned group box. Most frames pass kStaticId, but the Normalization frame passes its own
// id, so code can address it like the hidden admin controls it encloses.
ControlTemplate frame(int id, int x, int y, int width, int height, std::string caption,
                      uint32_t style = kStyleNone)
{
    return control(id, ControlKind::GroupBox, x, y, width, height, std::move(caption), style);
}

} // namespace

// Returns the Acquisition page's template, built once. Child is true, so it is laid out as a page,
// not as a top-level window like templates 100 and 102. The visible controls end at the buttons'
// bottom edge, 210 + 34 = 244. The hidden value holders sit below y 250: the Option bits F7 to F0
// and the LED, ready, ACT and HSM lists.
const DialogTemplate& dialogTemplate129()
{
    using K = ControlKind;
    // The sorted lists keep their given order, because the items are already ascending: "0" to
    // "8", "Normal" before "Pattern", and "Off" before "On", since f sorts before n. ACT and HSM
    // are not sorted but also list "OFF" first. Of the rotation radios, only kIdRotate0 carries
    // kStyleGroup, which starts the group the other three follow; ids 1084 to 1087 run in the
    // order 0, 90, 180, 270. The Option check boxes step from F7 at x 23 to F0 at x 239, 30 or 32
    // apart.
    static const DialogTemplate t{
        .id = 129,
        .caption = "",
        .width = 276,
        .height = 389,
        .child = true,
        .controls =
            {
                control(kIdGainCorrection, K::CheckBox, 20, 135, 65, 10, "Gain Correction"),
                control(kIdOffsetCorrection, K::CheckBox, 89, 135, 72, 10, "Offset Correction"),
                control(kIdBpmCorrection, K::CheckBox, 183, 136, 65, 10, "BPM Correction"),
                control(kIdFileName, K::Edit, 15, 188, 132, 13, "", kStyleBorder),
                control(kIdBrowse, K::DefaultButton, 151, 172, 46, 31, "Browse"),
                control(kIdAcquisition, K::DefaultButton, 9, 210, 175, 34, "Acquisition"),
                control(kIdReset, K::DefaultButton, 191, 210, 72, 34, "RESET"),
                list(kIdImageMode, K::DropDownList, 16, 20, 115, 19, {"Normal", "Pattern"},
                     kStyleSorted),
                list(kIdDisplayShift, K::DropDownList, 156, 18, 39, 14,
                     {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, kStyleSorted | kStyleHidden,
                     "Display Shift"),
                control(kIdNormalization, K::Button, 204, 17, 57, 16, "Normalization",
                        kStyleHidden),
                control(kIdProgress, K::ProgressBar, 13, 86, 182, 18, "", kStyleBorder),
                control(kIdTimeLabel, K::Static, 203, 86, 57, 18, "00/00/0000 00:00:00",
                        kStyleCenter | kStyleBorder),
                control(kIdFolder, K::Static, 16, 175, 69, 8, "C:\\"),
                frame(kStaticId, 7, 6, 134, 32, "Capture Memory Test"),
                frame(kIdNormalizationFrame, 148, 6, 120, 32, "Normalization", kStyleHidden),
                frame(kStaticId, 7, 70, 263, 40, "Progress"),
                frame(kStaticId, 8, 119, 158, 34, "Gain && Offset Correction"),
                frame(kStaticId, 172, 119, 98, 34, "Bad Pixel Map Correction"),
                frame(kStaticId, 8, 163, 193, 44, "File Name"),
                frame(kStaticId, 7, 334, 83, 48, "LED_RSV0 && LED_RSV1", kStyleHidden),
                frame(kStaticId, 99, 350, 46, 32, "Ready to start", kStyleHidden),
                list(kIdLedUpper, K::DropDownList, 18, 348, 48, 12, {"Off", "On"},
                     kStyleSorted | kStyleHidden, "LED Upper"),
                list(kIdLedLower, K::DropDownCombo, 15, 363, 57, 15, {"Off", "On"},
                     kStyleSorted | kStyleHidden, "LED Lower"),
                list(kIdReadyToStart, K::DropDownCombo, 105, 361, 36, 13, {"Off", "On"},
                     kStyleSorted | kStyleHidden),
                frame(kStaticId, 205, 163, 57, 44, "G-Filter"),
                control(kIdGFilter, K::CheckBox, 212, 181, 39, 10, "G-Filter"),
                control(kIdOptionF7, K::CheckBox, 23, 264, 24, 10, "F7", kStyleHidden),
                control(kIdOptionF6, K::CheckBox, 53, 264, 24, 10, "F6", kStyleHidden),
                control(kIdOptionF5, K::CheckBox, 85, 264, 24, 10, "F5", kStyleHidden),
                control(kIdOptionF4, K::CheckBox, 115, 264, 24, 10, "F4", kStyleHidden),
                control(kIdOptionF3, K::CheckBox, 147, 264, 24, 10, "F3", kStyleHidden),
                control(kIdOptionF2, K::CheckBox, 177, 264, 24, 10, "F2", kStyleHidden),
                control(kIdOptionF1, K::CheckBox, 209, 264, 24, 10, "F1", kStyleHidden),
                control(kIdOptionF0, K::CheckBox, 239, 264, 24, 10, "F0", kStyleHidden),
                frame(kStaticId, 7, 252, 262, 28, "Option", kStyleHidden),
                frame(kStaticId, 159, 343, 100, 39, "Options", kStyleHidden),
                control(kStaticId, K::Static, 169, 354, 14, 8, "ACT", kStyleHidden),
                control(kStaticId, K::Static, 169, 367, 15, 8, "HSM", kStyleHidden),
                list(kIdAct, K::DropDownList, 194, 351, 61, 30, {"OFF", "ON"}, kStyleHidden),
                list(kIdHsm, K::DropDownList, 194, 366, 61, 30, {"OFF", "ON"}, kStyleHidden),
                control(kIdRotate0, K::RadioButton, 17, 53, 20, 10, "0", kStyleGroup),
                control(kIdRotate90, K::RadioButton, 44, 53, 24, 10, "90"),
                control(kIdRotate180, K::RadioButton, 74, 53, 28, 10, "180"),
                control(kIdRotate270, K::RadioButton, 107, 53, 28, 10, "270"),
                frame(kStaticId, 6, 39, 142, 30, "Image Rotate"),
                control(kIdFullLoadImage, K::CheckBox, 161, 52, 66, 10, "Full Load Image"),
                frame(kStaticId, 152, 40, 117, 30, "Image Trans"),
            },
    };
    // Every call returns the same static object, so a reference a dialog keeps stays valid for the
    // whole run.
    return t;
}
