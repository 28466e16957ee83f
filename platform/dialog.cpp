#include "platform/dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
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
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "platform/dialog_ids.h"
#include "platform/text.h"

namespace {

// Where a new item goes in a sorted list: after every item that does not sort
// after it, so equal items keep their order of insertion. The comparison
// ignores letter case, as the list controls the console was written for did.
int sortedInsertIndex(const QStringList& items, const QString& text)
{
    int index = 0;
    while (index < items.size() && QString::compare(items[index], text, Qt::CaseInsensitive) <= 0)
        ++index;
    return index;
}

QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QStringList listItems(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

int selectedRow(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// The address control's text as the console reads it: four dotted decimal
// fields, a blank field reading 0 ("" -> "0.0.0.0").
QString addressText(const QString& raw)
{
    QStringList fields = raw.split('.');
    QStringList out;
    for (int i = 0; i < 4; ++i)
        out << QString::number(i < fields.size() ? leadingInt(fields[i]) : 0);
    return out.join('.');
}

bool isButtonKind(ControlKind kind)
{
    return kind == ControlKind::Button || kind == ControlKind::DefaultButton
        || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

} // namespace

Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_template(dialogTemplate)
{
    computeBaseUnits();
}

Dialog::~Dialog() = default;

void Dialog::computeBaseUnits()
{
    // The template's face ("MS Shell Dlg") does not exist here; the desktop's
    // sans face at the template's size stands in, and fontconfig falls back to
    // other faces (Nanum for Hangul) glyph by glyph.
    QFont dialogFont = QApplication::font();
    dialogFont.setPointSize(m_template.fontPoints);
    setFont(dialogFont);
    QFontMetrics metrics(dialogFont);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseUnitX = (width / 26 + 1) / 2;
    m_nBaseUnitY = metrics.height();
}

QRect Dialog::DialogUnitsToPixels(int x, int y, int width, int height) const
{
    // Horizontal units are quarters of the average character width, vertical
    // ones eighths of the character height; rounded to the nearest pixel.
    auto horizontal = [this](int units) { return (units * m_nBaseUnitX + 2) / 4; };
    auto vertical = [this](int units) { return (units * m_nBaseUnitY + 4) / 8; };
    return QRect(horizontal(x), vertical(y), horizontal(width), vertical(height));
}

bool Dialog::Create(QWidget* parent)
{
    if (parent != nullptr)
        setParent(parent, Qt::Widget);
    if (!m_bCreated)
        build();
    return OnInitDialog();
}

int Dialog::DoModal()
{
    if (!m_bCreated)
        build();
    setResult(0);
    OnInitDialog();
    return exec();
}

void Dialog::EndDialog(int result)
{
    done(result);
}

void Dialog::build()
{
    m_bCreated = true;
    const DialogTemplate& t = m_template;
    if (!t.caption.empty())
        setWindowTitle(QString::fromStdString(t.caption));
    const QRect size = DialogUnitsToPixels(0, 0, t.width, t.height);
    if (t.child)
        resize(size.size());
    else
        setFixedSize(size.size());

    std::vector<QGroupBox*> groupBoxes;
    QButtonGroup* radios = nullptr;
    bool previousWasRadio = false;
    for (const ControlTemplate& c : t.controls) {
        QWidget* widget = makeControl(c);
        const QRect rect = DialogUnitsToPixels(c.x, c.y, c.width, c.height);
        widget->setGeometry(rect);
        if (c.style & kStyleHidden)
            widget->hide();
        if (c.style & kStyleDisabled)
            widget->setEnabled(false);
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            groupBoxes.push_back(box);

        // A radio group starts at a radio button marked as group start or
        // following any other kind of control.
        if (c.kind == ControlKind::RadioButton) {
            if (!previousWasRadio || (c.style & kStyleGroup) || m_radioGroups.empty()) {
                m_radioGroups.emplace_back();
                radios = new QButtonGroup(this);
                radios->setExclusive(true);
            }
            radios->addButton(static_cast<QRadioButton*>(widget));
            m_radioGroups.back().push_back(c.id);
        }
        previousWasRadio = c.kind == ControlKind::RadioButton;

        if (c.id == kStaticId)
            continue;
        if (m_controls.count(c.id) != 0) {
            std::fprintf(stderr,
                         "dialog %d: control id %d is used more than once; only the first "
                         "one can be reached by id\n",
                         t.id, c.id);
            continue;
        }
        widget->setObjectName(QStringLiteral("id%1").arg(c.id));
        m_controls[c.id] = widget;
        m_kinds[c.id] = c.kind;
        connectControl(c.id, widget, c.kind);
    }
    // Group frames are drawn behind the controls they enclose and must not
    // take their clicks.
    for (QGroupBox* box : groupBoxes)
        box->lower();
}

QWidget* Dialog::makeControl(const ControlTemplate& c)
{
    const QString caption = QString::fromStdString(c.caption);
    switch (c.kind) {
    case ControlKind::Static: {
        auto* label = new QLabel(caption, this);
        label->setWordWrap(true);
        label->setAlignment(((c.style & kStyleCenter) ? Qt::AlignHCenter : Qt::AlignLeft)
                            | Qt::AlignTop);
        if (c.style & kStyleBorder)
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return label;
    }
    case ControlKind::BlackFrame: {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(palette);
        return frame;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(this);
        label->setPixmap(QApplication::windowIcon().pixmap(32, 32));
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(caption, this);
        edit->setReadOnly(c.style & kStyleReadOnly);
        if (c.style & kStylePassword)
            edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    case ControlKind::IpAddress: {
        auto* edit = new QLineEdit(caption, this);
        static const QRegularExpression dottedQuad(
            QStringLiteral("^(\\d{0,3})(\\.\\d{0,3}){0,3}$"));
        edit->setValidator(new QRegularExpressionValidator(dottedQuad, edit));
        edit->setReadOnly(c.style & kStyleReadOnly);
        return edit;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(caption, this);
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::DefaultButton);
        return button;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(caption, this);
        box->setChecked(c.style & kStyleChecked);
        return box;
    }
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(caption, this);
        radio->setAutoExclusive(false); // exclusivity comes from the button group
        radio->setChecked(c.style & kStyleChecked);
        return radio;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(caption, this);
    case ControlKind::DropDownList:
    case ControlKind::DropDownCombo: {
        auto* combo = new QComboBox(this);
        combo->setEditable(c.kind == ControlKind::DropDownCombo);
        combo->setInsertPolicy(QComboBox::NoInsert);
        for (const std::string& item : c.items) {
            const QString text = QString::fromStdString(item);
            combo->insertItem((c.style & kStyleSorted) ? sortedInsertIndex(comboItems(combo), text)
                                                       : combo->count(),
                              text);
        }
        combo->setCurrentIndex(-1); // a new list has no selection
        if (combo->isEditable())
            combo->setEditText(caption);
        return combo;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        for (const std::string& item : c.items) {
            const QString text = QString::fromStdString(item);
            list->insertItem((c.style & kStyleSorted) ? sortedInsertIndex(listItems(list), text)
                                                      : list->count(),
                             text);
        }
        return list;
    }
    case ControlKind::ListView: {
        auto* table = new QTableWidget(this);
        table->verticalHeader()->hide();
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setWordWrap(false);
        // Rows as tight as the list views of the original platform.
        table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
        return table;
    }
    case ControlKind::TabControl:
        return new QTabWidget(this);
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::Slider: {
        auto* slider = new QSlider(c.height > c.width ? Qt::Vertical : Qt::Horizontal, this);
        slider->setRange(0, 100);
        return slider;
    }
    }
    return new QWidget(this);
}

void Dialog::connectControl(int id, QWidget* widget, ControlKind kind)
{
    auto run = [this, id] { runHandler(id); };
    switch (kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
        connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, this, run);
        break;
    case ControlKind::DropDownList:
    case ControlKind::DropDownCombo:
        connect(static_cast<QComboBox*>(widget), &QComboBox::activated, this, run);
        break;
    case ControlKind::ListBox:
        connect(static_cast<QListWidget*>(widget), &QListWidget::itemSelectionChanged, this, run);
        break;
    case ControlKind::TabControl:
        connect(static_cast<QTabWidget*>(widget), &QTabWidget::currentChanged, this, run);
        break;
    case ControlKind::Slider:
        connect(static_cast<QSlider*>(widget), &QSlider::valueChanged, this, run);
        break;
    case ControlKind::Edit:
    case ControlKind::IpAddress:
        connect(static_cast<QLineEdit*>(widget), &QLineEdit::textEdited, this, run);
        break;
    default:
        break;
    }
}

void Dialog::runHandler(int id)
{
    auto it = m_handlers.find(id);
    if (it == m_handlers.end()) {
        if (id == platform::kIdOk || id == platform::kIdCancel)
            EndDialog(id);
        return;
    }
    // A copy, so that a handler may replace its own registration.
    std::function<void()> handler = it->second;
    if (handler)
        handler();
}

void Dialog::OnCommand(int id, std::function<void()> handler)
{
    m_handlers[id] = std::move(handler);
}

void Dialog::SendCommand(int id)
{
    auto kind = m_kinds.find(id);
    if (kind != m_kinds.end() && isButtonKind(kind->second)) {
        auto* button = static_cast<QAbstractButton*>(m_controls.at(id));
        if (kind->second == ControlKind::RadioButton) {
            // A click on a radio button checks it (never unchecks it).
            if (!button->isEnabled())
                return;
            button->setChecked(true);
            runHandler(id);
            return;
        }
        button->click();
        return;
    }
    runHandler(id);
}

QWidget* Dialog::GetDlgItem(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QWidget* Dialog::control(int id, const char* operation) const
{
    QWidget* widget = GetDlgItem(id);
    if (widget == nullptr) {
        std::fprintf(stderr, "dialog %d: %s on unknown control id %d\n", templateId(), operation,
                     id);
        assert(!"unknown control id");
    }
    return widget;
}

QString Dialog::GetDlgItemText(int id) const
{
    QWidget* w = control(id, "GetDlgItemText");
    if (w == nullptr)
        return {};
    if (m_kinds.at(id) == ControlKind::IpAddress)
        return addressText(static_cast<QLineEdit*>(w)->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        int row = selectedRow(list);
        return row < 0 ? QString() : list->item(row)->text();
    }
    return w->windowTitle();
}

void Dialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* w = control(id, "SetDlgItemText");
    if (w == nullptr)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
        edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        box->setTitle(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(combo);
        if (combo->isEditable()) {
            combo->setEditText(text);
        } else if (int index = combo->findText(text, Qt::MatchFixedString); index >= 0) {
            // A drop-down list has no text of its own: the text selects its item.
            combo->setCurrentIndex(index);
        }
    } else {
        w->setWindowTitle(text);
    }
}

int Dialog::GetDlgItemInt(int id) const
{
    return leadingInt(GetDlgItemText(id));
}

void Dialog::SetDlgItemInt(int id, int value)
{
    SetDlgItemText(id, QString::number(value));
}

void Dialog::EnableItem(int id, bool enable)
{
    if (QWidget* w = control(id, "EnableItem"))
        w->setEnabled(enable);
}

bool Dialog::IsItemEnabled(int id) const
{
    QWidget* w = control(id, "IsItemEnabled");
    return w != nullptr && w->isEnabled();
}

void Dialog::ShowItem(int id, bool show)
{
    if (QWidget* w = control(id, "ShowItem"))
        w->setVisible(show);
}

bool Dialog::IsItemShown(int id) const
{
    QWidget* w = control(id, "IsItemShown");
    return w != nullptr && !w->isHidden();
}

bool Dialog::IsChecked(int id) const
{
    QWidget* w = control(id, "IsChecked");
    if (auto* box = qobject_cast<QCheckBox*>(w))
        return box->checkState() == Qt::Checked;
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->isChecked();
    return false;
}

void Dialog::SetCheck(int id, bool checked)
{
    auto* button = qobject_cast<QAbstractButton*>(control(id, "SetCheck"));
    if (button == nullptr)
        return;
    if (auto* radio = qobject_cast<QRadioButton*>(button);
        radio != nullptr && !checked && radio->group() != nullptr) {
        // An exclusive group refuses to uncheck its checked button.
        QButtonGroup* group = radio->group();
        group->setExclusive(false);
        radio->setChecked(false);
        group->setExclusive(true);
        return;
    }
    button->setChecked(checked);
}

int Dialog::GetCurSel(int id) const
{
    QWidget* w = control(id, "GetCurSel");
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentIndex();
    if (auto* list = qobject_cast<QListWidget*>(w))
        return selectedRow(list);
    if (auto* tab = qobject_cast<QTabWidget*>(w))
        return tab->currentIndex();
    return -1;
}

void Dialog::SetCurSel(int id, int index)
{
    QWidget* w = control(id, "SetCurSel");
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        QSignalBlocker quiet(list);
        if (index >= 0 && index < list->count()) {
            list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        } else {
            list->clearSelection();
            list->setCurrentRow(-1);
        }
    } else if (auto* tab = qobject_cast<QTabWidget*>(w)) {
        QSignalBlocker quiet(tab);
        if (index >= 0 && index < tab->count())
            tab->setCurrentIndex(index);
    }
}

int Dialog::GetItemCount(int id) const
{
    QWidget* w = control(id, "GetItemCount");
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->count();
    if (auto* list = qobject_cast<QListWidget*>(w))
        return list->count();
    if (auto* tab = qobject_cast<QTabWidget*>(w))
        return tab->count();
    if (auto* table = qobject_cast<QTableWidget*>(w))
        return table->rowCount();
    return 0;
}

QString Dialog::GetItemString(int id, int index) const
{
    QWidget* w = control(id, "GetItemString");
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return index >= 0 && index < combo->count() ? combo->itemText(index) : QString();
    if (auto* list = qobject_cast<QListWidget*>(w))
        return index >= 0 && index < list->count() ? list->item(index)->text() : QString();
    if (auto* tab = qobject_cast<QTabWidget*>(w))
        return tab->tabText(index);
    return {};
}

int Dialog::AddString(int id, const QString& text)
{
    QWidget* w = control(id, "AddString");
    const bool sorted = [&] {
        for (const ControlTemplate& c : m_template.controls)
            if (c.id == id)
                return (c.style & kStyleSorted) != 0;
        return false;
    }();
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(combo);
        const int selected = combo->currentIndex();
        const int index = sorted ? sortedInsertIndex(comboItems(combo), text) : combo->count();
        combo->insertItem(index, text);
        // Qt selects the first item put into an empty list; these lists do not.
        if (selected < 0)
            combo->setCurrentIndex(-1);
        return index;
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        QSignalBlocker quiet(list);
        const int index = sorted ? sortedInsertIndex(listItems(list), text) : list->count();
        list->insertItem(index, text);
        return index;
    }
    return -1;
}

