/*
 * Turns a captured QA series into its figures and a CSV of the frequency curves. computeFigures
 * measures the STP first, since the NNPS, both edge MTFs and the lag's fallback base use it. Each
 * DQE then combines one MTF with the NNPS at the noise kerma. A figure that cannot be measured
 * stays empty and adds one line to problems, and the other figures are still computed. figuresCsv
 * lays the available curves out on the shared frequency grid.
 */
#include "quality_window/quality_figures.h"

#include <cassert>

#include "image_quality/csv_table.h"
#include "image_quality/detective_quantum_efficiency.h"

namespace quality {

namespace iq = image_quality;

namespace {

iq::FrameView viewOf(const CapturedSeries& series, const CapturedFrame& frame)
{
    // Each frame must hold width × height pixels. The view is built from the frame's data pointer
    // and the series' size.
    assert(frame.pixels.size() == std::size_t(series.width) * std::size_t(series.height));
    return {frame.pixels.data(), series.width, series.height};
}

std::vector<iq::FrameView> framesOf(const CapturedSeries& series,
                                    bool (*wanted)(const CaptureStep&))
{
    std::vector<iq::FrameView> views;
    for (const CapturedFrame& frame : series.frames)
        if (wanted(frame.step))
            views.push_back(viewOf(series, frame));
    return views;
}

void measureStp(const CapturedSeries& series, QualityFigures& figures)
{
    std::vector<iq::StpPoint> points;
    // Every flat gives an STP point, the noise flats at the noise kerma as well as the dose
    // series.
    for (const CapturedFrame& frame : series.frames)
        if (frame.step.kind == CaptureKind::Flat)
            points.push_back({frame.step.kermaUGy, iq::exposureRegionMean(viewOf(series, frame))});
    iq::Outcome<iq::SignalTransfer> stp = iq::fitSignalTransfer(std::move(points));
    if (stp.ok())
        figures.stp = stp.value();
    else
        figures.problems.push_back("STP: " + stp.error());
}

void measureLag(const CapturedSeries& series, QualityFigures& figures)
{
    const std::vector<CapturedFrame>& frames = series.frames;
    // Only the first dark frame that directly follows a flat is used. In the plan's order, that is
    // the first of the two darks.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].step.kind != CaptureKind::Dark
            || frames[i - 1].step.kind != CaptureKind::Flat)
            continue;
        // The base is the dark frame after it, which holds no more of the
        // flat; without one, the STP's offset (which a lag of the dose
        // series itself moves a little).
        double base = 0;
        if (i + 1 < frames.size() && frames[i + 1].step.kind == CaptureKind::Dark)
            base = iq::exposureRegionMean(viewOf(series, frames[i + 1]));
        else if (figures.stp)
            base = figures.stp->offsetAdu;
        else {
            figures.problems.push_back("Lag: needs a second dark frame or the STP");
            return;
        }
        // Both signals are taken above the base. A flat mean of 1100, a dark of 112 and a second
        // dark of 100 give a lag of 12 / 1000 = 0.012.
        const double flatSignal = iq::exposureRegionMean(viewOf(series, frames[i - 1])) - base;
        const double darkSignal = iq::exposureRegionMean(viewOf(series, frames[i])) - base;
        // A flat no brighter than the base would make the ratio undefined or of the wrong sign, so
        // no lag is given.
        if (flatSignal <= 0) {
            figures.problems.push_back("Lag: the flat before the dark frame has no signal");
            return;
        }
        figures.lagFraction = darkSignal / flatSignal;
        return;
    }
    figures.problems.push_back("Lag: no dark frame after a flat");
}

std::optional<iq::EdgeMtf> measureEdge(const CapturedSeries& series, CaptureKind kind,
                                       const char* name, QualityFigures& figures)
{
    std::vector<iq::FrameView> edges;
    for (const CapturedFrame& frame : series.frames)
        if (frame.step.kind == kind)
            edges.push_back(viewOf(series, frame));
    // The STP goes to the edge measurement when it was fitted, and null otherwise.
    const iq::SignalTransfer* stp = figures.stp ? &*figures.stp : nullptr;
    iq::Outcome<iq::EdgeMtf> mtf = iq::measureEdgeMtf(edges, stp);
    if (!mtf.ok()) {
        figures.problems.push_back(std::string(name) + ": " + mtf.error());
        return std::nullopt;
    }
    return mtf.value();
}

