#include "platform/control_names.h"

#include <algorithm>
#include <climits>

namespace {

// The height of one line of a control, in dialog units: a drop-down list's
// template height includes the list it opens.
constexpr int kLineHeight = 14;
// A label may reach this far into the control it names.
constexpr int kLabelOverlap = 2;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

Box firstLine(const ControlTemplate& c)
{
    return {c.x, c.y, c.x + c.width, c.y + std::min(c.height, kLineHeight)};
}

bool namedByCaption(const ControlTemplate& c)
{
    switch (c.kind) {
    case ControlKind::Static:
    case ControlKind::GroupBox:
        return true;
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
        return !spokenText(c.caption).empty();
    default:
        return false;
    }
}

// The label just before control `index` on its row, or -1 when the nearest
// control to its left is no label (or there is none).
int labelBefore(const DialogTemplate& t, size_t index)
{
    const Box line = firstLine(t.controls[index]);
    int nearest = -1;
    int nearestRight = INT_MIN;
    for (size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& other = t.controls[i];
        if (i == index || other.kind == ControlKind::GroupBox)
            continue;
        const Box box = firstLine(other);
        const bool sameRow = box.top < line.bottom && line.top < box.bottom;
        const bool toTheLeft = box.left < line.left && box.right <= line.left + kLabelOverlap;
        if (sameRow && toTheLeft && box.right > nearestRight) {
            nearest = int(i);
            nearestRight = box.right;
        }
    }
    if (nearest < 0)
        return -1;
    const ControlTemplate& found = t.controls[size_t(nearest)];
    return found.kind == ControlKind::Static && !spokenText(found.caption).empty() ? nearest : -1;
}

// The caption of the smallest group box around control `index`, or "".
std::string enclosingGroup(const DialogTemplate& t, size_t index)
{
    const Box line = firstLine(t.controls[index]);
    std::string caption;
    long smallest = LONG_MAX;
    for (const ControlTemplate& group : t.controls) {
        if (group.kind != ControlKind::GroupBox || spokenText(group.caption).empty())
            continue;
        const bool around = group.x <= line.left && group.y <= line.top
            && group.x + group.width >= line.right && group.y + group.height >= line.bottom;
        const long area = long(group.width) * group.height;
        if (around && area < smallest) {
            smallest = area;
            caption = spokenText(group.caption);
        }
    }
    return caption;
}

} // namespace

std::string spokenText(const std::string& caption)
{
    std::string out;
    bool pendingSpace = false;
    for (size_t i = 0; i < caption.size(); ++i) {
        const char ch = caption[i];
        if (ch == '&') {
            if (i + 1 >= caption.size() || caption[i + 1] != '&')
                continue; // marks the next letter as the mnemonic
            ++i;          // "&&" is one "&"
        }
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += ch;
    }
    while (!out.empty() && (out.back() == ':' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::vector<ControlName> controlNames(const DialogTemplate& t)
{
    std::vector<ControlName> names(t.controls.size());
    for (size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        if (!c.name.empty()) {
            names[i].name = c.name;
        } else if (!namedByCaption(c)) {
            names[i].label = labelBefore(t, i);
            names[i].name = names[i].label >= 0
                ? spokenText(t.controls[size_t(names[i].label)].caption)
                : enclosingGroup(t, i);
        }
    }
    return names;
}
