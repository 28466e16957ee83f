// What the viewer keeps for its next start.
#include "viewer/viewer_settings.h"

#include <algorithm>
#include <cmath>

#include "platform/profile.h"
#include "viewer/view_transform.h"

const std::string ViewerSettings::kPath = "C:\\DR_DATA\\Viewer.ini";
const std::string ViewerSettings::kSection = "Viewer";

namespace {

constexpr int kNoValue = -2147483647 - 1; // never written, so it marks a missing key

// Far more than any screen, and so far from the frame that no window is kept there.
constexpr int kMaxCoordinate = 100000;

} // namespace

ViewerSettings ViewerSettings::load(const std::string& path)
{
    // Starts from the defaults; each missing key falls back to its default or to the literal
    // passed beside it.
    ViewerSettings s;
    const auto get = [&](const char* key, int fallback) {
        return profile::getInt(path, kSection, key, fallback);
    };
    // The values read are passed through clamped() before use, so an edited file cannot set the
    // window outright.
    s.window = WindowLevel{get("WindowCentre", s.window.centre), get("WindowWidth", s.window.width),
                           get("Invert", 0) != 0}
                   .clamped();
    s.automaticForEachFrame = get("AutoWindow", 1) != 0;
    s.fitted = get("Fit", 1) != 0;
    // The percentage is clamped, then brought into the transform's scale range. Example: 1 becomes
    // 0.01 and then 1/64; 6400 becomes 64.
    const double percent = std::clamp(get("ZoomPercent", 100), 1, 6400);
    s.scale = std::clamp(percent / 100.0, ViewTransform::kMinScale, ViewTransform::kMaxScale);
    s.centre = QPointF(std::clamp(get("CentreX", 1536), 0, kMaxCoordinate),
                       std::clamp(get("CentreY", 1536), 0, kMaxCoordinate));
    const int tool = get("Tool", 0);
    // Tool numbers: 1 is Region and 2 is Line; any other value is Pan. save writes the same
    // numbers.
    s.tool = tool == 1 ? CanvasTool::Region : tool == 2 ? CanvasTool::Line : CanvasTool::Pan;
    const int left = get("Left", kNoValue), top = get("Top", kNoValue);
    const int width = get("Width", kNoValue), height = get("Height", kNoValue);
    // Geometry is set only when all four keys were present and the size is positive; position and
    // size are then clamped to ±kMaxCoordinate.
    if (left != kNoValue && top != kNoValue && width > 0 && height > 0)
        s.geometry = QRect(std::clamp(left, -kMaxCoordinate, kMaxCoordinate),
                           std::clamp(top, -kMaxCoordinate, kMaxCoordinate),
                           std::min(width, kMaxCoordinate), std::min(height, kMaxCoordinate));
    return s;
}

bool ViewerSettings::save(const std::string& path) const
{
    // Booleans and integers both pass through long long, so true is written as 1.
    const auto text = [](long long value) { return std::to_string(value); };
    std::vector<std::pair<std::string, std::string>> keys = {
        {"WindowCentre", text(window.centre)},
        {"WindowWidth", text(window.width)},
        {"Invert", text(window.invert)},
        {"AutoWindow", text(automaticForEachFrame)},
        {"Fit", text(fitted)},
        {"ZoomPercent", text(std::llround(scale * 100))},
        {"CentreX", text(std::llround(centre.x()))},
        {"CentreY", text(std::llround(centre.y()))},
        {"Tool",
         text(tool == CanvasTool::Region     ? 1
                  : tool == CanvasTool::Line ? 2
                                             : 0)},
    };
    // Geometry keys are written only for a valid rectangle, matching load's requirement of a
    // positive size.
    if (geometry.isValid()) {
        keys.insert(keys.end(),
                    {{"Left", text(geometry.left())},
                     {"Top", text(geometry.top())},
                     {"Width", text(geometry.width())},
                     {"Height", text(geometry.height())}});
    }
    return profile::writeStrings(path, kSection, keys);
}
