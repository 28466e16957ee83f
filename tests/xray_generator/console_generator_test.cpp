// The generator window beside the console, both against one in-process
// virtual detector on loopback, the console through the real module library:
// what the window arms reaches the console's next frame, and its "Drop
// connection" ends the console's link.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

#include "app/vela_app.h"
#include "control_channel.h"
#include "detector/connection_control.h"
#include "detector/zelvar_module_adapter.h"
#include "detector_server.h"
#include "resources/acquisition_ids.h"
#include "tests/detector/link_test_support.h"
#include "xray_generator/generator_window.h"

namespace {

class ConsoleWithGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The detector is started before the console is pointed at it, so the port read here is
        // the one it actually listens on.
        ASSERT_TRUE(m_detector.start(&error)) << error;
        ASSERT_TRUE(m_control.start("127.0.0.1", 0, &error)) << error;
        CVelaApp::setProposedDetector({"127.0.0.1", QString::number(m_detector.port())});
        MainWindowFixture::Options options;
        options.module = &m_module;
        m_console = std::make_unique<MainWindowFixture>(options);
        // Parented to the main window, so destroying the console in TearDown destroys this window
        // as well; m_generator is never deleted on its own.
        m_generator = new GeneratorWindow(m_control.port(), &m_console->window());
        // Waiting for the initialisation log line means the console's link and its start-up frame
        // exist before any test arms a fault, and waiting for a state means the window's controls
        // are enabled.
        ASSERT_TRUE(pumpUntil([&] { return logged("Detector Init Success"); }))
            << m_console->logTexts().join(" | ").toStdString();
        ASSERT_TRUE(pumpUntil([&] { return m_generator->lastState().has_value(); }));
    }

    void TearDown() override
    {
        // The console goes first, while the detector and control server still exist, and the
        // proposed detector is cleared so a later test starts without it.
        m_console.reset();
        CVelaApp::setProposedDetector({});
    }

    bool logged(const QString& text) const { return m_console->logTexts().contains(text); }
    bool statusIs(const QString& text) const { return m_generator->statusLine()->text() == text; }

    // Declared first, so it is built before and destroyed after every other member.
    ShortInitialWait m_shortWait;
    vd::VirtualDetector m_detector;
    // Declared after the detector it holds a reference to, so it is built after it and destroyed
    // before it.
    vd::ControlServer m_control{m_detector};
    ZelvarModule m_module;
    std::unique_ptr<MainWindowFixture> m_console;
    GeneratorWindow* m_generator = nullptr; // the main window's
};

TEST_F(ConsoleWithGenerator, AnArmedFailedTransferReachesTheNextFrame)
{
    QComboBox* fault = m_generator->faultBox();
    fault->setCurrentIndex(fault->findData(int(vd::Fault::FailTransfer)));
    m_generator->armButton()->click();
    // Acquisition waits until the detector holds the fault, so the frame cannot be requested
    // before the arm has landed.
    ASSERT_TRUE(pumpUntil([&] { return m_detector.state().fault == vd::Fault::FailTransfer; }));

    m_console->window().acquisitionPage().SendCommand(acquisition_ids::kIdAcquisition);
    EXPECT_TRUE(pumpUntil([&] { return logged("Recv Image Fail"); }))
        << m_console->logTexts().join(" | ").toStdString();
    EXPECT_FALSE(logged("Recv Image Success"));
    // The start-up's initialisation frame and the failed one; the fault is spent.
    EXPECT_TRUE(pumpUntil([&] {
        // Two frames are the start-up initialisation frame and the failed one, and "armed: none"
        // shows the fault was used up by that one frame.
        return statusIs("Console connected, 2 frames sent, armed: none");
    })) << m_generator->statusLine()->text().toStdString();
}

TEST_F(ConsoleWithGenerator, DropConnectionEndsTheConsolesLink)
{
    // The unit ID is read before the drop, because a lost link sets it to -1 and the expected log
    // line names the old ID.
    const int32_t unit = m_console->window().link().m_nUnitID;
    ASSERT_GE(unit, 0);
    m_generator->dropButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return m_console->window().link().m_nUnitID == -1; }));
    // The first two log texts must be the link-lost line followed by the disconnect line that
    // carries the old unit ID.
    EXPECT_EQ(m_console->logTexts().mid(0, 2),
              (QStringList{connection::kLinkLostLogLine,
                           QString::asprintf("Disconnect Unit ID : %d", unit)}));
    EXPECT_TRUE(pumpUntil([&] {
        // Only the start-up frame was ever sent, and after the drop no console is counted as
        // connected.
        return statusIs("No console connected, 1 frame sent, armed: none");
    })) << m_generator->statusLine()->text().toStdString();
}

} // namespace
