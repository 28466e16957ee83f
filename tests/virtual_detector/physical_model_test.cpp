// The physical model of the virtual detector: its control commands and state,
// frames whose mean and lag follow the kerma, the edge scenes, and the server
// making frames with it.
#include "control_channel.h"
#include "control_client.h"
#include "detector_server.h"
#include "edge_scene.h"
#include "physical_panel.h"
#include "register_codecs.h"
#include "test_sockets.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace vdtest;

double meanOf(const std::vector<std::uint16_t>& frame, int x0, int y0, int side)
{
    double sum = 0;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
            sum += frame[std::size_t(y) * vd::kFrameWidth + std::size_t(x)];
    return sum / (double(side) * side);
}

TEST(PhysicalModelControl, CommandsSetAndStateReportsTheModel)
{
    vd::VirtualDetector detector;
    auto run = [&detector](const std::string& command) {
        return vd::executeControlCommand(detector, command);
    };
    struct Row {
        const char* command;
        const char* answerStart;
    };
    const Row rows[] = {
        {"scene edge", "ok"},
        {"scene edge-vertical", "ok"},
        {"scene edges", "error: scene is phantom, empty, edge or edge-vertical"},
        {"model physical", "ok"},
        {"model panel", "ok"},
        {"model real", "error: model is panel or physical"},
        {"model", "error: unknown command"},
        {"kerma 2.5", "ok"},
        {"kerma 0", "ok"},
        {"kerma 1000", "ok"},
        {"kerma 1000.000001", "error: kerma is"},
        {"kerma -1", "error: kerma is"},
        {"kerma 1e3", "error: kerma is"},
        {"lag 0.05", "ok"},
        {"lag 0.2", "ok"},
        {"lag 0.21", "error: lag is"},
        {"lag", "error: unknown command"},
        {"physics", "ok pitch-mm=0.139 fluence-per-mm2-ugy=29653 gain-adu-per-ugy=1000"},
        {"physics now", "error: unknown command"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row.command).rfind(row.answerStart, 0), 0u)
            << row.command << " -> " << run(row.command);
    EXPECT_LE(run("help").size(), vd::kMaxLineBytes);
    EXPECT_LE(run("physics").size(), vd::kMaxLineBytes);

    // The kerma is the dose rate over the default 2500 ms exposure period:
    // 2.5 µGy x 1000 ADU/µGy / 2500 ms = 1 ADU per ms.
    ASSERT_EQ(run("model physical"), "ok");
    ASSERT_EQ(run("kerma 2.5"), "ok");
    ASSERT_EQ(run("lag 0.05"), "ok");
    const vd::DetectorState s = detector.state();
    EXPECT_EQ(s.exposePeriodMs, 2500);
    EXPECT_DOUBLE_EQ(s.doseRate, 1.0);
    EXPECT_DOUBLE_EQ(s.kermaUGy, 2.5);
    EXPECT_EQ(s.model, vd::PanelModel::Physical);
    EXPECT_DOUBLE_EQ(s.lagFraction, 0.05);
    const std::string line = run("state");
    EXPECT_NE(line.find(" model=physical kerma=2.5 lag=0.05"), std::string::npos) << line;
    // The panel model's 3.2 ADU per ms are 8 µGy.
    ASSERT_EQ(run("dose-rate 3.2"), "ok");
    EXPECT_DOUBLE_EQ(detector.state().kermaUGy, 8.0);
}

