// The exposure index end to end: the console calibrates and exposes against
// the virtual detector's physical model on loopback, through the real module
// library, with the generator set through the control channel in µGy at the
// detector. After one EI calibration exposure at 2.5 µGy, flats at 1, 2, 4
// and 8 µGy (a factor of 8) show an EI within 5 % of 100 x kerma.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "calibration/calibration_files.h"
#include "imaging/exposure_index_calibration.h"
#include "physical_panel.h"
#include "resources/acquisition_ids.h"
#include "resources/calibration_ids.h"
#include "resources/setting_ids.h"
#include "tests/detector/virtual_detector_fixture.h"

namespace {

class ExposureIndexEndToEnd : public GeneratorConsole {
protected:
    static constexpr std::int32_t kExposurePeriodMs = 2500;
    // Presses a capture button and waits until the pipeline has stored its frame.
    void capture(int button)
    {
        m_window->calibrationPage().SendCommand(button);
        ASSERT_TRUE(pumpUntil([&] { return m_window->link().m_nAcqMode == ACQ_NORMAL; },
                              std::chrono::seconds(120)))
            << log().join(" | ").toStdString();
    }
    // An exposure of the empty beam at `kermaUGy`, corrected and shown.
    void expose(double kermaUGy)
    {
        // The detector's own EXPPER changes only with the exposure's registers.
        ASSERT_TRUE(m_generator.setDoseRate(vd::doseRateForKerma(kermaUGy, kExposurePeriodMs)))
            << m_generator.lastError();
        const auto before = m_window->framePipeline().workingFrame().acquired;
        m_window->acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
        ASSERT_TRUE(pumpUntil(
            [&] {
                const WorkingFrameRecord& record = m_window->framePipeline().workingFrame();
                return record.complete && record.acquired != before;
            },
            std::chrono::seconds(120)))
            << log().join(" | ").toStdString();
        m_window->framePipeline().finishCorrection(); // corrected on its own thread
        ASSERT_TRUE(m_window->framePipeline().workingFrame().corrected)
            << m_services.boxes().texts().join(" | ").toStdString();
    }
};

TEST_F(ExposureIndexEndToEnd, FlatsOfKnownKermaGiveAnIndexOfHundredTimesTheKerma)
{
    waitForStartUp();
    std::filesystem::create_directories(paths::toHostPath(calibration::kCalibrationFolder));
    std::ofstream(paths::toHostPath(calibration::kCorrectionSourcePath))
        << calibration::kCalibrationFolder;
    m_window->settingPage().SetDlgItemText(setting_ids::kIdExposePeriod,
                                           QString::number(kExposurePeriodMs));
    ASSERT_TRUE(m_generator.setModel(vd::PanelModel::Physical)) << m_generator.lastError();
    ASSERT_TRUE(m_generator.setScene(vd::Scene::EmptyBeam)) << m_generator.lastError();

    // The gain and offset references of the panel, as a radiographer takes them.
    ASSERT_TRUE(m_generator.setDoseRate(vd::doseRateForKerma(8, kExposurePeriodMs)))
        << m_generator.lastError();
    capture(calibration_ids::kIdGetBright);
    capture(calibration_ids::kIdGetDark);

    // The EI calibration: one flat exposure at a kerma the generator states.
    expose(2.5);
    ASSERT_TRUE(recordExposureOnScreen(m_window.get(), m_window->framePipeline(),
                                       m_window->acquisitionPage(), m_window->eventLog(), 2.5))
        << m_services.boxes().texts().join(" | ").toStdString();

    for (double kerma : {1.0, 2.0, 4.0, 8.0}) {
        expose(kerma);
        const std::optional<ExposureReading>& reading =
            m_window->framePipeline().workingFrame().exposure;
        ASSERT_TRUE(reading) << kerma;
        std::printf("kerma %.1f uGy over loopback: EI %.1f (expected %.0f, %+.2f %%)\n", kerma,
                    reading->exposureIndex, 100 * kerma,
                    100 * (reading->exposureIndex / (100 * kerma) - 1));
        EXPECT_NEAR(reading->exposureIndex, 100 * kerma, 5 * kerma) << kerma;
    }
    EXPECT_EQ(m_detector->state().model, vd::PanelModel::Physical);
}

} // namespace
