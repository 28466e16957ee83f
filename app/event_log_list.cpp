/*
 * Shows the event log in a two-column table view. Attach takes the view and sets up its columns
 * once; showLine then adds each line as a new first row. Until a view is attached, or after a null
 * one, showLine shows nothing and returns false.
 */
#include "app/event_log_list.h"

#include <QHeaderView>
#include <QTableWidget>

void EventLogList::Attach(QTableWidget* list)
{
    m_pList = list;
    // Passing null detaches the list. Later lines then report false instead of touching a table
    // that is gone.
    if (list == nullptr)
        return;
    list->setColumnCount(2);
    list->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Log")});
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(false);
    // Fixed widths, with the last section not stretched. A longer message runs past the visible
    // area rather than wrapping, since word wrap is off below.
    list->setColumnWidth(0, 170);
    list->setColumnWidth(1, 400);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setWordWrap(false);
}

bool EventLogList::showLine(const QString& stamp, const QString& text)
{
    // Returns false so the caller knows the line was not shown anywhere.
    if (m_pList == nullptr)
        return false;
    // Inserting at row 0 keeps the newest line on top. The table takes ownership of the new items.
    m_pList->insertRow(0);
    m_pList->setItem(0, 0, new QTableWidgetItem(stamp));
    m_pList->setItem(0, 1, new QTableWidgetItem(text));
    return true;
}
