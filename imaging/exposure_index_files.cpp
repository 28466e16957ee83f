// The targets table and the calibration file of the exposure index.
#include "imaging/exposure_index_files.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "calibration/calibration_files.h"
#include "image_quality/signal_transfer.h"
#include "platform/durable_file.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/regular_file.h"
#include "platform/text.h"

namespace exposure_index {

namespace {

// Calibration files over 1 MiB are not read.
constexpr std::size_t kMaxCalibrationBytes = 1 << 20;

// Targets are whole EI values; 0 or less is no target.
std::optional<int> targetOf(const std::string& key)
{
    // A missing key reads as 0, which counts as no target.
    const int value = profile::getInt(kSettingsPath, kTargetSection, key, 0);
    return value > 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::vector<std::string> procedures()
{
    std::vector<std::string> names = profile::keys(kSettingsPath, kTargetSection);
    // Drops "Default" in any letter case, and every key whose value is missing, 0 or negative.
    std::erase_if(names, [](const std::string& name) {
        return equalIgnoringCase(name, kDefaultKey) || !targetOf(name);
    });
    return names;
}

std::string currentProcedure()
{
    return profile::getString(kSettingsPath, kProcedureSection, kCurrentKey, "");
}

bool chooseProcedure(const std::string& procedure)
{
    return profile::writeString(kSettingsPath, kProcedureSection, kCurrentKey, procedure);
}

Target currentTarget()
{
    const std::string procedure = currentProcedure();
    // For example, Current=Chest with Chest=0 falls through to Default; with no Default key
    // either, the result is EI 250 under the key "Default".
    if (!procedure.empty())
        if (const std::optional<int> value = targetOf(procedure))
            return {double(*value), procedure};
    return {double(targetOf(kDefaultKey).value_or(kDefaultTarget)), kDefaultKey};
}

platform::Status recordCalibrationExposure(const std::uint16_t* frame, int width, int height,
                                           double kermaUGy, const std::string& folder)
{
    using platform::Status;
    // Written as !(k > 0) so that NaN fails too; infinity fails the second test.
    if (!(kermaUGy > 0) || !std::isfinite(kermaUGy))
        return Status::failure("the kerma must be a number of µGy above 0");
    const std::string path = calibration::InFolder(folder, kCalibrationName);
    const std::string host = paths::findExisting(path).string();
    std::vector<image_quality::StpPoint> points;
    // A missing file means a first calibration, which starts with no points; any other read
    // failure returns before anything is written.
    const files::RegularFileRead old =
        files::readRegularFile(host, kMaxCalibrationBytes, files::Symlinks::Refuse);
    if (old.ok) {
        // The old file is fitted again, so a file that no longer fits is reported rather than
        // extended.
        image_quality::Outcome<image_quality::SignalTransfer> fit =
            image_quality::parseSignalTransferCsv(old.content);
        if (!fit.ok())
            return Status::failure(path + ": " + fit.error());
        points = fit.value().points;
    } else if (!old.missing) {
        return Status::failure(old.error);
    }
    std::erase_if(points, [&](const image_quality::StpPoint& p) {
        // The tolerance is relative: at 2.5 µGy, an old point within 0.0000025 µGy counts as the
        // same kerma and is replaced.
        return std::fabs(p.kermaUGy - kermaUGy) <= 1e-6 * kermaUGy;
    });
    // Only when no point remains: the first exposure gets the dark point 0,0, so the fit has two
    // distinct kerma values.
    if (points.empty())
        points.push_back({0.0, 0.0});
    const image_quality::FrameView view{frame, width, height};
    points.push_back({kermaUGy, image_quality::exposureRegionMean(view)});
    // Sorted by kerma, so the fit receives its points in rising kerma.
    std::sort(points.begin(), points.end(),
              [](const auto& a, const auto& b) { return a.kermaUGy < b.kermaUGy; });
    image_quality::Outcome<image_quality::SignalTransfer> fit =
        image_quality::fitSignalTransfer(points);
    if (!fit.ok())
        return Status::failure(path + ": " + fit.error());
    // The file is written only after the new fit succeeds, so a set of points that cannot be
    // fitted never replaces the old file.
    return files::writeFileDurably(host, image_quality::signalTransferCsv(fit.value()));
}

} // namespace exposure_index
