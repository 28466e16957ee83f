/*
 * Arms the detector for one QA frame and picks that frame out of the working frame drawings.
 * expose must come first, because takeFrame accepts a frame only while waiting. The capture shares
 * the link's acquisition mode with the frame pipeline: expose sets ACQ_QUALITY, and takeFrame or
 * cancel set it back. readBadPixelMap loads the map that the defect count reads.
 */
#include "quality_window/quality_capture.h"

#include <cassert>
#include <cstring>

#include "calibration/calibration_files.h"
#include "core/acquisition_mode.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "registers/configuration_from_pages.h"
#include "registers/register_option_view.h"
#include "registers/setting_page.h"
#include "zelvar_module/protocol/register_codecs.h"

namespace quality {

QualityCapture::QualityCapture(DetectorLink& link, EventLog& log, CSetting& setting,
                               RegisterOptionView& options)
    : m_link(link), m_log(log), m_setting(setting), m_options(options)
{
}

bool QualityCapture::expose(bool dark)
{
    const int32_t unit = m_link.m_nUnitID;
    // A negative unit ID means no detector is connected.
    if (unit < 0) {
        m_log.AddLog(QStringLiteral("Detector QA: no detector connected: press Connect on the "
                                    "Setting page, then Expose"));
        return false;
    }
    // Sends the Setting page's registers before arming, with F6 set for a dark frame and cleared
    // for an exposure.
    SendConfiguration(
        m_link.module(), unit,
        ReadDetectorConfiguration(m_setting, m_options, dark ? OptionF6::Set : OptionF6::Clear));
    m_link.m_nAcqMode = ACQ_QUALITY;
    // The time is taken before the ready command. So takeFrame rejects any frame acquired before
    // this arming.
    m_armedAt = std::chrono::system_clock::now();
    m_waiting = true;
    const ReadyCommandRecord ready = m_options.GetReadyCommand();
    m_link.module().SetReadyCommand(unit, ready.ledLower, ready.ledUpper, ready.imageMode,
                                    ready.act, ready.hsm, ready.readyToStart);
    return true;
}

std::int32_t QualityCapture::exposurePeriodMs()
{
    // Decodes the gate timing word of the Setting page's current registers, the same words that
    // expose sends.
    return zelvar::decodeGateTiming(m_setting.ReadRegisterWords().GateTiming).exposePeriod;
}

bool QualityCapture::takeFrame(const WorkingFrameRecord& record, const std::uint16_t* pixels,
                               std::size_t count, std::vector<std::uint16_t>& frame)
{
    // Any other drawing (a partial band, a slider, a frame of another mode
    // or from before the exposure) is not this capture's frame.
    if (!m_waiting || m_link.m_nAcqMode != ACQ_QUALITY || !record.complete || record.corrected
        || record.acquired < m_armedAt)
        return false;
    assert(pixels != nullptr);
    // The pixels are copied into the caller's vector.
    frame.assign(pixels, pixels + count);
    m_waiting = false;
    // Going back to ACQ_NORMAL at once means the next frame is handled as usual.
    m_link.m_nAcqMode = ACQ_NORMAL;
    return true;
}

void QualityCapture::cancel()
{
    m_waiting = false;
    // Only ACQ_QUALITY is reset, so a mode set elsewhere in the meantime is left as it is.
    if (m_link.m_nAcqMode == ACQ_QUALITY)
        m_link.m_nAcqMode = ACQ_NORMAL;
}

std::optional<std::vector<std::uint16_t>> readBadPixelMap(std::size_t pixels, std::string& why)
{
    const std::string path =
        calibration::InFolder(calibration::ReadCorrectionFolder(), calibration::kBpmName);
    files::RegularFile file(paths::findExisting(path).string(), files::Symlinks::Refuse);
    if (!file.isOpen()) {
        why = file.missing() ? path + " not found" : file.error();
        return std::nullopt;
    }
    // Two bytes a pixel: a 3072 by 3072 frame needs a file of exactly 18874368 bytes.
    if (file.size() != pixels * sizeof(std::uint16_t)) {
        why = path + " is not a map of the frames' size";
        return std::nullopt;
    }
    std::vector<std::uint16_t> map(pixels);
    if (!file.readExactly(map.data(), file.size())) {
        why = file.error();
        return std::nullopt;
    }
    return map;
}

} // namespace quality
