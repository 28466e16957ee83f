/*
 * Lets the operator query the worklist provider and pick a scheduled step. queryShown turns the
 * window's keys and the worklist settings into a WorklistQuery. OnRefresh checks that query and
 * starts m_task, which later calls showAnswer on the GUI thread. showAnswer keeps the steps in
 * m_items and fills the table, tagging each cell with its index. OnSelect reads that index back to
 * pass the step to m_patient, because sorting moves rows but never the index.
 */
#include "archive_console/worklist_window.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// This DICOM date form is used both to parse dates in answers and to build the query's date or
// range.
constexpr const char* kDateFormat = "yyyyMMdd";

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// "Family^Given" as people read it.
QString readableName(const std::string& name)
{
    // "A^B" shows as "A, B". Every caret is replaced, so any further name components are joined
    // the same way.
    QString shown = text(name);
    shown.replace(QLatin1Char('^'), QLatin1String(", "));
    return shown;
}

// YYYYMMDD as YYYY-MM-DD; anything else as it came.
QString readableDate(const std::string& date)
{
    // A value that does not parse in the eight-digit form, a blank one included, is shown
    // unchanged.
    const QDate parsed = QDate::fromString(text(date), QLatin1String(kDateFormat));
    return parsed.isValid() ? parsed.toString(Qt::ISODate) : text(date);
}

// Date and HHMM of the step, so that the column sorts by time.
QString scheduledAt(const archive::WorklistItem& item)
{
    // Only the HHMM part counts: "093000" gives " 09:30". A time shorter than four characters, or
    // none at all, shows just the date.
    const QString time = text(item.scheduledTime.substr(0, 4));
    return readableDate(item.scheduledDate)
        + (time.size() == 4 ? QStringLiteral(" %1:%2").arg(time.left(2), time.mid(2)) : QString());
}

QDateEdit* dateEdit(QWidget* parent, const QString& name)
{
    // The edit starts at the current date, so the default range is today alone.
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setAccessibleName(name);
    return edit;
}

} // namespace

