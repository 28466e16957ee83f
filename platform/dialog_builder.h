// The dialog builder: turns a DialogTemplate into Qt widgets placed at
// absolute positions, with dialog units converted to pixels from the dialog
// font's average character size, as the original platform does. It knows
// nothing of what the controls are for; Dialog (dialog.h) reaches them by id
// and runs their handlers. GUI thread only.
#pragma once

#include <QFont>
#include <QRect>

#include <map>
#include <vector>

#include "platform/dialog_template.h"

class QDialog;
class QWidget;

// Dialog units of a font: horizontal units are quarters of its average
// character width, vertical ones eighths of its character height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    // Rounded to the nearest pixel.
    QRect toPixels(int x, int y, int width, int height) const;

private:
    int m_nBaseUnitX = 0;
    int m_nBaseUnitY = 0;
};

// The face that stands in for a template's font, at the template's size.
QFont dialogFont(const DialogTemplate& dialogTemplate);

struct BuiltControl {
    QWidget* widget = nullptr;
    ControlKind kind = ControlKind::Static;
    bool sorted = false; // a list that keeps its items sorted
};

struct BuiltDialog {
    // The controls that have an id; of two with the same id, the first.
    std::map<int, BuiltControl> controls;
    // The ids of each radio group, in template order.
    std::vector<std::vector<int>> radioGroups;
};

// Creates the template's controls as children of `dialog` and sizes it (a
// child page may be resized later; a window keeps its size). A new list has
// no selection. Each control gets the name assistive tools read, by the rule
// of control_names.h, with the label that names it as its buddy. Controls
// without an id are built but not returned.
BuiltDialog buildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate,
                        const DialogUnits& units);
