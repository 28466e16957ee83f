// The items of the list controls, and where a new item goes in a sorted one.
// Shared by the dialog builder (a template's items) and Dialog::AddString.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QStringList>

namespace platform {

// Where a new item goes in a sorted list: after every item that does not sort
// after it, so equal items keep their order of insertion. The comparison
// ignores letter case, as the list controls the console was written for did.
inline int sortedInsertIndex(const QStringList& items, const QString& text)
{
    int index = 0;
    while (index < items.size() && QString::compare(items[index], text, Qt::CaseInsensitive) <= 0)
        ++index;
    return index;
}

inline QStringList comboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

inline QStringList listItems(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace platform
