/*
 * Builds the export on the archive, a patient and the log; Start and Shutdown go only to the
 * archive, AttachViewer to the export.
 */
#include "export/export_console.h"

ExportConsole::ExportConsole(ExportedFrameSource source, EventLog& log)
    : m_log(log), m_archive(log), m_export(std::move(source), m_archive, m_patient, log)
{
}

void ExportConsole::Start()
{
    m_archive.Start();
}

void ExportConsole::AttachViewer(ViewerWindow& viewer)
{
    m_export.AddViewerEntries(viewer);
}

void ExportConsole::Shutdown()
{
    m_archive.Shutdown();
}
