// Calibration data for the pipeline benchmarks, made by the virtual
// detector's own model of the panel: a bright frame of the empty beam, the
// dark frame, a bad pixel map of the model's defects and the list, in the
// calibration folder of the current drive C, which is also named as the
// correction folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration/bright_list.h"
#include "calibration/calibration_files.h"
#include "frame_synthesis.h"
#include "platform/paths.h"

namespace bench {

inline void writeValues(const std::string& path, const std::vector<uint16_t>& values)
{
    std::ofstream(paths::toHostPath(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 2));
}

// Returns the bright frame's file name.
inline std::string layOutCalibration(const vd::FrameSynthesizer& model, int brightLevel)
{
    using namespace calibration;
    std::filesystem::create_directories(paths::toHostPath(kCalibrationFolder));
    std::ofstream(paths::toHostPath(kCorrectionSourcePath)) << kCalibrationFolder;

    vd::FrameRequest request;
    request.scene = vd::Scene::EmptyBeam;
    const std::string bright = BrightFileName(brightLevel).toStdString();
    writeValues(InFolder(kCalibrationFolder, bright), model.synthesize(request));
    std::ofstream(paths::toHostPath(InFolder(kCalibrationFolder, kBrightListName)))
        << bright << "\n";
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
    return bright;
}

} // namespace bench
