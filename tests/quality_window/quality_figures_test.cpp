// The Detector QA series without the window: the plan of captures, the dose
// series as typed, and the figures the window computes where the model's
// truth is simple (the lag it was given, the defects of a known map), plus
// what is reported when a figure cannot be had.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame_synthesis.h"
#include "physical_panel.h"
#include "quality_window/capture_plan.h"
#include "quality_window/defect_statistics.h"
#include "quality_window/quality_figures.h"

namespace {

using namespace quality;

TEST(CapturePlan, FlatsOfTheSeriesThenTheNoiseFlatsTheDarkFrameAndBothEdges)
{
    PlanSettings settings;
    settings.stpKermaUGy = {1, 4};
    settings.noiseKermaUGy = 2.5;
    settings.flatFrames = 2;
    settings.edgeFrames = 1;
    std::vector<std::string> steps;
    for (const CaptureStep& step : capturePlan(settings))
        steps.push_back(stepInstruction(step) + (step.forStp ? " (STP)" : ""));
    EXPECT_EQ(steps,
              (std::vector<std::string>{
                  "Empty beam, 1 \u00b5Gy at the detector (STP)",
                  "Empty beam, 4 \u00b5Gy at the detector (STP)",
                  "Empty beam, 2.5 \u00b5Gy at the detector",
                  "Empty beam, 2.5 \u00b5Gy at the detector",
                  "No exposure (dark frame)",
                  "No exposure (dark frame)",
                  "Edge running down the columns (vertical), 2.5 \u00b5Gy at the detector",
                  "Edge running along the rows (horizontal), 2.5 \u00b5Gy at the detector",
              }));
}

TEST(CapturePlan, TheDoseSeriesTakesTwoOrMoreKermaValuesAboveZero)
{
    struct Case {
        const char* text;
        std::optional<std::vector<double>> series;
    };
    for (const Case& c : {
             Case{"1, 2, 4, 8", std::vector<double>{1, 2, 4, 8}},
             Case{"8 0.5,2", std::vector<double>{0.5, 2, 8}},
             Case{"2, 2, 1", std::vector<double>{1, 2}},
             Case{"2", std::nullopt},
             Case{"2, 2", std::nullopt},
             Case{"", std::nullopt},
             Case{"1, 0", std::nullopt},
             Case{"1, -2", std::nullopt},
             Case{"1, 2e1", std::nullopt},
             Case{"1, nan", std::nullopt},
             Case{"1, 101", std::nullopt},
             Case{"1; 2", std::nullopt},
         })
        EXPECT_EQ(parseKermaList(c.text), c.series) << c.text;
}

TEST(DefectStatistics, LinesArePassedOverAndMarkedPixelsAreDeadOrHotByTheFlat)
{
    // 8 x 6: row 2 and column 5 marked whole (lines), and three pixels more:
    // one darker than the flat's median (dead), one brighter, one equal (hot).
    const int width = 8, height = 6;
    std::vector<std::uint16_t> map(width * height, 0), flat(width * height, 1000);
    for (int x = 0; x < width; ++x)
        map[2 * width + x] = 1;
    for (int y = 0; y < height; ++y)
        map[y * width + 5] = 1;
    map[0 * width + 1] = 1;
    flat[0 * width + 1] = 10;
    map[4 * width + 3] = 1;
    flat[4 * width + 3] = 16000;
    map[5 * width + 7] = 1;
    const DefectCounts counts = countDefects(map, flat, width, height);
    EXPECT_EQ(counts.rows, 1);
    EXPECT_EQ(counts.columns, 1);
    EXPECT_EQ(counts.deadPixels, 1);
    EXPECT_EQ(counts.hotPixels, 2);
    EXPECT_EQ(counts.markedPixels, 8 + 5 + 3);
    EXPECT_EQ(
        countDefects(std::vector<std::uint16_t>(map.size()), flat, width, height).markedPixels, 0);
}

// Frames of the physical model, one after another, as the detector makes them
// (each knows the frame before it, for the lag).
class ModelSeries {
public:
    explicit ModelSeries(double lag) : m_lag(lag) { }
    void take(CapturedSeries& series, CaptureStep step)
    {
        vd::FrameRequest request;
        request.model = vd::PanelModel::Physical;
        request.frameNumber = ++m_number;
        request.dark = step.kind == CaptureKind::Dark;
        request.scene = step.kind == CaptureKind::EdgeVertical ? vd::Scene::EdgeVertical
            : step.kind == CaptureKind::EdgeHorizontal         ? vd::Scene::Edge
                                                               : vd::Scene::EmptyBeam;
        request.doseRate =
            vd::doseRateForKerma(step.kermaUGy > 0 ? step.kermaUGy : 1, request.exposurePeriodMs);
        request.lagFraction = m_lag;
        request.previousKermaUGy = m_previousKerma;
        m_previousKerma = request.dark ? 0 : step.kermaUGy;
        series.width = vd::kFrameWidth;
        series.height = vd::kFrameHeight;
        series.frames.push_back({step, m_panel.synthesize(request)});
    }

private:
    vd::FrameSynthesizer m_panel{5};
    double m_lag;
    double m_previousKerma = 0;
    std::uint32_t m_number = 0;
};

TEST(QualityFigures, TheLagIsTheDarkFramesShareOfTheFlatBeforeIt)
{
    // The 4 µGy flat holds 0.05 x 1 µGy of the flat before it, so the share
    // measured is 0.05 x 4 / 4.05 = 0.0494.
    for (double lag : {0.0, 0.05}) {
        ModelSeries model(lag);
        CapturedSeries series;
        series.noiseKermaUGy = 4;
        for (double kerma : {1.0, 4.0})
            model.take(series, {CaptureKind::Flat, kerma, true});
        model.take(series, {CaptureKind::Dark, 0, false});
        model.take(series, {CaptureKind::Dark, 0, false});
        const QualityFigures figures = computeFigures(series);
        ASSERT_TRUE(figures.lagFraction) << lag;
        std::printf("lag %.3f: measured %.4f\n", lag, *figures.lagFraction);
        EXPECT_NEAR(*figures.lagFraction, lag, 0.002);
        // No noise flats and no edges: those figures are told as missing.
        ASSERT_TRUE(figures.stp);
        EXPECT_FALSE(figures.nnps);
        EXPECT_FALSE(figures.mtfRows);
        EXPECT_FALSE(figures.dqeRows);
        std::string problems;
        for (const std::string& problem : figures.problems)
            problems += problem.substr(0, problem.find(':')) + ";";
        EXPECT_EQ(problems, "NNPS;MTF (rows);MTF (columns);Defects;");
        EXPECT_EQ(figuresCsv(figures), "");
    }
}

TEST(QualityFigures, WithoutAnStpTheOtherFiguresAreStillTriedAndTheLagNeedsASecondDarkFrame)
{
    ModelSeries model(0);
    CapturedSeries series;
    series.noiseKermaUGy = 2;
    model.take(series, {CaptureKind::Flat, 2, false});
    model.take(series, {CaptureKind::Dark, 0, false});
    series.badPixelMap = std::vector<std::uint16_t>(vd::kFramePixels, 0);
    const QualityFigures figures = computeFigures(series);
    EXPECT_FALSE(figures.stp);
    EXPECT_TRUE(figures.nnps); // on the values as they are
    EXPECT_FALSE(figures.lagFraction);
    ASSERT_TRUE(figures.defects);
    EXPECT_EQ(figures.defects->markedPixels, 0);
    EXPECT_EQ(figures.problems.front().rfind("STP: ", 0), 0u) << figures.problems.front();
    EXPECT_EQ(figuresCsv(figures).rfind("frequency_mm,nnps_mm2\n0.05,", 0), 0u);
}

} // namespace
