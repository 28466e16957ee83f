// Dialog templates kept as data: per control its id, kind, position and size in
// dialog units, caption or list items, and style. The builder (dialog.h) turns
// a template into Qt widgets placed at absolute positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ControlKind {
    Static,     // text label; kStyleCenter/kStyleBorder apply
    BlackFrame, // static black frame (the image area)
    Icon,       // static showing the application icon
    Edit,       // single-line edit; kStyleReadOnly, kStylePassword apply
    Button,
    DefaultButton,
    CheckBox,
    RadioButton, // kStyleGroup starts a new radio group
    GroupBox,
    DropDownList,  // non-editable combo box; kStyleSorted keeps items sorted
    DropDownCombo, // editable combo box
    ListView,      // report-mode list (the event log)
    TabControl,
    ProgressBar,
    Slider,
    IpAddress, // dotted-quad address edit
    ListBox,   // single-selection list; kStyleSorted keeps items sorted
};

enum ControlStyle : uint32_t {
    kStyleNone = 0,
    kStyleHidden = 1u << 0,
    kStyleDisabled = 1u << 1,
    kStyleSorted = 1u << 2,
    kStyleGroup = 1u << 3,
    kStyleReadOnly = 1u << 4,
    kStylePassword = 1u << 5,
    kStyleCenter = 1u << 6,
    kStyleBorder = 1u << 7,
    kStyleChecked = 1u << 8, // initial check state for check boxes
};

inline constexpr int kStaticId = -1; // controls nobody addresses

struct ControlTemplate {
    int id = kStaticId;
    ControlKind kind = ControlKind::Static;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    std::string caption;                     // UTF-8
    std::vector<std::string> items;          // list items in loading order, UTF-8
    uint32_t style = kStyleNone;
    // The name assistive tools read, for a control that neither its caption
    // nor a label beside it names well (control_names.h); UTF-8.
    std::string name;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;       // window title; empty for a child page
    int width = 0, height = 0; // dialog units
    bool child = false;        // a page inside the tab control rather than a window
    std::string fontName = "MS Shell Dlg";
    int fontPoints = 8;
    std::vector<ControlTemplate> controls;
};

// Ids that occur more than once in a template (kStaticId excepted); empty when valid.
std::vector<int> duplicateControlIds(const DialogTemplate& dialogTemplate);
