/*
 * Turns a dialog template into Qt widgets placed at absolute positions. makeControl picks a widget
 * for each control kind. buildDialog sizes the dialog, then places and flags each control, forms
 * radio groups from runs of adjacent radio buttons and records the controls by id. nameControls
 * then sets the accessible names and label buddies. DialogUnits supplies every size and position,
 * so the units passed in must come from the font the dialog shows.
 */
#include "platform/dialog_builder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>

#include "platform/check_buttons.h"
#include "platform/control_names.h"
#include "platform/released_slider.h"
#include "platform/sorted_items.h"

namespace {

using platform::comboItems;
using platform::listItems;
using platform::sortedInsertIndex;

QWidget* makeLabel(const ControlTemplate& c, QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(c.caption), parent);
    label->setWordWrap(true);
    // Labels wrap and stay top-aligned, so a caption longer than its box flows onto more lines
    // instead of being cut off. The center style aligns horizontally only, and the border style
    // gives a sunken panel.
    label->setAlignment(((c.style & kStyleCenter) ? Qt::AlignHCenter : Qt::AlignLeft)
                        | Qt::AlignTop);
    if (c.style & kStyleBorder)
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

QWidget* makeBlackFrame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    // A plain frame draws its line in the WindowText role, so setting that role keeps the outline
    // black whatever the desktop theme is.
    QPalette palette = frame->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    frame->setPalette(palette);
    return frame;
}

QWidget* makeEdit(const ControlTemplate& c, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(c.caption), parent);
    edit->setReadOnly(c.style & kStyleReadOnly);
    if (c.kind == ControlKind::IpAddress) {
        // The validator limits only the digit count and the dots: up to four fields of at most
        // three digits each. It also accepts partial input such as "10.0." while typing, and a
        // field such as 999.
        static const QRegularExpression dottedQuad(
            QStringLiteral("^(\\d{0,3})(\\.\\d{0,3}){0,3}$"));
        edit->setValidator(new QRegularExpressionValidator(dottedQuad, edit));
    } else if (c.style & kStylePassword) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

QWidget* makeCombo(const ControlTemplate& c, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setEditable(c.kind == ControlKind::DropDownCombo);
    // NoInsert keeps Enter in an editable combo from adding the typed text as a new item, so items
    // change only through the template and AddString.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& item : c.items) {
        const QString text = QString::fromStdString(item);
        // A sorted combo places each template item at its ordered position among those inserted so
        // far; an unsorted one appends in template order.
        combo->insertItem((c.style & kStyleSorted) ? sortedInsertIndex(comboItems(combo), text)
                                                   : combo->count(),
                          text);
    }
    combo->setCurrentIndex(-1); // a new list has no selection
    // The edit text is set after the index is cleared, because changing the index rewrites an
    // editable combo's text.
    if (combo->isEditable())
        combo->setEditText(QString::fromStdString(c.caption));
    return combo;
}

QWidget* makeListBox(const ControlTemplate& c, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    // Single selection is what selectedRow relies on: the first selected item is the only one.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const std::string& item : c.items) {
        const QString text = QString::fromStdString(item);
        list->insertItem((c.style & kStyleSorted) ? sortedInsertIndex(listItems(list), text)
                                                  : list->count(),
                         text);
    }
    return list;
}

QWidget* makeListView(QWidget* parent)
{
    auto* table = new QTableWidget(parent);
    table->verticalHeader()->hide();
    // Whole rows are picked, one at a time, and never edited in place.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // Rows as tight as the list views of the original platform.
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(parent->font()).height() + 4);
    return table;
}

QWidget* makeControl(const ControlTemplate& c, QWidget* parent)
{
    const QString caption = QString::fromStdString(c.caption);
    switch (c.kind) {
    case ControlKind::Static:
        return makeLabel(c, parent);
    case ControlKind::BlackFrame:
        return makeBlackFrame(parent);
    case ControlKind::Icon: {
        auto* label = new QLabel(parent);
        // Shows the application's window icon at 32 by 32 pixels; the template's caption is not
        // used.
        label->setPixmap(QApplication::windowIcon().pixmap(32, 32));
        return label;
    }
    case ControlKind::Edit:
    case ControlKind::IpAddress:
        return makeEdit(c, parent);
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(caption, parent);
        // With auto-default off, Enter goes to the template's default button rather than to
        // whichever push button has the focus.
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::DefaultButton);
        return button;
    }
    case ControlKind::CheckBox: {
        auto* box = new DialogCheckBox(caption, parent);
        box->setChecked(c.style & kStyleChecked);
        return box;
    }
    case ControlKind::RadioButton: {
        // Its button group decides which one is checked. The radio button
        // stays auto-exclusive all the same: that is what makes assistive
        // tools present it as a radio button rather than a check box.
        auto* radio = new DialogRadioButton(caption, parent);
        radio->setChecked(c.style & kStyleChecked);
        return radio;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(caption, parent);
    case ControlKind::DropDownList:
    case ControlKind::DropDownCombo:
        return makeCombo(c, parent);
    case ControlKind::ListBox:
        return makeListBox(c, parent);
    case ControlKind::ListView:
        return makeListView(parent);
    case ControlKind::TabControl:
        return new QTabWidget(parent);
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        // Progress bars start empty over 0 to 100 with no percentage text.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::Slider: {
        // A slider taller than it is wide runs vertically; a square one runs horizontally.
        auto* slider =
            new ReleasedSlider(c.height > c.width ? Qt::Vertical : Qt::Horizontal, parent);
        slider->setRange(0, 100);
        return slider;
    }
    }
    // Reached only for a kind the switch does not list, so that every template control still
    // yields a widget and the widget list stays parallel to the template.
    return new QWidget(parent);
}

