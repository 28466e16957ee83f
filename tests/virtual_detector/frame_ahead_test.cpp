// Frames made ahead: the same frames as made on demand, and never a frame made
// under settings that have since changed.
#include "detector_server.h"
#include "frame_ahead.h"
#include "register_codecs.h"
#include "test_sockets.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace zelvar::wire;
using namespace vdtest;
using vd::FrameRequest;
using Pixels = std::vector<std::uint16_t>;

class FrameAheadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_synth = std::make_unique<vd::FrameSynthesizer>(7); }
    static void TearDownTestSuite() { s_synth.reset(); }
    static std::unique_ptr<vd::FrameSynthesizer> s_synth;
};
std::unique_ptr<vd::FrameSynthesizer> FrameAheadTest::s_synth;

// Whatever was foreseen, take() gives the frame of the request it is given;
// a frame made ahead serves only an equal request.
TEST_F(FrameAheadTest, GivesTheFrameOfTheRequestWhateverWasForeseen)
{
    FrameRequest foreseen;
    foreseen.frameNumber = 5;
    struct Case {
        const char* what;
        void (*change)(FrameRequest&);
    };
    const Case cases[] = {
        {"as foreseen", [](FrameRequest&) {}},
        {"another scene", [](FrameRequest& r) { r.scene = vd::Scene::EmptyBeam; }},
        {"another dose", [](FrameRequest& r) { r.doseRate = 4.0; }},
        {"a dark frame", [](FrameRequest& r) { r.dark = true; }},
        {"another frame number", [](FrameRequest& r) { r.frameNumber = 6; }},
        {"the physical model", [](FrameRequest& r) { r.model = vd::PanelModel::Physical; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vd::FrameAhead ahead(*s_synth, 2);
        ahead.foresee(foreseen);
        FrameRequest asked = foreseen;
        c.change(asked);
        EXPECT_TRUE(*ahead.take(asked) == s_synth->synthesize(asked));
    }
}

TEST_F(FrameAheadTest, AForeseenFrameIsMadeOnceAndACycleIsKept)
{
    vd::FrameAhead ahead(*s_synth, 3);
    FrameRequest first, second;
    second.frameNumber = 1;
    ahead.foresee(first);
    const auto a = ahead.take(first);
    EXPECT_EQ(ahead.framesMade(), 1u) << "taken as made ahead, not made again";
    ahead.foresee(second);
    const auto b = ahead.take(second);
    EXPECT_EQ(ahead.framesMade(), 2u);
    ahead.foresee(first);
    EXPECT_TRUE(*ahead.take(first) == *a);
    EXPECT_TRUE(*ahead.take(second) == *b);
    EXPECT_EQ(ahead.framesMade(), 2u) << "a kept frame is sent again without being made";
}

// A console of the raw link: asks for a frame and puts its bands together.
class FrameReader {
public:
    explicit FrameReader(std::uint16_t port) : m_client(port)
    {
        m_client.send(makeHello(kProductTag, kRevision));
        m_greeted = m_client.ok() && m_client.receive().has_value();
    }
    bool greeted() const { return m_greeted; }

    std::optional<Pixels> frame()
    {
        ReadyCommandRecord start{};
        start.readyToStart = 1;
        m_client.send(makeReadyCommand(zelvar::encodeReadyCommand(start)));
        Pixels pixels(vd::kFramePixels);
        auto* bytes = reinterpret_cast<std::uint8_t*>(pixels.data());
        for (auto m = m_client.receive(); m; m = m_client.receive()) {
            if (typeOf(*m) == kFrameEnd)
                return wordOf(*m, 1) == 0 ? std::optional(pixels) : std::nullopt;
            if (typeOf(*m) != kFrameData)
                continue;
            const auto band = std::uint32_t(wordOf(*m, 0));
            const auto offset = std::uint32_t(wordOf(*m, 1));
            const std::size_t length = m->size() - kHeaderBytes - kFrameDataHeaderBytes;
            std::memcpy(bytes + std::size_t(band) * kBandBytes + offset,
                        m->data() + kHeaderBytes + kFrameDataHeaderBytes, length);
        }
        return std::nullopt;
    }

private:
    RawClient m_client;
    bool m_greeted = false;
};

// Until the frame after the last one sent has been made ahead.
bool waitForFrameAhead(vd::VirtualDetector& detector, std::size_t made)
{
    for (int i = 0; i < 3000 && detector.framesSynthesized() < made; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return detector.framesSynthesized() >= made;
}

// Over the link: each frame is what its request alone gives, and a scene or
// dose set while the next frame was already made ahead applies to that frame.
TEST(DetectorServerFrameAhead, SendsTheFramesOfTheRequestsAndAppliesNewSettingsAtOnce)
{
    vd::ServerOptions options;
    options.seed = 7;
    vd::VirtualDetector detector(options);
    ASSERT_TRUE(detector.start());
    FrameReader console(detector.port());
    ASSERT_TRUE(console.greeted());
    const vd::FrameSynthesizer& synth = detector.synthesizer();

    auto first = console.frame();
    ASSERT_TRUE(first && detector.lastFrame());
    EXPECT_EQ(detector.lastFrame()->scene, vd::Scene::Phantom);
    EXPECT_TRUE(*first == synth.synthesize(*detector.lastFrame()));
    ASSERT_TRUE(waitForFrameAhead(detector, 2));
    auto second = console.frame();
    ASSERT_TRUE(second);
    EXPECT_EQ(detector.lastFrame()->frameNumber, 1u);
    EXPECT_TRUE(*second == synth.synthesize(*detector.lastFrame())) << "the frame made ahead";

    ASSERT_TRUE(waitForFrameAhead(detector, 3));
    detector.setScene(vd::Scene::EmptyBeam);
    auto third = console.frame();
    ASSERT_TRUE(third);
    EXPECT_EQ(detector.lastFrame()->scene, vd::Scene::EmptyBeam);
    EXPECT_TRUE(*third == synth.synthesize(*detector.lastFrame())) << "not the phantom made ahead";

    ASSERT_TRUE(waitForFrameAhead(detector, 5));
    detector.setDoseRate(5.0);
    auto fourth = console.frame();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(detector.lastFrame()->doseRate, 5.0);
    EXPECT_TRUE(*fourth == synth.synthesize(*detector.lastFrame())) << "not the old dose";
}

// Paced by its exposure, the detector holds the frame back while the panel
// would integrate, and a console that leaves meanwhile ends the session
// without a frame.
TEST(DetectorServerFrameAhead, PacedByTheExposureItHoldsTheFrameBack)
{
    vd::ServerOptions options;
    options.paceExposure = true;
    vd::VirtualDetector detector(options);
    ASSERT_TRUE(detector.start());
    ASSERT_GE(detector.state().exposePeriodMs, 1000) << "the default EXPPER is the wait";
    {
        RawClient console(detector.port());
        console.send(makeHello(kProductTag, kRevision));
        ASSERT_TRUE(console.receive());
        ReadyCommandRecord start{};
        start.readyToStart = 1;
        console.send(makeReadyCommand(zelvar::encodeReadyCommand(start)));
        const auto ack = console.receive();
        ASSERT_TRUE(ack);
        EXPECT_EQ(typeOf(*ack), kAck) << "the ready command is answered at once";
        pollfd p{console.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 200), 0) << "nothing before the exposure is over";
    }
    for (int i = 0; i < 500 && detector.consoleConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(detector.consoleConnected());
    EXPECT_EQ(detector.framesSent(), 0u);
}

} // namespace