// Over the channel itself, as the generator window and scripts use it.
TEST(PhysicalModelControl, ClientSetsTheModelOverTheChannel)
{
    vd::VirtualDetector detector;
    vd::ControlServer server(detector);
    ASSERT_TRUE(server.start("127.0.0.1", 0));
    vd::ControlClient client;
    ASSERT_TRUE(client.connect(server.port()));
    EXPECT_TRUE(client.setModel(vd::PanelModel::Physical)) << client.lastError();
    EXPECT_TRUE(client.setScene(vd::Scene::EdgeVertical)) << client.lastError();
    EXPECT_TRUE(client.setKerma(2.5)) << client.lastError();
    EXPECT_TRUE(client.setLagFraction(0.02)) << client.lastError();
    EXPECT_FALSE(client.setKerma(1000.5));
    EXPECT_FALSE(client.setLagFraction(-0.1));
    const auto state = client.state();
    ASSERT_TRUE(state) << client.lastError();
    EXPECT_EQ(state->model, vd::PanelModel::Physical);
    EXPECT_EQ(state->scene, vd::Scene::EdgeVertical);
    EXPECT_DOUBLE_EQ(state->kermaUGy, 2.5);
    EXPECT_DOUBLE_EQ(state->lagFraction, 0.02);
    const auto physics = client.command("physics");
    ASSERT_TRUE(physics);
    EXPECT_NE(physics->find("blur-sigma-mm=0.0973 electronic-noise-adu=4"), std::string::npos)
        << *physics;
}

TEST(PhysicalModelControl, StateLineCarriesTheModelAndReadsOlderLines)
{
    vd::DetectorState s;
    s.model = vd::PanelModel::Physical;
    s.kermaUGy = 999.000001;
    s.lagFraction = 0.123456;
    s.seed = 18446744073709551615u;
    s.framesSent = 4000000000u;
    s.doseRate = 999.000001;
    s.exposePeriodMs = -32768;
    const std::string line = vd::formatState(s);
    EXPECT_LE(line.size() + 3, vd::kMaxLineBytes) << "\"ok \" and the widest state fit a line";
    auto back = vd::parseState(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->model, vd::PanelModel::Physical);
    EXPECT_EQ(back->kermaUGy, 999.000001);
    EXPECT_EQ(back->lagFraction, 0.123456);

    const std::string older = line.substr(0, line.find(" model="));
    auto fromOlder = vd::parseState(older);
    ASSERT_TRUE(fromOlder) << older;
    EXPECT_EQ(fromOlder->model, vd::PanelModel::Panel);
    EXPECT_EQ(fromOlder->kermaUGy, 0);
    for (const char* damage : {" model=real", " kerma=-1", " lag=0.3"}) {
        const std::string key = std::string(damage).substr(0, std::string(damage).find('=') + 1);
        std::string text = line;
        const auto at = text.find(key);
        const auto end = text.find(' ', at + 1);
        text.replace(at, end == std::string::npos ? end : end - at, damage);
        EXPECT_FALSE(vd::parseState(text)) << text;
    }
}

// Flat frames at 2 µGy: the mean is the offset and 1000 ADU per µGy; a dark
// frame is the offset alone; with lag 0.1 after a 4 µGy frame, 0.4 µGy more.
TEST(PhysicalModelFrames, MeanFollowsTheKermaAndTheLag)
{
    const vd::FrameSynthesizer panel(3);
    vd::FrameRequest request;
    request.model = vd::PanelModel::Physical;
    request.scene = vd::Scene::EmptyBeam;
    request.doseRate = vd::doseRateForKerma(2.0, request.exposurePeriodMs);
    const auto flat = panel.synthesize(request);
    EXPECT_NEAR(meanOf(flat, 1024, 1024, 1024), vd::kNominalOffset + 2000, 1.0);

    request.lagFraction = 0.1;
    request.previousKermaUGy = 4.0;
    const auto lagged = panel.synthesize(request);
    EXPECT_NEAR(meanOf(lagged, 1024, 1024, 1024), vd::kNominalOffset + 2400, 1.0);

    request.dark = true;
    request.lagFraction = 0;
    const auto dark = panel.synthesize(request);
    EXPECT_NEAR(meanOf(dark, 1024, 1024, 1024), vd::kNominalOffset, 0.1);
}

