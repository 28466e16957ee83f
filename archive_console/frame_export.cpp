/*
 * Takes the working frame out from the viewer's File menu, either to a TIFF, PNG or DICOM file or
 * into the archive's send queue. Every handler checks the export permission through m_gate first,
 * and the DICOM paths ask for the patient before anything is made. The window that goes with the
 * frame comes from the viewer's window/level. ExportTo writes the file, records the outcome in the
 * audit trail, reports a failure in the event log and a message box, and on success remembers the
 * folder that ProposedPath uses next.
 */
#include "archive_console/frame_export.h"

#include <QAction>
#include <QFileInfo>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "archive_console/dicom_frame.h"
#include "archive_io/durable_write.h"
#include "archive_io/png_export.h"
#include "archive_io/tiff_export.h"
#include "platform/paths.h"
#include "platform/save_folder.h"
#include "platform/services.h"
#include "viewer/viewer_window.h"

namespace {

constexpr const char* kUnnamedFrame = "Frame";

struct FormatText {
    const char* title;
    const char* extension;
    const char* filter;
    const char* name; // in log lines
};

FormatText textOf(ExportFormat format)
{
    // Dicom breaks out to the return below, which also covers any value outside the enum.
    switch (format) {
    case ExportFormat::Tiff:
        return {"Export TIFF", ".tif", "TIFF image (*.tif *.tiff)", "TIFF"};
    case ExportFormat::Png:
        return {"Export PNG", ".png", "PNG image (*.png)", "PNG"};
    case ExportFormat::Dicom:
        break;
    }
    return {"Export DICOM", ".dcm", "DICOM file (*.dcm)", "DICOM"};
}

} // namespace

archive::DisplayWindow viewerWindowOf(const ViewerWindow& viewer)
{
    const WindowLevel window = viewer.windowLevel();
    // The centre is the midpoint of the inclusive range: lowest 0 and highest 4095 give (0 + 4095
    // + 1) / 2 = 2048, while the width is the viewer's own.
    return {(window.lowest() + window.highest() + 1) / 2.0, double(window.width)};
}

FrameExport::FrameExport(ExportedFrameSource source, ArchiveLink& archive, PatientSession& patient,
                         EventLog& log)
    : m_source(std::move(source)), m_archive(archive), m_patient(patient), m_log(log)
{
}

void FrameExport::AddViewerEntries(ViewerWindow& viewer)
{
    // Adds one menu action; the viewer is the connection's context, so the handler stops firing
    // once the viewer is destroyed.
    const auto entry = [&viewer](const QString& text, auto handler) {
        auto* action = new QAction(text, &viewer);
        QObject::connect(action, &QAction::triggered, &viewer, handler);
        viewer.addExportAction(action);
    };
    entry(QStringLiteral("Export &TIFF..."),
          [this, &viewer] { OnExport(ExportFormat::Tiff, viewer); });
    entry(QStringLiteral("Export P&NG..."),
          [this, &viewer] { OnExport(ExportFormat::Png, viewer); });
    entry(QStringLiteral("Export &DICOM..."),
          [this, &viewer] { OnExport(ExportFormat::Dicom, viewer); });
    entry(QStringLiteral("Send to &PACS"), [this, &viewer] { OnSendToPacs(viewer); });
}

bool FrameExport::OnExport(ExportFormat format, ViewerWindow& viewer)
{
    // Checked before any dialog opens, so a refused operator sees no patient or file dialog.
    if (!m_gate(Permission::Export, "Export"))
        return false;
    // Only DICOM carries the patient, so TIFF and PNG skip the question; a false from Ask ends the
    // export with nothing written.
    if (format == ExportFormat::Dicom && !m_patient.Ask(&viewer))
        return false;
    const FormatText text = textOf(format);
    const std::optional<QString> chosen =
        fileDialogs().saveFile(&viewer, QString::fromLatin1(text.title), ProposedPath(format),
                               QString::fromLatin1(text.filter));
    if (!chosen)
        return false;
    return ExportTo(format, *chosen, viewerWindowOf(viewer), &viewer);
}