std::optional<iq::FrequencyCurve> dqeOf(const std::optional<iq::EdgeMtf>& mtf, const char* name,
                                        QualityFigures& figures)
{
    // A DQE needs both its MTF and the NNPS.
    if (!mtf || !figures.nnps)
        return std::nullopt; // the missing figure is told already
    iq::Outcome<iq::FrequencyCurve> dqe =
        iq::detectiveQuantumEfficiency(mtf->mtf, figures.nnps->nnps, figures.noiseKermaUGy);
    if (!dqe.ok()) {
        figures.problems.push_back(std::string(name) + ": " + dqe.error());
        return std::nullopt;
    }
    return dqe.value();
}

} // namespace

QualityFigures computeFigures(const CapturedSeries& series)
{
    QualityFigures figures;
    figures.noiseKermaUGy = series.noiseKermaUGy;
    measureStp(series, figures);
    // Null when the STP fit failed; the NNPS and the edges then receive null.
    const iq::SignalTransfer* stp = figures.stp ? &*figures.stp : nullptr;

    // Only the flats outside the dose series, the ones at the noise kerma, go into the NNPS. The
    // lambda captures nothing, so it converts to framesOf's function pointer.
    const std::vector<iq::FrameView> flats = framesOf(series, [](const CaptureStep& step) {
        return step.kind == CaptureKind::Flat && !step.forStp;
    });
    iq::Outcome<iq::NoisePower> nnps = iq::measureNoisePower(flats, stp);
    if (nnps.ok())
        figures.nnps = nnps.value();
    else
        figures.problems.push_back("NNPS: " + nnps.error());

    figures.mtfRows = measureEdge(series, CaptureKind::EdgeVertical, "MTF (rows)", figures);
    figures.mtfColumns = measureEdge(series, CaptureKind::EdgeHorizontal, "MTF (columns)", figures);
    figures.dqeRows = dqeOf(figures.mtfRows, "DQE (rows)", figures);
    figures.dqeColumns = dqeOf(figures.mtfColumns, "DQE (columns)", figures);
    // The lag comes after the STP, because the STP's offset is its base when the second dark frame
    // is missing.
    measureLag(series, figures);

    if (!series.badPixelMap) {
        figures.problems.push_back("Defects: no bad pixel map of the frames' size");
    } else {
        const CapturedFrame* flat = nullptr;
        // The loop keeps the last flat of the series, which in the plan's order is the last noise
        // flat.
        for (const CapturedFrame& frame : series.frames)
            if (frame.step.kind == CaptureKind::Flat)
                flat = &frame;
        if (flat != nullptr)
            figures.defects =
                countDefects(*series.badPixelMap, flat->pixels, series.width, series.height);
        else
            figures.problems.push_back("Defects: no flat frame");
    }
    return figures;
}

std::string figuresCsv(const QualityFigures& figures)
{
    struct Column {
        const char* name;
        const iq::FrequencyCurve* curve;
    };
    std::vector<Column> columns;
    // Columns keep a fixed order, and each is present only when its figure was measured.
    if (figures.mtfRows)
        columns.push_back({"mtf_rows", &figures.mtfRows->mtf});
    if (figures.mtfColumns)
        columns.push_back({"mtf_columns", &figures.mtfColumns->mtf});
    if (figures.nnps)
        columns.push_back({"nnps_mm2", &figures.nnps->nnps});
    if (figures.dqeRows)
        columns.push_back({"dqe_rows", &*figures.dqeRows});
    if (figures.dqeColumns)
        columns.push_back({"dqe_columns", &*figures.dqeColumns});
    // With no curve at all the result is an empty string, not a header alone.
    if (columns.empty())
        return {};
    // Every curve is on curveFrequencies(); a frequency one of them lacks
    // (the DQE stops where the NNPS does) ends the table.
    iq::CsvTable table;
    table.columns.push_back("frequency_mm");
    for (const Column& column : columns)
        table.columns.push_back(column.name);
    for (double frequency : iq::curveFrequencies()) {
        std::vector<double> row{frequency};
        for (const Column& column : columns) {
            const std::optional<double> value = iq::valueAt(*column.curve, frequency);
            if (!value)
                break;
            row.push_back(*value);
        }
        // The inner break leaves the row shorter than the header, and that is how the outer loop
        // detects it.
        if (row.size() != table.columns.size())
            break;
        table.rows.push_back(std::move(row));
    }
    return iq::formatCsvTable(table);
}

} // namespace quality
