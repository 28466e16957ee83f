// Normal acquisition: the complete frame corrected with the calibration data
// of the correction folder, rotated and written as the raw output file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "calibration/calibration_store.h"
#include "core/frame_geometry.h"
#include "correction/correct_frame.h"
#include "imaging/frame_files.h"
#include "imaging/frame_pipeline.h"
#include "kernels/frame_levels.h"
#include "platform/paths.h"

namespace {

// After sh_val the corrected frame fills 15 bits, which shift 7 shows whole;
// an uncorrected frame is shown with its low bits.
constexpr int kCorrectedDisplayShift = 7;
constexpr int kUncorrectedDisplayShift = 0;

// What the operator does next when a calibration file is missing.
const QString kCalibrateFirst =
    QStringLiteral("the Calibration page makes it: Get Bright, Get Dark, then BPM Generate");

// The list file is looked at only to tell a missing list from an empty one.
QString noBrightFrameText(const std::string& folder)
{
    const std::string list = calibration::InFolder(folder, calibration::kBrightListName);
    const QString path = QString::fromStdString(list);
    const QString missing = std::filesystem::is_regular_file(paths::findExisting(list))
        ? QStringLiteral("No bright frame listed in %1").arg(path)
        : QStringLiteral("No bright frame list: %1 not found").arg(path);
    return missing + QStringLiteral("; ") + kCalibrateFirst;
}

} // namespace

bool FramePipeline::correctNormalFrame(const AcquisitionSettings& settings)
{
    uint8_t* image = m_frames.image();
    const std::string folder = calibration::ReadCorrectionFolder();
    const int level = kernels::normalLevel(reinterpret_cast<const uint16_t*>(image));
    const int bright = m_store.FindNearestBrightLevel(level, folder);
    if (bright < 0) {
        showFrame();
        // The box names nothing; the log says what is missing and what makes it.
        m_log.AddLog(noBrightFrameText(folder));
        tell(QStringLiteral("BRIGHT file open Error!!kvedo!"));
        return false;
    }
    if (!loadReferenceFrames(folder, bright))
        return false;

    correction::CalibrationReferences references{.bright = m_frames.bright(),
                                                 .dark = m_frames.dark()};
    if (settings.corrections.corrections && settings.corrections.badPixelMap) {
        if (!checkBadPixelMap(folder))
            return false;
        // The library opens the map as a host path, found whatever its letter case.
        references.badPixelMap =
            paths::findExisting(calibration::InFolder(folder, calibration::kBpmName)).string();
    }
    // The corrections work on a copy, off this thread when the console asks
    // it: the working frame, the picture and the raw file take the corrected
    // frame only as a whole, in publishCorrectedFrame.
    std::memcpy(m_frames.correcting(), image, frame::kBufferBytes);
    auto record = std::make_shared<correction::CorrectionRecord>();
    m_correction->start(
        [record, corrections = settings.corrections, references, frames = &m_frames,
         library = m_library] {
            *record =
                correction::correctFrame(corrections, frames->correcting(), references, library);
        },
        [this, record, folder, outputPath = settings.outputPath] {
            publishCorrectedFrame(*record, folder, outputPath);
        });
    return true;
}

void FramePipeline::publishCorrectedFrame(const correction::CorrectionRecord& record,
                                          const std::string& folder, const std::string& outputPath)
{
    uint8_t* image = m_frames.image();
    std::memcpy(image, m_frames.correcting(), frame::kBufferBytes);
    m_displaySettings.setShift(record.corrected ? kCorrectedDisplayShift
                                                : kUncorrectedDisplayShift);
    if (record.corrected)
        m_workingFrame.exposure =
            m_exposureMeter.measure(reinterpret_cast<const uint16_t*>(image), folder);
    m_workingFrame.corrected = record.corrected;
    m_workingFrame.rotationDegrees = record.rotation * 90;
    // The frame's result does not wait for its file: a failed write is told
    // on its own, and the frame is shown and usable either way.
    writeOutputFile(outputPath);
    showFrame();
}

bool FramePipeline::loadReferenceFrames(const std::string& folder, int brightLevel)
{
    // The level comes from the list; its file may be missing all the same.
    // Either frame is read only when its file is not the one read last.
    const std::string brightPath =
        calibration::InFolder(folder, calibration::BrightFileName(brightLevel).toStdString());
    if (!m_heldBright.Read(brightPath, m_frames.bright())) {
        showFrame();
        tell(QString::fromStdString(brightPath));
        tell(QStringLiteral("BRIGHT file list Error!!"));
        return false;
    }
    // Without the dark frame the frame is not shown: the operator sees the
    // last picture until the calibration is complete.
    const std::string darkPath = calibration::InFolder(folder, calibration::kDarkName);
    if (!m_heldDark.Read(darkPath, m_frames.dark())) {
        m_log.AddLog(QStringLiteral("No usable dark frame: %1; %2")
                         .arg(QString::fromStdString(darkPath), kCalibrateFirst));
        tell(QString::fromStdString(darkPath));
        tell(QStringLiteral("DARK file open Error!!"));
        return false;
    }
    return true;
}

bool FramePipeline::checkBadPixelMap(const std::string& folder)
{
    namespace fs = std::filesystem;
    const std::string mapPath = calibration::InFolder(folder, calibration::kBpmName);
    // Not followed and not opened: a link, a folder or a FIFO in the map's
    // place is no map, and looking must not hang on it.
    std::error_code error;
    const fs::path map = paths::findExisting(mapPath);
    const fs::file_status status = fs::symlink_status(map, error);
    if (status.type() == fs::file_type::not_found) {
        // The library leaves the frame as it is without a map; say so.
        m_log.AddLog(QStringLiteral("No bad pixel map: %1 not found; frame corrected without it")
                         .arg(QString::fromStdString(mapPath)));
        return true;
    }
    if (fs::is_regular_file(status) && fs::file_size(map, error) == frame::kBytes && !error)
        return true;
    // A map the library would pass over silently stops the frame, as a short
    // dark frame does: the output would look corrected and not be.
    m_log.AddLog(
        QStringLiteral("Bad pixel map unusable: %1 is not a %2-byte file; %3")
            .arg(QString::fromStdString(mapPath), QString::number(frame::kBytes), kCalibrateFirst));
    tell(QString::fromStdString(mapPath));
    tell(QStringLiteral("BPM file open Error!!"));
    return false;
}

void FramePipeline::writeOutputFile(const std::string& path)
{
    // The record as it is now: the working frame may hold another frame by
    // the time the file is on disk.
    m_writer->write(path, m_frames.image(),
                    [this, path, record = m_workingFrame, number = m_workingFrameNumber](
                        const platform::Status& written, const uint8_t* frame) {
                        outputFileWritten(path, record, number, written, frame);
                    });
}

void FramePipeline::outputFileWritten(const std::string& path, WorkingFrameRecord record,
                                      uint64_t frameNumber, const platform::Status& written,
                                      const uint8_t* frame)
{
    if (!written.ok()) {
        std::fprintf(stderr, "output file: %s\n", written.message().c_str());
        tell(QStringLiteral("File open error."));
        return;
    }
    m_log.AddLog(QStringLiteral("Saved: ") + QString::fromStdString(path));
    record.rawFilePath = path;
    if (frameNumber == m_workingFrameNumber)
        m_workingFrame.rawFilePath = path;
    if (record.corrected && m_corrected)
        m_corrected(record, reinterpret_cast<const uint16_t*>(frame));
}