bool FrameExport::OnSendToPacs(ViewerWindow& viewer)
{
    if (!m_gate(Permission::Export, "Send to PACS"))
        return false;
    // Checked before the patient question, so this path never queues a rejected frame; OnExport
    // makes no such check.
    if (m_rejected()) {
        AfxMessage(&viewer, QStringLiteral("The image was rejected: it is not sent."));
        return false;
    }
    if (!m_patient.Ask(&viewer))
        return false;
    std::string name;
    // The frame is asked of the source at this moment, and its queue file is on disk once
    // QueueFrame returns.
    const archive::Status status =
        m_archive.QueueFrame(m_source(), m_patient.current(), viewerWindowOf(viewer), &name);
    if (!status.ok()) {
        const QString why = QString::fromStdString(status.message());
        m_log.AddLog(QStringLiteral("Send to PACS failed: ") + why);
        messageBoxes().show(&viewer, applicationTitle(), why, MessageIcon::Warning);
        return false;
    }
    m_log.AddLog(QStringLiteral("Queued for the archive: ") + QString::fromStdString(name));
    return true;
}

bool FrameExport::ExportTo(ExportFormat format, const QString& hostPath,
                           const archive::DisplayWindow& window, QWidget* owner)
{
    // Taken once, so the file written and its DICOM attributes describe the same frame and record.
    const ExportedFrame frame = m_source();
    const std::filesystem::path path(hostPath.toStdString());
    archive::Status status = archive::Status::success();
    // What the audit log names besides the format: the DICOM image's UID,
    // never a file name, which the operator may have made of a patient's name.
    std::string object;
    switch (format) {
    case ExportFormat::Tiff:
        status = archive::exportTiff(frame.image(), path);
        break;
    case ExportFormat::Png:
        status = archive::exportPng(frame.image(), path);
        break;
    case ExportFormat::Dicom: {
        archive::DicomImageInfo info =
            dicomInfoForFrame(frame, m_archive.settings(), m_patient.current(), window);
        // Encoding runs inside writeEncodedFile's callback, and completion fills `info` there.
        status = archive::writeEncodedFile(path, [&](std::vector<std::uint8_t>& bytes) {
            return encodeFrameDicom(frame, info, bytes);
        });
        // Read only after the write, because completion is what sets the instance UID.
        object = info.sopInstanceUid;
        break;
    }
    }
    const QString name = QString::fromLatin1(textOf(format).name);
    // Failures are recorded as well as successes; without a UID only the format's name is
    // recorded.
    m_pAudit->record("image.exported", object.empty() ? textOf(format).name : "DICOM " + object,
                     status.ok() ? audit::kSuccess : audit::kFailure);
    if (!status.ok()) {
        const QString why = QString::fromStdString(status.message());
        m_log.AddLog(name + QStringLiteral(" export failed: ") + why);
        messageBoxes().show(owner, applicationTitle(), why, MessageIcon::Warning);
        return false;
    }
    // Only a successful export moves the folder that later proposals use.
    save_folder::remember(path);
    m_log.AddLog(name + QStringLiteral(" exported: ")
                 + QString::fromStdString(save_folder::consolePathText(path)));
    return true;
}

QString FrameExport::ProposedPath(ExportFormat format) const
{
    // Named after the raw file; beside it until the operator has saved
    // somewhere in this session, then in that folder.
    const std::string raw = m_source().record.rawFilePath;
    std::filesystem::path path =
        raw.empty() ? save_folder::proposal(kUnnamedFrame) : paths::toHostPath(raw);
    std::error_code error;
    // A remembered folder wins; otherwise a raw file whose folder is missing or cannot be checked
    // falls back to the proposal, keeping only its file name. For example, img_0012.raw in an
    // existing folder, with nothing remembered, proposes img_0012.tif beside it for TIFF.
    if (save_folder::remembered() || !std::filesystem::is_directory(path.parent_path(), error))
        path = save_folder::proposal(path.filename().string());
    // Replaces the raw file's extension, or adds one to the unnamed "Frame".
    path.replace_extension(textOf(format).extension);
    return QString::fromStdString(path.string());
}
