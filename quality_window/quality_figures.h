// The figures of a Detector QA series, computed from its frames with the
// image-quality library: the STP from every flat, the NNPS from the flats at
// the noise kerma (linearised through that STP), the MTF from the edge in
// each orientation, the DQE along the rows and along the columns (each
// orientation's MTF with the NNPS), the lag from the two dark frames after
// the last flat, and the defect statistics of the bad pixel map. A figure that
// cannot be had is left out with the reason; the others still come. Qt-free;
// any thread (the window runs it on a thread of its own: the NNPS alone takes
// about a second).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_quality/edge_mtf.h"
#include "image_quality/noise_power.h"
#include "image_quality/signal_transfer.h"
#include "quality_window/capture_plan.h"
#include "quality_window/defect_statistics.h"

namespace quality {

struct CapturedFrame {
    CaptureStep step;
    std::vector<std::uint16_t> pixels; // width x height of the series
};

struct CapturedSeries {
    int width = 0;
    int height = 0;
    double noiseKermaUGy = 0;
    std::vector<CapturedFrame> frames; // in the order taken
    // The correction folder's bad pixel map, when there is one of the
    // frames' size.
    std::optional<std::vector<std::uint16_t>> badPixelMap;
};

struct QualityFigures {
    double noiseKermaUGy = 0;
    std::optional<image_quality::SignalTransfer> stp;
    std::optional<image_quality::NoisePower> nnps;
    std::optional<image_quality::EdgeMtf> mtfRows;    // from the vertical edge
    std::optional<image_quality::EdgeMtf> mtfColumns; // from the horizontal edge
    std::optional<image_quality::FrequencyCurve> dqeRows;
    std::optional<image_quality::FrequencyCurve> dqeColumns;
    // What the first dark frame after a flat holds of that flat's signal
    // (0 to 1), both above the dark frame after it.
    std::optional<double> lagFraction;
    std::optional<DefectCounts> defects;
    // One line for each figure left out: "NNPS: <reason>".
    std::vector<std::string> problems;
};

QualityFigures computeFigures(const CapturedSeries& series);

// The curves on one grid, for the results file: "frequency_mm" and then,
// for each curve there is, "mtf_rows", "mtf_columns", "nnps_mm2", "dqe_rows",
// "dqe_columns"; empty when there is no curve.
std::string figuresCsv(const QualityFigures& figures);

} // namespace quality
