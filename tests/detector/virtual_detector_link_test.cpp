// The console against the virtual detector, in-process on loopback, through
// the real module library: start-up, read-back, disconnect and reconnect, a
// detector that goes away, frames, and closing while an event waits.
#include <algorithm>
#include <cstring>

#include "detector/connection_control.h"
#include "detector/gui_thread_call.h"
#include "kernels/histogram.h"
#include "resources/acquisition_ids.h"
#include "resources/main_window_ids.h"
#include "resources/setting_ids.h"
#include "tests/detector/virtual_detector_fixture.h"
#include "viewer/viewer_window.h"

namespace {

using namespace setting_ids;

using acquisition_ids::kIdAcquisition;
using main_window_ids::kIdReadRegister;

using VirtualDetectorLink = VirtualDetectorConsole;

TEST_F(VirtualDetectorLink, StartUpConnectsInitialisesAndAcknowledgesTheInitialisationFrame)
{
    waitForStartUp();
    const int32_t unit = m_window->link().m_nUnitID;
    ASSERT_GE(unit, 0);
    const QString connected = QString::asprintf("Connect Unit ID : %d", unit);
    EXPECT_EQ(logFrom(connected),
              (QStringList{connected, "Detector Init Start", "Initialize Memory Scanning...",
                           "Connect Success", "Detector Init Success"}));
    EXPECT_EQ(m_detector->framesSent(), 1u);
    EXPECT_EQ(m_detector->registers().option & 0x40u, 0x40u); // read out without exposure
    EXPECT_EQ(m_window->link().m_nAcqMode, ACQ_INIT);
    const uint8_t* image = m_window->acquisitionPage().frames().image();
    EXPECT_TRUE(
        std::all_of(image, image + ZELVAR_IMAGE_BUFFER_BYTES, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(m_services.boxes().shown().empty());
}

TEST_F(VirtualDetectorLink, ReadRegisterShowsTheDetectorsWords)
{
    waitForStartUp();
    CSetting& page = m_window->settingPage();
    page.SetDlgItemText(kIdExposePeriod, "77"); // typed, never sent
    m_window->SendCommand(kIdReadRegister);
    ASSERT_TRUE(pumpUntil([&] { return !m_services.boxes().shown().empty(); }));

    const auto words = m_detector->registers().configReport();
    // GateMode, GateTimingValue, GateTiming, ReadyTiming, ELTiming, ChargeTiming, ReadyCommand.
    EXPECT_EQ(
        m_services.boxes().texts().front(),
        QString::asprintf("Recv Status\n"
                          "======================================================\n"
                          "GATEMODE : 0x%X\nGateTimeVal : 0x%X\nGateTime : 0x%X\nReadyTime : 0x%X\n"
                          "ELTime : 0x%X\nChargeTime : 0x%X\nReadyCommand : 0x%X\n",
                          words[0], words[1], words[2], words[3], words[4], words[5], words[6]));
    GateTimingRecord gateTiming{};
    ZELVAR_ChangeToGateTiming(&gateTiming, words[2]);
    EXPECT_EQ(page.GetDlgItemText(kIdExposePeriod), QString::number(gateTiming.exposePeriod));
    EXPECT_EQ(log().back(), "Read Status");
}

TEST_F(VirtualDetectorLink, DisconnectAndConnectAgain)
{
    waitForStartUp();
    CSetting& page = m_window->settingPage();
    const int32_t first = m_window->link().m_nUnitID;
    page.SendCommand(kIdDisconnect);
    ASSERT_TRUE(pumpUntil([&] { return m_window->link().m_nUnitID == -1; }));
    EXPECT_EQ(log().back(), QString::asprintf("Disconnect Unit ID : %d", first));
    EXPECT_TRUE(page.IsItemEnabled(kIdConnect));
    EXPECT_FALSE(page.IsItemEnabled(kIdDisconnect));

    // The detector serves one console at a time: let it see the first one go.
    ASSERT_TRUE(pumpUntil([&] { return !m_detector->consoleConnected(); }));
    page.SendCommand(kIdConnect);
    ASSERT_GE(m_window->link().m_nUnitID, 0);
    ASSERT_TRUE(pumpUntil([&] { return logged("Connect Success", 2); }))
        << log().join(" | ").toStdString();
    ASSERT_TRUE(page.IsItemEnabled(kIdInitial));
    page.SendCommand(kIdInitial);
    EXPECT_TRUE(pumpUntil([&] { return logged("Detector Init Success", 2); }))
        << log().join(" | ").toStdString();
    EXPECT_EQ(m_detector->framesSent(), 2u);
}

TEST_F(VirtualDetectorLink, DetectorDroppingTheConnectionIsShown)
{
    waitForStartUp();
    const int32_t unit = m_window->link().m_nUnitID;
    m_detector->dropConnection();
    ASSERT_TRUE(pumpUntil([&] { return m_window->link().m_nUnitID == -1; }));
    // The detector went by itself: the log says how to connect again.
    EXPECT_EQ(log().mid(log().size() - 2),
              (QStringList{QString::asprintf("Disconnect Unit ID : %d", unit),
                           connection::kLinkLostLogLine}));
    CSetting& page = m_window->settingPage();
    for (int id : {kIdIpAddress, kIdPort, kIdConnect})
        EXPECT_TRUE(page.IsItemEnabled(id)) << id;
}

// Without calibration data the frame is shown as it came, and the operator
// is told that there is no bright frame to correct it with.
TEST_F(VirtualDetectorLink, ExposureWithoutCalibrationDataIsShownAsReceived)
{
    waitForStartUp();
    m_window->acquisitionPage().SendCommand(kIdAcquisition);
    ASSERT_EQ(m_window->link().m_nAcqMode, ACQ_NORMAL);
    ASSERT_TRUE(pumpUntil([&] { return logged("Recv Image Success"); }))
        << log().join(" | ").toStdString();
    const auto request = m_detector->lastFrame();
    ASSERT_TRUE(request.has_value());
    const std::vector<uint16_t> expected = m_detector->synthesizer().synthesize(*request);
    EXPECT_EQ(std::memcmp(m_window->acquisitionPage().frames().image(), expected.data(),
                          ZELVAR_FRAME_BYTES),
              0);
    EXPECT_EQ(m_services.boxes().texts(), QStringList{"BRIGHT file open Error!!kvedo!"});
}

// The image viewer, open while an exposure arrives band by band, ends up
// showing the complete frame: its histogram is that of the working frame.
TEST_F(VirtualDetectorLink, ImageViewerFollowsAnExposure)
{
    waitForStartUp();
    m_window->OnImageViewer();
    ViewerWindow* viewer = m_window->imageViewer();
    const auto* image =
        reinterpret_cast<const uint16_t*>(m_window->acquisitionPage().frames().image());
    m_window->acquisitionPage().SendCommand(kIdAcquisition);
    ASSERT_TRUE(pumpUntil([&] { return logged("Recv Image Success"); }))
        << log().join(" | ").toStdString();
    QCoreApplication::processEvents();
    std::vector<uint32_t> expected(kernels::kHistogramBins);
    kernels::histogram(image, 3072, 3072, {0, 0, 3072, 3072}, expected.data());
    EXPECT_EQ(viewer->counts(), expected);
    EXPECT_LT(expected[0], 3072u * 3072u); // not the black frame of the initialisation
}

TEST_F(VirtualDetectorLink, FailedTransferIsLogged)
{
    waitForStartUp();
    m_detector->armFault(vd::Fault::FailTransfer);
    m_window->acquisitionPage().SendCommand(kIdAcquisition);
    EXPECT_TRUE(pumpUntil([&] { return logged("Recv Image Fail"); }))
        << log().join(" | ").toStdString();
    EXPECT_FALSE(logged("Recv Image Success"));
}

// The receive thread waits for the GUI thread to handle the read-back while
// the GUI thread, instead, closes the window: the close must not hang, and the
// read-back is never shown.
TEST_F(VirtualDetectorLink, ClosingWhileAnEventWaitsIsClean)
{
    waitForStartUp();
    m_window->SendCommand(kIdReadRegister);
    // The read-back has arrived and its receive thread waits for the GUI thread.
    ASSERT_TRUE(waitWithoutHandlingEvents([] { return callsWaitingOnGuiThread() == 1; }));
    m_window->ShutdownDetectorLink();
    m_window.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_services.boxes().shown().empty());
}

} // namespace
