// The beam the Detector QA window sets on the virtual detector: the physical
// model, the scene and the dose rate that gives the kerma over the exposure
// period the console sends; a period or kerma that cannot be had is refused
// before anything is sent, and a channel that is not there is told.
#include <gtest/gtest.h>

#include "control_channel.h"
#include "detector_server.h"
#include "physical_panel.h"
#include "xray_generator/physical_beam.h"

namespace {

TEST(PhysicalBeam, SetsModelSceneAndTheDoseRateForTheConsolesExposurePeriod)
{
    vd::VirtualDetector detector;
    vd::ControlServer control{detector};
    std::string error;
    ASSERT_TRUE(detector.start(&error)) << error;
    ASSERT_TRUE(control.start("127.0.0.1", 0, &error)) << error;

    // 2.5 µGy over 2000 ms: 1.25 ADU per ms, whatever EXPPER the detector holds now.
    EXPECT_TRUE(setPhysicalBeam(control.port(), vd::Scene::EdgeVertical, 2.5, 2000).ok());
    const vd::DetectorState state = detector.state();
    EXPECT_EQ(state.model, vd::PanelModel::Physical);
    EXPECT_EQ(state.scene, vd::Scene::EdgeVertical);
    EXPECT_DOUBLE_EQ(state.doseRate, 1.25);

    struct Case {
        double kerma;
        int periodMs;
        const char* reason;
    };
    for (const Case& c : {
             Case{2.5, 0, "the exposure period (EXPPER) is 0: no kerma can be set"},
             Case{2.5, -5, "the exposure period (EXPPER) is 0: no kerma can be set"},
             Case{1001, 1000,
                  "that kerma needs a dose rate above 1000 ADU per ms at this "
                  "exposure period"},
         }) {
        const platform::Status set =
            setPhysicalBeam(control.port(), vd::Scene::EmptyBeam, c.kerma, c.periodMs);
        EXPECT_FALSE(set.ok()) << c.kerma << " " << c.periodMs;
        EXPECT_EQ(set.message(), c.reason) << c.kerma << " " << c.periodMs;
    }
    EXPECT_EQ(detector.state().scene, vd::Scene::EdgeVertical); // nothing was sent

    const std::uint16_t port = control.port();
    control.stop();
    EXPECT_FALSE(setPhysicalBeam(port, vd::Scene::EmptyBeam, 1, 2000, 200).ok());
}

} // namespace