// Gives `widget` the name assistive tools read, and the parts a drop-down
// list opens or types into the same name.
void setAccessibleName(QWidget* widget, const QString& name)
{
    widget->setAccessibleName(name);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The popup view and the line edit of an editable combo are separate widgets that take the
        // focus on their own, so each gets the name too.
        combo->view()->setAccessibleName(name);
        if (combo->lineEdit() != nullptr)
            combo->lineEdit()->setAccessibleName(name);
    }
}

// Names the controls for assistive tools, and makes the label that names a
// control its buddy, so that tools relate the two (and a mnemonic in the
// label moves the focus to it).
void nameControls(const DialogTemplate& t, const std::vector<QWidget*>& widgets)
{
    // Names are indexed by template position, like widgets. A label index points at another entry
    // of the same vector, and a negative one means no label.
    const std::vector<ControlName> names = controlNames(t);
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i].name.empty())
            setAccessibleName(widgets[i], QString::fromStdString(names[i].name));
        if (names[i].label < 0)
            continue;
        auto* label = qobject_cast<QLabel*>(widgets[size_t(names[i].label)]);
        // A label that already has a buddy keeps it, so a label named by two controls stays with
        // the earlier one.
        if (label != nullptr && label->buddy() == nullptr)
            label->setBuddy(widgets[i]);
    }
}

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    QFontMetrics metrics(font);
    // The width of the 52 letters divided by 26 is twice the average letter width, and adding one
    // before halving rounds it. For example, a width of 364 gives 364/26 = 14, then (14+1)/2 = 7
    // pixels.
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseUnitX = (width / 26 + 1) / 2;
    m_nBaseUnitY = metrics.height();
}

QRect DialogUnits::toPixels(int x, int y, int width, int height) const
{
    // Adding half the divisor rounds to the nearest pixel. With a base of 7, 10 units give
    // (70+2)/4 = 18; with a base of 16, 14 units give (224+4)/8 = 28.
    auto horizontal = [this](int units) { return (units * m_nBaseUnitX + 2) / 4; };
    auto vertical = [this](int units) { return (units * m_nBaseUnitY + 4) / 8; };
    return QRect(horizontal(x), vertical(y), horizontal(width), vertical(height));
}

QFont dialogFont(const DialogTemplate& dialogTemplate)
{
    // The template's face ("MS Shell Dlg") does not exist here; the desktop's
    // sans face at the template's size stands in, and fontconfig falls back to
    // other faces (Nanum for Hangul) glyph by glyph.
    QFont font = QApplication::font();
    font.setPointSize(dialogTemplate.fontPoints);
    return font;
}

BuiltDialog buildDialog(QDialog& dialog, const DialogTemplate& t, const DialogUnits& units)
{
    BuiltDialog built;
    // An empty template caption leaves the window title unchanged.
    if (!t.caption.empty())
        dialog.setWindowTitle(QString::fromStdString(t.caption));
    const QRect size = units.toPixels(0, 0, t.width, t.height);
    // A child page gets only an initial size, so the page holding it may resize it. A window is
    // fixed because its controls sit at absolute positions.
    if (t.child)
        dialog.resize(size.size());
    else
        dialog.setFixedSize(size.size());

    std::vector<QWidget*> widgets; // in template order
    std::vector<QGroupBox*> groupBoxes;
    QButtonGroup* radios = nullptr;
    bool previousWasRadio = false;
    for (const ControlTemplate& c : t.controls) {
        // Every control, group boxes included, is a direct child of the dialog, so geometry is in
        // dialog coordinates and enclosure is only visual.
        QWidget* widget = makeControl(c, &dialog);
        widgets.push_back(widget);
        widget->setGeometry(units.toPixels(c.x, c.y, c.width, c.height));
        if (c.style & kStyleHidden)
            widget->hide();
        if (c.style & kStyleDisabled)
            widget->setEnabled(false);
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            groupBoxes.push_back(box);

        // A radio group starts at a radio button marked as group start or
        // following any other kind of control.
        if (c.kind == ControlKind::RadioButton) {
            // A new QButtonGroup starts after a non-radio control, at the group style, or when no
            // group exists yet, so radios is set before addButton. For example, radio, radio,
            // edit, radio forms a group of two and a group of one.
            if (!previousWasRadio || (c.style & kStyleGroup) || built.radioGroups.empty()) {
                built.radioGroups.emplace_back();
                radios = new QButtonGroup(&dialog);
                radios->setExclusive(true);
            }
            radios->addButton(static_cast<QRadioButton*>(widget));
            built.radioGroups.back().push_back(c.id);
        }
        // Any non-radio control, even one without an id, ends the current run.
        previousWasRadio = c.kind == ControlKind::RadioButton;

        // A control with the static id is still built, placed and named, and may join a radio
        // group, but it never enters the id map.
        if (c.id == kStaticId)
            continue;
        // A repeated id keeps the first control in the map; the later one stays on screen with no
        // object name.
        if (built.controls.count(c.id) != 0) {
            std::fprintf(stderr,
                         "dialog %d: control id %d is used more than once; only the first "
                         "one can be reached by id\n",
                         t.id, c.id);
            continue;
        }
        widget->setObjectName(QStringLiteral("id%1").arg(c.id));
        built.controls[c.id] = {widget, c.kind, (c.style & kStyleSorted) != 0};
    }
    // Naming runs after all widgets exist, because a label index may refer to any position in the
    // template.
    nameControls(t, widgets);
    // Group frames are drawn behind the controls they enclose and must not
    // take their clicks.
    for (QGroupBox* box : groupBoxes)
        box->lower();
    return built;
}
