// The module's main paths against the virtual detector: greeting, registers,
// a whole exposure with its reports and frame, dark and pattern frames, and
// disconnection.
#include "link_fixture.h"
#include "register_codecs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

constexpr int32_t kTotalKiB = 18432; // 18,874,368 bytes
constexpr int32_t kBandKiB = 3072;

TEST_F(LinkTest, RegistersTravelBothWaysAndResetReportsTheGateMode)
{
    int32_t unit = connect();

    ASSERT_EQ(ZELVAR_RequestConfig(unit), 0);
    ASSERT_TRUE(recorder().waitFor(EV_CONFIG));
    ConfigReport defaults = recorder().events().back().config;
    EXPECT_EQ(defaults.GateMode, 0x50000067u);
    EXPECT_EQ(defaults.GateTiming, 0x09C40001u);
    EXPECT_EQ(defaults.ReadyCommand, 0x80000000u) << "ReadyCommand comes before IRCustom";
    EXPECT_EQ(defaults.IRCustom, 0x03E80000u);
    EXPECT_EQ(defaults.Option, 0u);

    ASSERT_EQ(ZELVAR_SetConfig(unit, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x41), 0);
    ASSERT_EQ(ZELVAR_SetReadyCommand(unit, 0, 1, 1, 1, 0, 0), 0);
    ASSERT_EQ(ZELVAR_SetNetwork(unit, "10.1.2.3", "255.255.255.0", "10.1.2.1", "10.1.2.2", 7100),
              0);
    EXPECT_EQ(ZELVAR_SetNetwork(unit, "10.1.2", "255.255.255.0", "0.0.0.0", "0.0.0.0", 7100), -1);
    EXPECT_EQ(ZELVAR_SetConfig(unit, 0, 0, 0, 0, 0, 0, 0, 0x100), -1) << "eight option bits";
    ASSERT_EQ(ZELVAR_RequestConfig(unit), 0);
    ASSERT_TRUE(recorder().waitFor(EV_CONFIG, 2));
    ConfigReport written = recorder().events().back().config;
    EXPECT_EQ(written.GateMode, 0x11u);
    EXPECT_EQ(written.ChargeTiming, 0x66u);
    EXPECT_EQ(written.IRCustom, 0x77u);
    EXPECT_EQ(written.Option, 0x41u);
    ReadyCommandRecord ready{};
    ZELVAR_ChangeToReadyCommand(&ready, written.ReadyCommand);
    EXPECT_EQ(ready.ledUpper, 1);
    EXPECT_EQ(ready.imageMode, 1);
    EXPECT_EQ(ready.act, 1);
    // Requests are served in order, so the network settings are in by now.
    auto network = m_detector->registers().network;
    EXPECT_EQ(network.address, "10.1.2.3");
    EXPECT_EQ(network.subnetMask, "255.255.255.0");
    EXPECT_EQ(network.gateway, "10.1.2.1");
    EXPECT_EQ(network.dnsServer, "10.1.2.2");
    EXPECT_EQ(network.port, 7100);

    ASSERT_EQ(ZELVAR_ResetVision(unit), 0);
    ASSERT_TRUE(recorder().waitFor(EV_GATEMODE));
    GateModeRecord reported = recorder().events().back().gateMode;
    GateModeRecord expected = zelvar::decodeGateMode(0x50000067);
    EXPECT_EQ(std::memcmp(&reported, &expected, sizeof expected), 0)
        << "the gate mode after a reset";
    ASSERT_EQ(ZELVAR_RequestConfig(unit), 0);
    ASSERT_TRUE(recorder().waitFor(EV_CONFIG, 3));
    EXPECT_EQ(recorder().events().back().config.GateMode, 0x50000067u);
    EXPECT_EQ(recorder().events().back().config.Option, 0u);
}

