// The controls of a dialog by id: text, numbers, enabled and shown states,
// check boxes, lists, progress bars, sliders and radio groups. Changes made
// here notify nobody: only what the operator does runs a handler.
#include "platform/dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "platform/sorted_items.h"
#include "platform/text.h"

namespace {

using platform::comboItems;
using platform::listItems;
using platform::sortedInsertIndex;

// Goes by the selection rather than the current row, since the current row can stay set after the
// selection is cleared.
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

} // namespace

QString Dialog::GetDlgItemText(int id) const
{
    QWidget* w = control(id, "GetDlgItemText");
    if (w == nullptr)
        return {};
    // The address kind is tested before the QLineEdit cast, because an address control is also a
    // QLineEdit and would otherwise return its raw text.
    if (m_controls.at(id).kind == ControlKind::IpAddress)
        return addressText(static_cast<QLineEdit*>(w)->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    // An editable combo returns its edit text; a drop-down list returns its selected item's text,
    // or empty when nothing is selected.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        int row = selectedRow(list);
        return row < 0 ? QString() : list->item(row)->text();
    }
    // Any other kind reads its window title, the property SetDlgItemText writes for it, so text
    // set on such a control reads back.
    return w->windowTitle();
}

void Dialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* w = control(id, "SetDlgItemText");
    if (w == nullptr)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
        // setText leaves the cursor at the end; moving it to 0 shows the start of a text wider
        // than the edit.
        edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        box->setTitle(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // Blocking signals keeps this change from reaching the handler that is connected for the
        // operator's actions.
        QSignalBlocker quiet(combo);
        // On a drop-down list the match ignores case, and a text that matches no item leaves the
        // selection as it was. With items "Low" and "High", the text "high" selects index 1.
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
    // Reads through the text, so an address control yields its first field, and "-12 dB" gives
    // -12.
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
    // isHidden reflects only the control's own hiding, so a control on a hidden page still counts
    // as shown, unlike isVisible.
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
    // Blocking signals keeps this from running the click handler or from sending toggled
    // notifications.
    const QSignalBlocker quiet(button);
    if (auto* radio = qobject_cast<QRadioButton*>(button);
        radio != nullptr && !checked && radio->group() != nullptr) {
        // An exclusive group refuses to uncheck its checked button.
        QButtonGroup* group = radio->group();
        group->setExclusive(false);
        radio->setChecked(false);
        // Because exclusivity is off only for this one call, the group can end up with no button
        // checked.
        group->setExclusive(true);
        return;
    }
    // Checking a radio button in an exclusive group unchecks the button that was checked before.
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
    // A list view, like every kind not tested above, reads -1.
    return -1;
}

void Dialog::SetCurSel(int id, int index)
{
    QWidget* w = control(id, "SetCurSel");
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(combo);
        // An index outside [0, count) clears the selection: with three items, 5 or -2 leaves
        // nothing selected.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        QSignalBlocker quiet(list);
        if (index >= 0 && index < list->count()) {
            list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        } else {
            list->clearSelection();
            // The current row is cleared as well, so no row remains marked as current.
            list->setCurrentRow(-1);
        }
    } else if (auto* tab = qobject_cast<QTabWidget*>(w)) {
        QSignalBlocker quiet(tab);
        // An out-of-range index is ignored for tabs instead of clearing, so a page stays shown.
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
    const auto known = m_controls.find(id);
    // The sorted flag was recorded from the template's style when the control was built.
    const bool sorted = known != m_controls.end() && known->second.sorted;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QSignalBlocker quiet(combo);
        // Only a combo that had no selection is set back to none. One that had a selection keeps
        // it, and Qt moves the index along when the insert lands before it.
        const int selected = combo->currentIndex();
        const int index = sorted ? sortedInsertIndex(comboItems(combo), text) : combo->count();
        combo->insertItem(index, text);
        // Qt selects the first item put into an empty list; these lists do not.
        if (selected < 0)
            combo->setCurrentIndex(-1);
        // The returned index is where the item went, which for a sorted list need not be the end.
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

// Both kinds are left with no items and no selection; tabs, tables and other kinds are left
// unchanged.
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
    // Goes through GetItemCount and GetItemString, so combos, list boxes and tab captions are all
    // searched. The lowest match wins, so "ok" finds "OK" at 0 before a later "Ok".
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
    // QProgressBar ignores a value outside its range, so the position is clamped to the nearest
    // end. With a range of 0 to 100, 150 shows 100 and -5 shows 0.
    if (auto* bar = qobject_cast<QProgressBar*>(control(id, "SetProgressPos")))
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
}

int Dialog::GetProgressPos(int id) const
{
    auto* bar = qobject_cast<QProgressBar*>(control(id, "GetProgressPos"));
    // After a reset, QProgressBar reports its minimum minus one; that value is read as the
    // minimum.
    return bar != nullptr ? std::max(bar->value(), bar->minimum()) : 0;
}

void Dialog::SetSliderRange(int id, int low, int high)
{
    if (auto* slider = qobject_cast<QSlider*>(control(id, "SetSliderRange"))) {
        // setRange can pull the value into the new range and emit valueChanged; the blocker keeps
        // that from reaching a handler.
        QSignalBlocker quiet(slider);
        slider->setRange(low, high);
    }
}

void Dialog::SetSliderPos(int id, int pos)
{
    if (auto* slider = qobject_cast<QSlider*>(control(id, "SetSliderPos"))) {
        QSignalBlocker quiet(slider);
        // The slider clamps a position outside its range to the nearest end.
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
        // Only a group's first id matches, so passing the id of its second button finds nothing.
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
    // On a miss in release builds, the empty result makes GetCheckedRadio return -1 and CheckRadio
    // do nothing.
    return {};
}

int Dialog::GetCheckedRadio(int firstId) const
{
    const std::vector<QWidget*> group = radioGroup(firstId);
    // The index counts buttons in template order within the group: for ids 101, 102 and 103 with
    // 103 checked, the result is 2.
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
    // The buttons of one template group share the QButtonGroup the builder made for them, so the
    // first button's group stands for all of them.
    QButtonGroup* buttons = first != nullptr ? first->group() : nullptr;
    if (buttons != nullptr)
        buttons->setExclusive(false);
    for (size_t i = 0; i < group.size(); ++i) {
        if (auto* radio = qobject_cast<QRadioButton*>(group[i])) {
            // Signals are blocked for each button, so none of these changes reaches a handler.
            const QSignalBlocker quiet(radio);
            radio->setChecked(int(i) == index);
        }
    }
    if (buttons != nullptr)
        buttons->setExclusive(true);
}