WorklistWindow::WorklistWindow(ArchiveLink& archive, PatientSession& patient, EventLog& log,
                               QWidget* parent)
    : QDialog(parent), m_archive(archive), m_patient(patient), m_log(log)
{
    setWindowTitle(QStringLiteral("Worklist"));
    m_pName = new QLineEdit(this);
    m_pName->setToolTip(QStringLiteral("Family^Given; * and ? match any text"));
    m_pId = new QLineEdit(this);
    m_pFrom = dateEdit(this, QStringLiteral("From"));
    m_pTo = dateEdit(this, QStringLiteral("To"));
    m_pThisStation = new QCheckBox(QStringLiteral("This station only"), this);
    // The box is checked by default, limiting the query to steps scheduled for this console's
    // calling AE title.
    m_pThisStation->setChecked(true);
    m_pRefresh = new QPushButton(QStringLiteral("Refresh"), this);

    auto* keys = new QFormLayout;
    keys->addRow(QStringLiteral("Patient name"), m_pName);
    keys->addRow(QStringLiteral("Patient ID"), m_pId);
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_pFrom);
    auto* to = new QLabel(QStringLiteral("to"), this);
    to->setBuddy(m_pTo);
    dates->addWidget(to);
    dates->addWidget(m_pTo);
    dates->addWidget(m_pThisStation);
    dates->addStretch();
    dates->addWidget(m_pRefresh);
    keys->addRow(QStringLiteral("Scheduled from"), dates);

    m_pTable = new QTableWidget(0, kColumnCount, this);
    m_pTable->setAccessibleName(QStringLiteral("Scheduled procedure steps"));
    m_pTable->setHorizontalHeaderLabels(
        {QStringLiteral("Patient name"), QStringLiteral("Patient ID"), QStringLiteral("Birth date"),
         QStringLiteral("Sex"), QStringLiteral("Accession number"),
         QStringLiteral("Requested procedure"), QStringLiteral("Scheduled")});
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Clicking a header sorts by that column. showAnswer turns sorting off while it fills the
    // table.
    m_pTable->setSortingEnabled(true);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->verticalHeader()->hide();

    m_pStatus = new QLabel(this);
    m_pStatus->setAccessibleName(QStringLiteral("Worklist status"));
    m_pSelect = new QPushButton(QStringLiteral("Select"), this);
    m_pSelect->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pStatus, 1);
    buttons->addWidget(m_pSelect);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(keys);
    layout->addWidget(m_pTable, 1);
    layout->addLayout(buttons);
    resize(760, 420);

    connect(m_pRefresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
    connect(m_pSelect, &QPushButton::clicked, this, [this] { OnSelect(); });
    // A double click on any cell acts as Select on the current row.
    connect(m_pTable, &QTableWidget::cellDoubleClicked, this, [this] { OnSelect(); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

archive::WorklistQuery WorklistWindow::queryShown() const
{
    // The settings are read at each query, so values saved in Worklist Settings apply from the
    // next Refresh on.
    const archive::WorklistSettings& settings = m_archive.settings().worklist;
    archive::WorklistQuery query;
    query.modality = settings.modality;
    if (m_pThisStation->isChecked())
        query.stationAeTitle = settings.provider.callingAeTitle;
    // A range typed the wrong way round means the same days.
    const QDate first = std::min(m_pFrom->date(), m_pTo->date());
    const QDate last = std::max(m_pFrom->date(), m_pTo->date());
    const QString from = first.toString(QLatin1String(kDateFormat));
    const QString to = last.toString(QLatin1String(kDateFormat));
    // One day is sent as a single date. Several days are sent as "from-to", with both ends in
    // yyyyMMdd.
    query.date = (from == to ? from : from + QLatin1Char('-') + to).toStdString();
    query.patientId = m_pId->text().trimmed().toStdString();
    // A name without wildcards finds every patient whose name starts so.
    QString name = m_pName->text().trimmed();
    // "ABC" is sent as "ABC*", while "A*C" or "AB?" are sent as typed. A blank name stays blank.
    if (!name.isEmpty() && !name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        name += QLatin1Char('*');
    query.patientName = name.toStdString();
    return query;
}

bool WorklistWindow::OnRefresh()
{
    const archive::PacsConnection& provider = m_archive.settings().worklist.provider;
    // A blank host means no worklist is configured, so nothing is asked.
    if (provider.host.empty()) {
        m_pStatus->setText(QStringLiteral("No worklist provider is set (Worklist Settings)."));
        return false;
    }
    const archive::WorklistQuery query = queryShown();
    // The query is checked before the task starts, so a refused query shows its reason in the
    // status line and never reaches the provider.
    if (const archive::Status valid = archive::checkWorklistQuery(query); !valid.ok()) {
        m_pStatus->setText(text(valid.message()));
        return false;
    }
    // Start refuses while a query runs. The callback's context is this window, so the answer is
    // dropped if the window is gone before it comes.
    if (!m_task.Start(provider, query, this,
                      [this](const archive::WorklistAnswer& answer) { showAnswer(answer); }))
        return false;
    // Refresh stays disabled until showAnswer, which re-enables it whatever the answer.
    m_pRefresh->setEnabled(false);
    m_pStatus->setText(QStringLiteral("Asking the worklist provider..."));
    return true;
}

void WorklistWindow::showAnswer(const archive::WorklistAnswer& answer)
{
    m_pRefresh->setEnabled(true);
    // Entries the answer lists as skipped go to the log, whether or not the query as a whole
    // succeeded.
    for (const std::string& skipped : answer.skipped)
        m_log.AddLog(text(skipped));
    if (!answer.status.ok()) {
        m_pStatus->setText(text(answer.status.message()));
        m_log.AddLog(text(answer.status.message()));
        return; // the steps shown before stay
    }
    // m_items is replaced only on success, which keeps the list and the table's indexes in step.
    m_items = answer.items;
    m_pTable->setSortingEnabled(false); // rows are filled where they are put
    m_pTable->clearContents();
    m_pTable->setRowCount(int(m_items.size()));
    for (int row = 0; row < int(m_items.size()); ++row) {
        const archive::WorklistItem& item = m_items[std::size_t(row)];
        // The description is shown when there is one, otherwise the requested procedure id.
        const QString procedure = item.requestedProcedureDescription.empty()
            ? text(item.requestedProcedureId)
            : text(item.requestedProcedureDescription);
        const QString cells[kColumnCount] = {readableName(item.patientName),
                                             text(item.patientId),
                                             readableDate(item.patientBirthDate),
                                             text(item.patientSex),
                                             text(item.accessionNumber),
                                             procedure,
                                             scheduledAt(item)};
        for (int column = 0; column < kColumnCount; ++column) {
            auto* cell = new QTableWidgetItem(cells[column]);
            // The row's index into m_items is stored in every cell, because sorting later moves
            // rows away from that index.
            cell->setData(Qt::UserRole, row);
            m_pTable->setItem(row, column, cell);
        }
    }
    m_pTable->setSortingEnabled(true);
    // The rows start in scheduled order: an ISO date followed by HH:MM compares as text in time
    // order.
    m_pTable->sortByColumn(kScheduledTime, Qt::AscendingOrder);
    // For example, 12 steps with truncated set read "12 scheduled step(s), more were left out".
    m_pStatus->setText(
        QStringLiteral("%1 scheduled step(s)%2")
            .arg(m_items.size())
            .arg(answer.truncated ? QStringLiteral(", more were left out") : QString()));
}

bool WorklistWindow::OnSelect()
{
    const int row = m_pTable->currentRow();
    // currentRow is -1 with no current row, and item can be null when the table has no cell there,
    // for instance before any answer. Both cases count as nothing chosen.
    const QTableWidgetItem* cell = row < 0 ? nullptr : m_pTable->item(row, 0);
    if (cell == nullptr) {
        m_pStatus->setText(QStringLiteral("Choose a scheduled step first."));
        return false;
    }
    // The index stored in the cell, not the visible row, picks the step. at() throws rather than
    // reading outside m_items.
    const archive::WorklistItem& item = m_items.at(std::size_t(cell->data(Qt::UserRole).toInt()));
    m_patient.SelectProcedure(item, m_archive.settings().uidRoot);
    // The accession number names the procedure; the patient stays out of the log.
    m_log.AddLog(QStringLiteral("Procedure selected: accession number ")
                 + text(item.accessionNumber));
    m_pStatus->setText(QStringLiteral("Selected: accession number ") + text(item.accessionNumber));
    return true;
}
