// Calibration data for the pipeline benchmarks, made by the virtual
// detector's own model of the panel: bright frames of the empty beam, the
// dark frame, a bad pixel map of the model's defects and the bright list, in
// the calibration folder of the current drive C, which is also named as the
// correction folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "frame_synthesis.h"
#include "kernels/frame_levels.h"
#include "platform/paths.h"

namespace bench {

inline void writeValues(const std::string& path, const std::vector<uint16_t>& values)
{
    std::ofstream(paths::toHostPath(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 2));
}

// The folder, the correction source naming it, the dark frame and the map.
inline void layOutDarkAndMap(const vd::FrameSynthesizer& model)
{
    using namespace calibration;
    std::filesystem::create_directories(paths::toHostPath(kCalibrationFolder));
    std::ofstream(paths::toHostPath(kCorrectionSourcePath)) << kCalibrationFolder;

    vd::FrameRequest request;
    request.dark = true;
    writeValues(InFolder(kCalibrationFolder, kDarkName), model.synthesize(request));

    std::vector<uint16_t> map(vd::kFramePixels, 0);
    const vd::Defects& defects = model.defects();
    const auto mark = [&](int x, int y) { map[size_t(y) * vd::kFrameWidth + size_t(x)] = 1; };
    for (const vd::PixelPosition& p : defects.deadPixels)
        mark(p.x, p.y);
    for (const vd::PixelPosition& p : defects.hotPixels)
        mark(p.x, p.y);
    for (int y : defects.seamRows)
        for (int x = 0; x < vd::kFrameWidth; ++x)
            mark(x, y);
    for (int y = 0; y < vd::kFrameHeight; ++y)
        mark(defects.defectiveColumn, y);
    writeValues(InFolder(kCalibrationFolder, kBpmName), map);
}

inline void writeBrightList(const std::vector<std::string>& names)
{
    using namespace calibration;
    std::ofstream list(paths::toHostPath(InFolder(kCalibrationFolder, kBrightListName)));
    for (const std::string& name : names)
        list << name << "\n";
}

// One bright frame, of the empty beam at the default dose, listed under the
// name of `brightLevel`. Returns the bright frame's file name.
inline std::string layOutCalibration(const vd::FrameSynthesizer& model, int brightLevel)
{
    using namespace calibration;
    layOutDarkAndMap(model);
    vd::FrameRequest request;
    request.scene = vd::Scene::EmptyBeam;
    const std::string bright = BrightFileName(brightLevel).toStdString();
    writeValues(InFolder(kCalibrationFolder, bright), model.synthesize(request));
    writeBrightList({bright});
    return bright;
}

// A bright frame of the empty beam at each exposure period, each named after
// its median level as a bright capture names it, and listed in level order.
// Returns the levels, lowest first.
inline std::vector<int> layOutCalibrationAtLevels(const vd::FrameSynthesizer& model,
                                                  const std::vector<int32_t>& exposurePeriodsMs)
{
    using namespace calibration;
    layOutDarkAndMap(model);
    std::vector<int> levels;
    for (int32_t period : exposurePeriodsMs) {
        vd::FrameRequest request;
        request.scene = vd::Scene::EmptyBeam;
        request.exposurePeriodMs = period;
        const std::vector<uint16_t> bright = model.synthesize(request);
        const int level = kernels::brightLevel(bright.data());
        writeValues(InFolder(kCalibrationFolder, BrightFileName(level).toStdString()), bright);
        levels.push_back(level);
    }
    std::sort(levels.begin(), levels.end());
    std::vector<std::string> names;
    for (int level : levels)
        names.push_back(BrightFileName(level).toStdString());
    writeBrightList(names);
    return levels;
}

} // namespace bench