// Far from the edge the open side has the full signal and the covered side
// kEdgeTransmission of it; each scene covers its own half.
TEST(PhysicalModelFrames, EdgeScenesCoverHalfThePanelEachTheirWay)
{
    const vd::FrameSynthesizer panel(3);
    vd::FrameRequest request;
    request.model = vd::PanelModel::Physical;
    request.doseRate = vd::doseRateForKerma(4.0, request.exposurePeriodMs);
    const double open = vd::kNominalOffset + 4000;
    const double covered = vd::kNominalOffset + 4000 * vd::kEdgeTransmission;
    const struct {
        vd::Scene scene;
        int coveredX, coveredY, openX, openY;
    } cases[] = {
        {vd::Scene::EdgeVertical, 2200, 1400, 700, 1400}, // covers the right
        {vd::Scene::Edge, 1400, 2200, 1400, 700},         // covers the bottom
    };
    for (const auto& c : cases) {
        request.scene = c.scene;
        const auto frame = panel.synthesize(request);
        EXPECT_NEAR(meanOf(frame, c.openX, c.openY, 256), open, 4.0) << vd::sceneName(c.scene);
        EXPECT_NEAR(meanOf(frame, c.coveredX, c.coveredY, 256), covered, 1.0)
            << vd::sceneName(c.scene);
        // The panel model shows the same plate over its own maps.
        vd::FrameRequest raw = request;
        raw.model = vd::PanelModel::Panel;
        const auto panelFrame = panel.synthesize(raw);
        const double rawOpen = meanOf(panelFrame, c.openX, c.openY, 256) - vd::kNominalOffset;
        const double rawCovered =
            meanOf(panelFrame, c.coveredX, c.coveredY, 256) - vd::kNominalOffset;
        EXPECT_GT(rawOpen, 3000) << vd::sceneName(c.scene);
        EXPECT_LT(rawCovered, 0.1 * rawOpen) << vd::sceneName(c.scene);
    }
    // The covered area of a line across the edge is exactly its length beyond
    // the edge at the line's centre: 3072 - (1536 + (y + 0.5 - 1536) tan 2.5°).
    const double slope = std::tan(vd::kEdgeAngleDegrees * M_PI / 180.0);
    for (vd::Scene scene : {vd::Scene::EdgeVertical, vd::Scene::Edge})
        for (int line : {0, 1536, 3071}) {
            double coveredArea = 0;
            for (int across = 0; across < vd::kFrameWidth; ++across) {
                const bool vertical = scene == vd::Scene::EdgeVertical;
                const double t =
                    vd::edgeTransmission(scene, vertical ? across : line, vertical ? line : across);
                coveredArea += (1.0 - t) / (1.0 - vd::kEdgeTransmission);
            }
            EXPECT_NEAR(coveredArea, 3072 - (1536 + (line + 0.5 - 1536) * slope), 1e-9)
                << vd::sceneName(scene) << " line " << line;
        }
}

// The server makes its frames with the model it was told, and hands each
// frame the kerma and scene of the one before for the lag.
TEST(PhysicalModelServer, FramesFollowTheModelAndCarryTheLag)
{
    vd::VirtualDetector detector;
    ASSERT_TRUE(detector.start());
    ASSERT_EQ(vd::executeControlCommand(detector, "model physical"), "ok");
    ASSERT_EQ(vd::executeControlCommand(detector, "lag 0.1"), "ok");
    ASSERT_EQ(vd::executeControlCommand(detector, "scene edge"), "ok");
    ASSERT_EQ(vd::executeControlCommand(detector, "kerma 4"), "ok");
    RawClient c(detector.port());
    ASSERT_TRUE(c.ok());
    c.send(zelvar::wire::makeHello(zelvar::wire::kProductTag, zelvar::wire::kRevision));
    ASSERT_TRUE(c.receive());
    ReadyCommandRecord start{};
    start.readyToStart = 1;
    for (int frame = 0; frame < 2; ++frame) {
        c.send(zelvar::wire::makeReadyCommand(zelvar::encodeReadyCommand(start)));
        for (auto m = c.receive(); m && typeOf(*m) != zelvar::wire::kFrameEnd; m = c.receive()) { }
        ASSERT_EQ(detector.framesSent(), std::uint32_t(frame + 1));
    }
    const auto last = detector.lastFrame();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->model, vd::PanelModel::Physical);
    EXPECT_EQ(last->scene, vd::Scene::Edge);
    EXPECT_DOUBLE_EQ(last->lagFraction, 0.1);
    EXPECT_DOUBLE_EQ(last->previousKermaUGy, 4.0);
    EXPECT_EQ(last->previousScene, vd::Scene::Edge);
}

} // namespace