// One exposure: the first report, progress, six partial reports from the
// bottom band up (each after its band is in the buffer and before the next
// one arrives), the complete report, and the frame of the synthesis.
TEST_F(LinkTest, ExposureReportsInOrderAndDeliversTheSynthesizedFrame)
{
    int32_t unit = connect();
    std::vector<std::string> bandProblems;
    int partials = 0;
    const uint8_t* buffer = m_buffer.data();
    recorder().setHook([&](const RecordedEvent& e) {
        if (e.code != EV_IMAGE || e.image.nStatus != 2)
            return;
        // Partial k means band 5 - k has just arrived: its high bytes are
        // pixel data now, and the band above it is still untouched.
        const int band = 5 - partials++;
        const std::size_t bandBytes = std::size_t(512) * 3072 * 2;
        for (std::size_t i = 1; i < bandBytes; i += 2 * 997) {
            if (band >= 0 && buffer[std::size_t(band) * bandBytes + i] == kSentinel)
                bandProblems.push_back("band " + std::to_string(band)
                                       + " not in at partial report");
            if (band > 0 && buffer[std::size_t(band - 1) * bandBytes + i] != kSentinel)
                bandProblems.push_back("band " + std::to_string(band - 1)
                                       + " early at partial report");
        }
    });
    expose(unit, 0);
    ASSERT_TRUE(recorder().waitForFrameEnd());
    recorder().setHook(nullptr);
    EXPECT_TRUE(bandProblems.empty()) << bandProblems.front();

    auto reports = imageReports();
    ASSERT_GE(reports.size(), 8u);
    const ImageReport& first = reports.front();
    EXPECT_EQ(first.nStatus, 0);
    EXPECT_EQ(first.nPartA, 0);
    EXPECT_EQ(first.nFinal, 0);
    EXPECT_EQ(first.nTotal, kTotalKiB);
    const ImageReport& last = reports.back();
    EXPECT_EQ(last.nStatus, 1);
    EXPECT_EQ(last.nDone, last.nTotal);
    EXPECT_EQ(last.nFinal, 0);

    std::vector<int32_t> partialCounts;
    int32_t previous = 0;
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        const ImageReport& r = reports[i];
        ASSERT_TRUE(r.nStatus == 0 || r.nStatus == 2) << "report " << i;
        EXPECT_GT(r.nPartA, 0) << "only the first report of a frame has nPartA 0";
        EXPECT_EQ(r.nFinal, 0);
        EXPECT_EQ(r.nTotal, kTotalKiB);
        EXPECT_GT(r.nPartA + r.nPartB, previous) << "progress grows";
        EXPECT_LE(int64_t(r.nPartA + r.nPartB) * 100, INT32_MAX);
        previous = r.nPartA + r.nPartB;
        if (r.nStatus == 2)
            partialCounts.push_back(r.nPartA + r.nPartB);
    }
    EXPECT_EQ(partialCounts,
              (std::vector<int32_t>{kBandKiB, 2 * kBandKiB, 3 * kBandKiB, 4 * kBandKiB,
                                    5 * kBandKiB, 6 * kBandKiB}));

    auto request = m_detector->lastFrame();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->exposurePeriodMs, 2500);
    EXPECT_FALSE(request->dark);
    EXPECT_TRUE(bufferHoldsFrame(expectedFrame()));
    EXPECT_EQ(m_buffer[ZELVAR_FRAME_BYTES], kSentinel) << "nothing past the frame";
    EXPECT_EQ(m_buffer[ZELVAR_IMAGE_BUFFER_BYTES - 1], kSentinel);
}

// F6 means no exposure: the dark frame sits at the offset level, the exposed
// one far above it; the "Pattern" image mode sends the test pattern.
TEST_F(LinkTest, DarkExposedAndPatternFrames)
{
    int32_t unit = connect();
    m_detector->setScene(vd::Scene::EmptyBeam);
    auto meanOfBuffer = [&] {
        const auto* pixels = reinterpret_cast<const uint16_t*>(m_buffer.data());
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < std::size_t(3072) * 3072; i += 101, ++n)
            sum += pixels[i];
        return sum / double(n);
    };
    auto frameOnce = [&](uint32_t option, int32_t imageMode) {
        recorder().reset();
        expose(unit, option, imageMode);
        EXPECT_TRUE(recorder().waitForFrameEnd());
        EXPECT_EQ(imageReports().back().nStatus, 1);
        EXPECT_TRUE(bufferHoldsFrame(expectedFrame()));
    };

    frameOnce(0x40, 0);
    EXPECT_TRUE(m_detector->lastFrame()->dark);
    double dark = meanOfBuffer();
    frameOnce(0x00, 0);
    double exposed = meanOfBuffer();
    EXPECT_NEAR(dark, vd::kNominalOffset, 60.0);
    // 8000 ADU at unit gain; vignetting takes up to 30 % off towards the corners.
    EXPECT_GT(exposed - dark, 5000.0);

    frameOnce(0x00, 1);
    EXPECT_TRUE(m_detector->lastFrame()->pattern);
    const auto* pixels = reinterpret_cast<const uint16_t*>(m_buffer.data());
    EXPECT_EQ(pixels[3071 * 3072 + 5], vd::FrameSynthesizer::patternValue(5, 3071));
}

// The console's start-up programs the detector right after ZELVAR_Connect,
// before EV_CONNECT; those requests wait for the greeting and go through.
TEST_F(LinkTest, RequestsDuringTheGreetingAreSentOnceItSucceeds)
{
    uint8_t* buffer = m_buffer.data();
    recorder().setHook([buffer](const RecordedEvent& e) {
        if (e.code == EV_CONNECT && e.connect.nResult >= 0)
            ZELVAR_SetImageBuffer(e.unit, buffer); // as the console does
    });
    int32_t unit = ZELVAR_Connect("127.0.0.1", m_detector->port(), "zelvar", "8529", 0);
    ASSERT_GE(unit, 0);
    expose(unit, 0x40);
    ASSERT_TRUE(recorder().waitForFrameEnd());
    recorder().setHook(nullptr);
    EXPECT_EQ(codes().front(), uint32_t(EV_CONNECT));
    EXPECT_EQ(imageReports().back().nStatus, 1);
    EXPECT_TRUE(m_detector->lastFrame()->dark);
    EXPECT_TRUE(bufferHoldsFrame(expectedFrame()));
}

