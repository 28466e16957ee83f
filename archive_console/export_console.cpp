/*
 * Builds and wires the export side: one archive link, patient session, frame export, automatic
 * sending and image rejection, all reporting to the same event log. Members are built in
 * declaration order, so the link and the session exist before the parts that take references to
 * them. Viewer menu entries, the Worklist window and the settings dialogs all lead back into these
 * members; Start and Shutdown reach only the archive link.
 */
#include "archive_console/export_console.h"

#include <QAction>

#include "archive_console/pacs_settings_dlg.h"
#include "archive_console/worklist_settings_dlg.h"
#include "viewer/viewer_window.h"

ExportConsole::ExportConsole(ExportedFrameSource source, DisplayWindowSource window, EventLog& log,
                             QWidget* owner)
    : m_log(log), m_archive(log), m_export(source, m_archive, m_patient, log),
      m_autoSend(source, std::move(window), m_archive, m_patient, log, owner),
      m_rejection(source, m_archive, log)
{
    // Asked at the moment of sending, so a frame rejected after the viewer was attached is still
    // refused.
    m_export.setRejectedCheck([this] { return m_rejection.CurrentIsRejected(); });
}

void ExportConsole::Start()
{
    m_archive.Start();
}

void ExportConsole::AttachViewer(ViewerWindow& viewer)
{
    m_export.AddViewerEntries(viewer);
    // Parented to the viewer and connected with the viewer as context, so each action and its
    // lambda go away with that viewer.
    auto* reject = new QAction(QStringLiteral("&Reject..."), &viewer);
    QObject::connect(reject, &QAction::triggered, &viewer,
                     [this, &viewer] { m_rejection.OnReject(&viewer); });
    viewer.addExportAction(reject);
    auto* worklist = new QAction(QStringLiteral("&Worklist..."), &viewer);
    QObject::connect(worklist, &QAction::triggered, &viewer,
                     [this, &viewer] { OnWorklist(&viewer); });
    viewer.addExportAction(worklist);
}

void ExportConsole::OnWorklist(QWidget* owner)
{
    if (m_worklist == nullptr) {
        // A window of its own, not owned by `owner`: the viewer that opened
        // it may close first.
        m_worklist = std::make_unique<WorklistWindow>(m_archive, m_patient, m_log);
        // Refreshed only when the window is first made; later calls reposition and show the same
        // window.
        m_worklist->OnRefresh();
    }
    // Centred over the owner's top-level window at each opening; with no owner the window keeps
    // its place.
    if (owner != nullptr)
        m_worklist->move(owner->window()->geometry().center() - m_worklist->rect().center());
    m_worklist->show();
    m_worklist->raise();
    m_worklist->activateWindow();
}

void ExportConsole::HideWorklist()
{
    if (m_worklist != nullptr)
        m_worklist->hide();
}

void ExportConsole::OnWorklistSettings(QWidget* owner)
{
    WorklistSettingsDlg dialog(m_archive, m_log, owner);
    dialog.exec();
}

void ExportConsole::OnPacsSettings(QWidget* owner)
{
    CPacsSettingsDlg dialog(m_archive, owner);
    dialog.DoModal();
}

void ExportConsole::setAuditTrail(audit::Trail& trail)
{
    m_archive.setAuditTrail(trail);
    m_patient.setAuditTrail(trail);
    m_export.setAuditTrail(trail);
    m_rejection.setAuditTrail(trail);
}

void ExportConsole::Shutdown()
{
    m_archive.Shutdown();
}
