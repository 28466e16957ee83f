// link_fixture.h - the real module against an in-process virtual detector on loopback.
#ifndef ZELVAR_TESTS_LINK_FIXTURE_H
#define ZELVAR_TESTS_LINK_FIXTURE_H

#include "detector_server.h"
#include "event_recorder.h"
#include "zelvar_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

class LinkTest : public ::testing::Test {
protected:
    static constexpr uint8_t kSentinel = 0xEE; // never the high byte of a 14-bit value

    void SetUp() override
    {
        EventRecorder::instance().reset();
        vd::ServerOptions options;
        options.seed = 5;
        m_detector = std::make_unique<vd::VirtualDetector>(options);
        ASSERT_TRUE(m_detector->start());
        ZELVAR_Init_Network();
        ZELVAR_NetworkCallback(&EventRecorder::handler);
        m_buffer.assign(ZELVAR_IMAGE_BUFFER_BYTES, kSentinel);
    }

    void TearDown() override
    {
        ZELVAR_NetworkCallback(nullptr);
        m_detector.reset();
        EventRecorder::instance().reset();
    }

    static EventRecorder& recorder() { return EventRecorder::instance(); }

    // Connects and waits for the greeting; hands the buffer over unless told not to.
    int32_t connect(bool withBuffer = true)
    {
        int32_t unit = ZELVAR_Connect("127.0.0.1", m_detector->port(), "zelvar", "8529", 0);
        EXPECT_GE(unit, 0);
        EXPECT_TRUE(recorder().waitFor(EV_CONNECT));
        auto events = recorder().events();
        EXPECT_EQ(events.at(0).code, uint32_t(EV_CONNECT));
        EXPECT_EQ(events.at(0).connect.nResult, 0);
        if (withBuffer) {
            EXPECT_EQ(ZELVAR_SetImageBuffer(unit, m_buffer.data()), 0);
        }
        return unit;
    }

    // Programs the default words with the option mask and starts one exposure.
    void expose(int32_t unit, uint32_t option, int32_t imageMode = 0)
    {
        ASSERT_EQ(ZELVAR_SetConfig(unit, 0x50000067, 0x00A0001E, 0x09C40001, 0x0FA000C8, 0x800A03E8,
                                   0x0004073C, 0x03E80000, option),
                  0);
        ASSERT_EQ(ZELVAR_SetReadyCommand(unit, 1, 0, imageMode, 0, 0, 1), 0);
    }

    // The detector serves one console at a time; after a link ends, its
    // session needs a moment to notice before it takes the next console.
    void waitUntilDetectorFree()
    {
        for (int i = 0; i < 500 && m_detector->consoleConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::vector<ImageReport> imageReports()
    {
        std::vector<ImageReport> reports;
        for (const auto& e : recorder().events())
            if (e.code == EV_IMAGE)
                reports.push_back(e.image);
        return reports;
    }

    std::vector<uint32_t> codes()
    {
        std::vector<uint32_t> out;
        for (const auto& e : recorder().events())
            out.push_back(e.code);
        return out;
    }

    // The frame the detector meant to send with its last exposure.
    std::vector<uint16_t> expectedFrame()
    {
        auto request = m_detector->lastFrame();
        EXPECT_TRUE(request.has_value());
        return m_detector->synthesizer().synthesize(*request);
    }

    bool bufferHoldsFrame(const std::vector<uint16_t>& frame)
    {
        return std::memcmp(m_buffer.data(), frame.data(), ZELVAR_FRAME_BYTES) == 0;
    }

    std::unique_ptr<vd::VirtualDetector> m_detector;
    std::vector<uint8_t> m_buffer;
};

#endif
