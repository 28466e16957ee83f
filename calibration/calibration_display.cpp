// The Calibration page's display tools: the brightness and contrast sliders
// and "Save BMP".
#include <cstdio>

#include "calibration/calibration_files.h"
#include "calibration/calibration_page.h"
#include "calibration/display_bmp.h"
#include "core/frame_geometry.h"
#include "platform/save_folder.h"
#include "platform/services.h"
#include "resources/calibration_ids.h"

using namespace calibration_ids;

namespace {

// Adjusting the picture is no new acquisition: its time stamp stays.
constexpr int kKeepStamp = 0;

} // namespace

void CCalibration::OnBrightSliderReleased()
{
    applySlider(kIdBrightnessSlider, kIdBrightnessValue, m_displaySettings.brightness);
}

void CCalibration::OnContrastSliderReleased()
{
    applySlider(kIdContrastSlider, kIdContrastValue, m_displaySettings.contrast);
}

void CCalibration::applySlider(int sliderId, int labelId, int& adjustment)
{
    const int position = GetSliderPos(sliderId);
    adjustment = position;
    m_display.ConvertForDisplay(frame::kWholeFrame, kKeepStamp);
    SetDlgItemInt(labelId, position);
    m_display.DrawImage();
}

void CCalibration::SaveDisplayBmp()
{
    // A name of its own in the last folder used, never the process's current directory.
    const std::optional<QString> chosen = fileDialogs().saveFile(
        this, QStringLiteral("Save As"),
        QString::fromStdString(save_folder::proposal(save_folder::timeStamp() + ".bmp").string()),
        fileDialogFilter(QStringLiteral("Save files(*.bmp)|*.bmp|")));
    if (!chosen)
        return;
    const std::string path = calibration::bmpFilePath(chosen->toStdString());
    const uint8_t* display = m_display.displayImage();
    const platform::Status written = display != nullptr
        ? calibration::writeDisplayBmp(path, display)
        : platform::Status::failure("no display image yet");
    if (!written.ok()) {
        std::fprintf(stderr, "Save BMP: %s\n", written.message().c_str());
        AfxMessage(this, QString::fromStdString(calibration::FileWriteErrorText(path)));
        return;
    }
    // Only a file written whole is shown as the last one saved.
    SetDlgItemText(kIdBmpPath, QString::fromStdString(path));
    save_folder::remember(path);
    m_log.AddLog(QStringLiteral("Saved: ")
                 + QString::fromStdString(save_folder::consolePathText(path)));
}