void Dialog::DeleteString(int id, int index)
{
    QWidget* w = control(id, "DeleteString");
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(combo);
        if (index >= 0 && index < combo->count())
            combo->removeItem(index);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        QSignalBlocker quiet(list);
        if (index >= 0 && index < list->count())
            delete list->takeItem(index);
    }
}

void Dialog::ResetContent(int id)
{
    QWidget* w = control(id, "ResetContent");
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(combo);
        combo->clear();
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        QSignalBlocker quiet(list);
        list->clear();
    }
}

int Dialog::FindStringExact(int id, const QString& text) const
{
    for (int i = 0, n = GetItemCount(id); i < n; ++i) {
        if (QString::compare(GetItemString(id, i), text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void Dialog::SetProgressRange(int id, int low, int high)
{
    if (auto* bar = qobject_cast<QProgressBar*>(control(id, "SetProgressRange")))
        bar->setRange(low, high);
}

void Dialog::SetProgressPos(int id, int pos)
{
    if (auto* bar = qobject_cast<QProgressBar*>(control(id, "SetProgressPos")))
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
}

int Dialog::GetProgressPos(int id) const
{
    auto* bar = qobject_cast<QProgressBar*>(control(id, "GetProgressPos"));
    return bar != nullptr ? std::max(bar->value(), bar->minimum()) : 0;
}

void Dialog::SetSliderRange(int id, int low, int high)
{
    if (auto* slider = qobject_cast<QSlider*>(control(id, "SetSliderRange"))) {
        QSignalBlocker quiet(slider);
        slider->setRange(low, high);
    }
}

void Dialog::SetSliderPos(int id, int pos)
{
    if (auto* slider = qobject_cast<QSlider*>(control(id, "SetSliderPos"))) {
        QSignalBlocker quiet(slider);
        slider->setValue(pos);
    }
}

int Dialog::GetSliderPos(int id) const
{
    auto* slider = qobject_cast<QSlider*>(control(id, "GetSliderPos"));
    return slider != nullptr ? slider->value() : 0;
}

std::vector<QWidget*> Dialog::radioGroup(int firstId) const
{
    for (const std::vector<int>& group : m_radioGroups) {
        if (!group.empty() && group.front() == firstId) {
            std::vector<QWidget*> buttons;
            for (int id : group)
                buttons.push_back(GetDlgItem(id));
            return buttons;
        }
    }
    std::fprintf(stderr, "dialog %d: no radio group starts at control id %d\n", templateId(),
                 firstId);
    assert(!"no radio group starts at this id");
    return {};
}

int Dialog::GetCheckedRadio(int firstId) const
{
    const std::vector<QWidget*> group = radioGroup(firstId);
    for (size_t i = 0; i < group.size(); ++i) {
        auto* radio = qobject_cast<QRadioButton*>(group[i]);
        if (radio != nullptr && radio->isChecked())
            return int(i);
    }
    return -1;
}

void Dialog::CheckRadio(int firstId, int index)
{
    const std::vector<QWidget*> group = radioGroup(firstId);
    if (group.empty())
        return;
    auto* first = qobject_cast<QRadioButton*>(group.front());
    QButtonGroup* buttons = first != nullptr ? first->group() : nullptr;
    if (buttons != nullptr)
        buttons->setExclusive(false);
    for (size_t i = 0; i < group.size(); ++i) {
        if (auto* radio = qobject_cast<QRadioButton*>(group[i]))
            radio->setChecked(int(i) == index);
    }
    if (buttons != nullptr)
        buttons->setExclusive(true);
}
