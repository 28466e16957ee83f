/*
 * Edits the worklist part of the archive settings. The constructor fills six line edits from
 * m_archive.settings() and connects the buttons. Save and Test connection both go through
 * readControls, which starts from a full copy of the settings in force and replaces only the
 * worklist fields. Save hands the whole set to m_archive.SaveSettings and closes only when that
 * succeeds. Test connection runs today's query for this station on m_task and keeps its button
 * disabled until the answer arrives.
 */
#include "archive_console/worklist_settings_dlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "archive_io/worklist_query.h"
#include "platform/services.h"

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The value is trimmed, so a title typed with surrounding spaces is stored without them.
std::string typed(const QLineEdit* edit)
{
    return edit->text().trimmed().toStdString();
}

} // namespace

WorklistSettingsDlg::WorklistSettingsDlg(ArchiveLink& archive, EventLog& log, QWidget* parent)
    : QDialog(parent), m_archive(archive), m_log(log)
{
    setWindowTitle(QStringLiteral("Worklist Settings"));
    const archive::WorklistSettings& s = m_archive.settings().worklist;
    m_pHost = new QLineEdit(text(s.provider.host), this);
    m_pPort = new QLineEdit(QString::number(s.provider.port), this);
    m_pCalled = new QLineEdit(text(s.provider.calledAeTitle), this);
    m_pStation = new QLineEdit(text(s.provider.callingAeTitle), this);
    m_pModality = new QLineEdit(text(s.modality), this);
    m_pTimeout = new QLineEdit(QString::number(s.provider.timeoutSeconds), this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Worklist host"), m_pHost);
    form->addRow(QStringLiteral("Worklist port"), m_pPort);
    form->addRow(QStringLiteral("Worklist AE title"), m_pCalled);
    form->addRow(QStringLiteral("Station AE title"), m_pStation);
    form->addRow(QStringLiteral("Modality"), m_pModality);
    form->addRow(QStringLiteral("Time-out (seconds)"), m_pTimeout);

    m_pTest = new QPushButton(QStringLiteral("Test connection"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pTest);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_pTest, &QPushButton::clicked, this, [this] { OnTestConnection(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool WorklistSettingsDlg::readControls(archive::ArchiveSettings& settings)
{
    // Starting from a copy of the settings in force means the [Archive] values go back exactly as
    // they were, and only the worklist fields below change.
    settings = m_archive.settings();
    archive::WorklistSettings& w = settings.worklist;
    const std::string host = typed(m_pHost);
    // Blank is allowed: no worklist, patients are typed in.
    if (!host.empty() && !archive::isValidHost(host)) {
        AfxMessage(this, QStringLiteral("The worklist host must be a host name or an IP address."));
        return false;
    }
    bool isNumber = false;
    // toInt is given a flag: " 104 " reads as 104 after trimming, while "104a" or a blank field
    // fail and bring up the message box.
    const int port = m_pPort->text().trimmed().toInt(&isNumber);
    if (!isNumber || port < 1 || port > 65535) {
        AfxMessage(this, QStringLiteral("The worklist port must be a number from 1 to 65535."));
        return false;
    }
    // Fields are stored only after host and port pass. The AE titles, modality and time-out are
    // taken unchecked here.
    w.provider.host = host;
    w.provider.port = static_cast<std::uint16_t>(port);
    w.provider.calledAeTitle = typed(m_pCalled);
    w.provider.callingAeTitle = typed(m_pStation);
    w.modality = typed(m_pModality);
    // Text that is no number reads as 0, which the settings refuse.
    w.provider.timeoutSeconds = m_pTimeout->text().trimmed().toInt();
    return true;
}

bool WorklistSettingsDlg::OnSave()
{
    archive::ArchiveSettings settings;
    if (!readControls(settings))
        return false;
    // readControls checks only host and port. Any other refusal comes back as the save's message,
    // and the dialog stays open.
    const archive::Status saved = m_archive.SaveSettings(settings);
    if (!saved.ok()) {
        AfxMessage(this, text(saved.message()));
        return false;
    }
    accept();
    return true;
}

bool WorklistSettingsDlg::OnTestConnection()
{
    archive::ArchiveSettings settings;
    if (!readControls(settings))
        return false;
    const archive::WorklistSettings& w = settings.worklist;
    // The connection values are checked before any thread starts, so a bad value shows at once in
    // a message box rather than later in the log.
    if (const archive::Status valid = archive::checkPacsConnection(w.provider); !valid.ok()) {
        AfxMessage(this, QStringLiteral("Worklist: ") + text(valid.message()));
        return false;
    }
    // The query asks for today's steps for this station's calling title and the configured
    // modality.
    archive::WorklistQuery today;
    today.stationAeTitle = w.provider.callingAeTitle;
    today.modality = w.modality;
    today.date = archive::todayDate();
    // The description is built now and captured by value, because the callback runs after the
    // local settings copy is gone.
    const std::string provider = "Worklist " + archive::describe(w.provider);
    const bool started =
        m_task.Start(w.provider, today, this, [this, provider](const archive::WorklistAnswer& a) {
            // The callback runs on the GUI thread, and only while the dialog still exists, so the
            // button is re-enabled on success and on failure alike.
            m_pTest->setEnabled(true);
            m_log.AddLog(text(a.status.ok()
                                  ? provider + " answers: " + std::to_string(a.items.size())
                                      + " step(s) scheduled today for this station"
                                  : a.status.message()));
        });
    // When Start refuses because a test is already running, the button is left as it is.
    if (started)
        m_pTest->setEnabled(false);
    return started;
}