TEST_F(LinkTest, DisconnectEndsTheUnitAndFreesTheDetector)
{
    int32_t unit = connect();
    ASSERT_EQ(ZELVAR_Disconnect(unit), 0);
    ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
    EXPECT_EQ(recorder().events().back().unit, unit);
    EXPECT_EQ(ZELVAR_Disconnect(unit), -1) << "the unit is gone";
    EXPECT_EQ(ZELVAR_RequestConfig(unit), -1);
    EXPECT_EQ(ZELVAR_SetImageBuffer(unit, m_buffer.data()), -1);
    EXPECT_EQ(ZELVAR_Disconnect(-1), -1);
    EXPECT_EQ(ZELVAR_Disconnect(99), -1);

    // The detector takes the next console once the first has gone.
    waitUntilDetectorFree();
    recorder().reset();
    int32_t again = connect();
    ASSERT_EQ(ZELVAR_RequestConfig(again), 0);
    EXPECT_TRUE(recorder().waitFor(EV_CONFIG));
}

TEST_F(LinkTest, SecondConsoleIsRefusedWhileOneIsConnected)
{
    int32_t first = connect();
    int32_t second = ZELVAR_Connect("127.0.0.1", m_detector->port(), "zelvar", "8529", 0);
    ASSERT_GE(second, 0);
    ASSERT_NE(second, first);
    ASSERT_TRUE(recorder().waitFor(EV_CONNECT, 2));
    const auto events = recorder().events();
    EXPECT_EQ(events.back().unit, second);
    EXPECT_EQ(events.back().connect.nResult, -4) << "busy";
    ASSERT_EQ(ZELVAR_RequestConfig(first), 0);
    EXPECT_TRUE(recorder().waitFor(EV_CONFIG)) << "the first console keeps its link";
}

// The console's handler may disconnect from inside an event.
TEST_F(LinkTest, DisconnectFromInsideTheHandlerDuringAFrame)
{
    int32_t unit = connect();
    std::atomic<int> result{1};
    recorder().setHook([&](const RecordedEvent& e) {
        if (e.code == EV_IMAGE && e.image.nStatus == 2 && result == 1)
            result = ZELVAR_Disconnect(e.unit);
    });
    expose(unit, 0);
    ASSERT_TRUE(recorder().waitFor(EV_DISCONNECT));
    recorder().setHook(nullptr);
    EXPECT_EQ(result, 0);
    auto reports = imageReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().nStatus, -2) << "the frame under way failed";
    EXPECT_EQ(codes().back(), uint32_t(EV_DISCONNECT));
}

// The example client, which knows only the header and the library, takes a
// whole frame from the detector and writes it out.
TEST_F(LinkTest, ExampleClientExposesAndWritesTheFrame)
{
    const std::string output = ::testing::TempDir() + "zelvar_expose_frame.raw";
    std::string command = std::string(ZELVAR_EXPOSE_PATH) + " 127.0.0.1 "
        + std::to_string(m_detector->port()) + " " + output + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::FILE* f = std::fopen(output.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<uint8_t> written(ZELVAR_FRAME_BYTES + 1);
    std::size_t n = std::fread(written.data(), 1, written.size(), f);
    std::fclose(f);
    std::remove(output.c_str());
    ASSERT_EQ(n, std::size_t(ZELVAR_FRAME_BYTES));
    auto expected = expectedFrame();
    EXPECT_EQ(m_detector->lastFrame()->exposurePeriodMs, 1000)
        << "the client programmed its own period";
    EXPECT_EQ(std::memcmp(written.data(), expected.data(), ZELVAR_FRAME_BYTES), 0);
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The example client's command line: the usage on stdout for --help, on
// stderr for an unknown option, and no connection attempt in either case.
TEST(ExampleClient, HelpAndUnknownOptionsPrintTheUsage)
{
    struct Row {
        const char* args;
        int status;
        bool usageOnStdout; // else on stderr
    };
    const Row rows[] = {
        {"--help", 0, true},
        {"-h", 0, true},
        {"--bogus", 2, false},
        {"127.0.0.1 -p 7000", 2, false},
    };
    const std::string out = ::testing::TempDir() + "zelvar_expose_stdout.txt";
    const std::string err = ::testing::TempDir() + "zelvar_expose_stderr.txt";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        std::string command =
            std::string(ZELVAR_EXPOSE_PATH) + " " + row.args + " > " + out + " 2> " + err;
        int r = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(r));
        EXPECT_EQ(WEXITSTATUS(r), row.status);
        const std::string printed = readText(row.usageOnStdout ? out : err);
        const std::string other = readText(row.usageOnStdout ? err : out);
        EXPECT_NE(printed.find("usage: zelvar_expose [--help] [ADDRESS [PORT [OUTPUT.raw]]]\n"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(other, "");
    }
    std::remove(out.c_str());
    std::remove(err.c_str());
}

} // namespace
