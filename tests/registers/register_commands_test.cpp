// The main window's register commands against a recording detector module,
// with the message box and save dialog scripted and real files in a
// temporary drive C folder.
#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/local_time.h"
#include "registers/parameter_file.h"
#include "resources/acquisition_ids.h"
#include "resources/setting_ids.h"
#include "tests/registers/registers_fixture.h"

using namespace setting_ids;
namespace fs = std::filesystem;

namespace {

// Acquisition page boxes F0..F7.
const auto& kOptionBoxes = acquisition_ids::kIdOptionBit;
// Alias for the F6 box, used where a test checks or sets that box on its own.
constexpr int kIdF6 = acquisition_ids::kIdOptionF6;

class RegisterCommandsTest : public RegistersFixture {
protected:
    // Sets all eight option boxes at once, so a test starts from a known mask (0xFF or 0x00).
    void checkAllOptionBoxes(bool checked)
    {
        for (int id : kOptionBoxes)
            acquisition().SetCheck(id, checked);
    }
    std::string readAll(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(RegisterCommandsTest, ReadRegisterAsksTheDetectorOnlyWhenConnected)
{
    // A unit ID of -1 means not connected. OnReadRegister then makes no module call at all.
    window().link().m_nUnitID = -1;
    module().clearCalls();
    window().registerCommands().OnReadRegister();
    EXPECT_TRUE(module().calls().empty());

    // Once connected, exactly one request goes out carrying the unit ID, and no message box is
    // shown.
    window().link().m_nUnitID = 3;
    window().registerCommands().OnReadRegister();
    ASSERT_EQ(module().calls().size(), 1u);
    EXPECT_EQ(module().calls()[0].text, "ZELVAR_RequestConfig(3)");
    EXPECT_TRUE(boxes().shown().empty());
}

TEST_F(RegisterCommandsTest, WriteRegisterWhileDisconnectedSendsNothing)
{
    // A disconnected write logs "Disconnected Status" as the newest line and sends nothing.
    window().link().m_nUnitID = -1;
    module().clearCalls();
    window().registerCommands().OnWriteRegister();
    EXPECT_TRUE(module().calls().empty());
    EXPECT_EQ(logLines().front(), "Disconnected Status");
    EXPECT_TRUE(boxes().shown().empty());
}

TEST_F(RegisterCommandsTest, WriteRegisterShowsTheWordsAndSendsThemWithF6Cleared)
{
    window().link().m_nUnitID = 2;
    setting().ShowRegisterWords(defaultWords());
    setting().SetDlgItemText(kIdCpvCap, "9000"); // limited to 8192 by the read
    // All eight boxes checked makes the mask 0xFF before the write clears F6.
    checkAllOptionBoxes(true);
    // Earlier calls are cleared, so only those made by this write are counted.
    module().clearCalls();

    window().registerCommands().OnWriteRegister();

    // CPVCAP 8192 = 0x2000 in bits 16..30 of GateTimingValue: 0x2000001E.
    const QString expectedText = "Write Register\n"
                                 "======================================================\n"
                                 "GATEMODE : 0x50000067\n"
                                 "GateTimeVal : 0x2000001E\n"
                                 "GateTime : 0x09C40001\n"
                                 "ReadyTime : 0x0FA000C8\n"
                                 "ELTime : 0x800A03E8\n"
                                 "ChargeTime : 0x0004073C\n"
                                 "IRCustom : 0x03E80000";
    ASSERT_EQ(boxes().shown().size(), 1u);
    EXPECT_EQ(boxes().shown()[0].text, expectedText);
    EXPECT_EQ(boxes().shown()[0].title, "Zelvar Master");
    EXPECT_EQ(setting().GetDlgItemText(kIdCpvCap), "8192");

    // All eight boxes were checked; F6 is cleared first: 255 - 64 = 191.
    const std::vector<ModuleCall> sent = sentCalls();
    // The reset is sent before SetConfig. sentCalls leaves out the ChangeTo codec calls, so these
    // two are all that remain.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, "ZELVAR_ResetVision(2)");
    EXPECT_EQ(sent[1].name, "ZELVAR_SetConfig");
    // The numbers are the unit ID, then the seven words in order, then the option mask.
    EXPECT_EQ(sent[1].numbers,
              (std::vector<int64_t>{2, 0x50000067, 0x2000001E, 0x09C40001, 0x0FA000C8, 0x800A03E8,
                                    0x0004073C, 0x03E80000, 191}));
    // The F6 box is left unchecked on the page, matching the mask that was sent.
    EXPECT_FALSE(acquisition().IsChecked(kIdF6));
    // The log is newest first, so "Unit Reset" was logged before "Write Register".
    EXPECT_EQ(logLines().mid(0, 2), (QStringList{"Write Register", "Unit Reset"}));
}

TEST_F(RegisterCommandsTest, WriteRegisterWithPulseAsLongAsThePeriodStopsAfterTheReset)
{
    // Unit 0 counts as connected: the reset is sent to it.
    window().link().m_nUnitID = 0;
    setting().ShowRegisterWords(defaultWords());
    // A pulse width equal to the period (500 and 500) is the case that stops the write.
    setting().SetDlgItemText(kIdElPulseWidth, "500");
    setting().SetDlgItemText(kIdElPeriod, "500");
    const QStringList logBefore = logLines();
    module().clearCalls();

    window().registerCommands().OnWriteRegister();

    const std::vector<ModuleCall> sent = sentCalls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "ZELVAR_ResetVision(0)");
    EXPECT_EQ(boxes().texts(), QStringList{"EL Value Error !"});
    // Exactly one line is added. "Unit Reset" is logged, but "Write Register" is not, because the
    // write stopped after the reset.
    EXPECT_EQ(logLines().size(), logBefore.size() + 1);
    EXPECT_EQ(logLines().front(), "Unit Reset");
}

TEST_F(RegisterCommandsTest, DefaultAfterLoadValueBringsBackTheStartUpWords)
{
    // Loads small non-default words and Option=3 first, so the page differs from the start-up
    // words before OnDefault runs.
    std::ofstream(drive() / "DR_DATA" / "Calibration_data" / "zelvar.ini", std::ios::binary)
        << "[Zelvar_Config]\r\nGateMode=0\r\nGateTimingValue=5\r\nGeteTiming=7\r\n"
           "ReadyTiming=9\r\nELTiming=11\r\nChargeTiming=13\r\nIRCustom=15\r\nOption=3\r\n";
    window().registerCommands().OnLoadValue();
    // Image mode is moved off item 0, so OnDefault resetting it to 0 can be seen.
    acquisition().SetCurSel(acquisition_ids::kIdImageMode, 1); // "Pattern"
    checkAllOptionBoxes(false);
    acquisition().SetCheck(kOptionBoxes[1], true);

    window().link().m_nUnitID = -1;
    // While disconnected, OnDefault leaves the page as loaded: the ready time is still the one
    // IRCustom 15 gave.
    window().registerCommands().OnDefault(); // not connected: nothing at all
    EXPECT_EQ(setting().GetDlgItemText(kIdDetectorReadyTime),
              "1"); // IRCustom 15: time 0 shown as 1

    window().link().m_nUnitID = 1;
    module().clearCalls();
    window().registerCommands().OnDefault();
    // Once connected, the words read back from the page are exactly the start-up words.
    expectWords(defaultWords(), setting().ReadRegisterWords());
    EXPECT_EQ(setting().GetDlgItemText(kIdDetectorReadyTime), "1000");
    // ReadyCommand 0x80000000: bit 31 (lower LED) on, every other field 0.
    EXPECT_EQ(acquisition().GetCurSel(acquisition_ids::kIdLedLower), 1);
    EXPECT_EQ(acquisition().GetCurSel(acquisition_ids::kIdLedUpper), 0);
    EXPECT_EQ(acquisition().GetCurSel(acquisition_ids::kIdImageMode), 0);
    EXPECT_EQ(acquisition().GetCurSel(acquisition_ids::kIdReadyToStart), 0);
    EXPECT_EQ(acquisition().GetCurSel(acquisition_ids::kIdAct), 0);
    EXPECT_EQ(acquisition().GetCurSel(acquisition_ids::kIdHsm), 0);
    // The option mask is not touched, nothing is sent.
    EXPECT_TRUE(acquisition().IsChecked(kOptionBoxes[1]));
    EXPECT_FALSE(acquisition().IsChecked(kOptionBoxes[0]));
    // Nothing is sent even though the unit is connected.
    EXPECT_TRUE(sentCalls().empty());
    EXPECT_EQ(logLines().front(), "Default Register");
}

TEST_F(RegisterCommandsTest, SaveThenLoadRoundTripsThroughTheFixedFile)
{
    window().link().m_nUnitID = -1; // both work without a connection
    // A fixed local time makes the proposed file name predictable. The name is built from year,
    // month and day, an underscore, then hour, minute and second.
    platform::setLocalTimeSource([] {
        return std::optional<platform::LocalTime>(platform::LocalTime{2011, 3, 2, 14, 5, 9});
    });
    const QString cwd = QDir::currentPath();
    const fs::path saveDir = drive() / "Data";
    fs::create_directories(saveDir);
    // The current directory is pointed at the save folder, to show that the first proposal ignores
    // it.
    QDir::setCurrent(QString::fromStdString(saveDir.string()));

    // A file that already holds other sections and keys.
    const fs::path saved = saveDir / "kept.ini";
    // An existing file with another section and an unknown key, used to check that a save keeps
    // both.
    std::ofstream(saved, std::ios::binary) << "[Other]\r\nA=1\r\n[Zelvar_Config]\r\nNote=x\r\n";

    setting().ShowRegisterWords(defaultWords());
    setting().SetDlgItemText(kIdElPulseWidth, "-4"); // keeps ELTiming negative and odd
    // 20000 is above the 16385 limit. After Load the edit shows 16385, which shows that the save
    // stored the limited value.
    setting().SetDlgItemText(kIdExposePeriod, "20000");
    setting().SetCurSel(kIdFeedbackCap, 6);
    checkAllOptionBoxes(false);
    // F7, F6 and F0 are checked. The save clears F6, leaving 1 + 128 = 129.
    acquisition().SetCheck(kOptionBoxes[7], true);
    acquisition().SetCheck(kIdF6, true);
    acquisition().SetCheck(kOptionBoxes[0], true);
    // The scripted dialog answers the first save request with this path, and only that one.
    files().queueSaveAnswer(QString::fromStdString(saved.string()));

    window().registerCommands().OnSaveValue();
    // The working directory is restored right after the save, before any assertion could end the
    // test early.
    QDir::setCurrent(cwd);

    // Not in the current directory: in the export folder under the data
    // folder, and after a save in the folder saved to.
    ASSERT_EQ(files().saveRequests().size(), 1u);
    EXPECT_EQ(files().saveRequests()[0].proposedPath.toStdString(),
              (drive() / "DR_DATA" / "Export" / "20110302_140509.ini").string());
    // Newest first: the completion line, and before it the saved path written in drive C form.
    EXPECT_EQ(logLines().mid(0, 2),
              (QStringList{"Save Value Completed", "Saved: C:\\Data\\kept.ini"}));
    EXPECT_TRUE(boxes().shown().empty());
    // This second save is one second later and has no answer queued, so it is cancelled. Its
    // proposal now sits in saveDir, the folder last saved to.
    platform::setLocalTimeSource([] {
        return std::optional<platform::LocalTime>(platform::LocalTime{2011, 3, 2, 14, 5, 10});
    });
    window().registerCommands().OnSaveValue(); // cancelled
    // The time source is cleared, so later tests use the real clock again.
    platform::setLocalTimeSource({});
    EXPECT_EQ(files().saveRequests().back().proposedPath.toStdString(),
              (saveDir / "20110302_140510.ini").string());

    const std::string text = readAll(saved);
    EXPECT_NE(text.find("[Other]\r\nA=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Note=x"), std::string::npos) << text;
    EXPECT_NE(text.find("GeteTiming="), std::string::npos) << text;
    // ELTiming: "EL Control Out Off" (bit 31), pulse -4 in 14 bits (0x3FFC) at
    // bit 16, period 1000: 0x80000000 | 0x3FFC0000 | 0x03E8 = 0xBFFC03E8,
    // as signed 32-bit: 0xBFFC03E8 - 2^32 = -1074002968.
    EXPECT_NE(text.find("ELTiming=-1074002968"), std::string::npos) << text;
    // F0, F6 and F7 were checked; F6 is cleared first: 1 + 128 = 129.
    EXPECT_NE(text.find("Option=129"), std::string::npos) << text;
    EXPECT_FALSE(acquisition().IsChecked(kIdF6));

    // What the page showed after the save (limited) is what Load brings back.
    const RegisterWords savedWords = setting().ReadRegisterWords();
    // The saved file is copied over the fixed file that OnLoadValue reads.
    fs::copy_file(saved, drive() / "DR_DATA" / "Calibration_data" / "zelvar.ini",
                  fs::copy_options::overwrite_existing);
    // Zeroing the page and checking every box means Load has to restore every value itself.
    setting().ShowRegisterWords(RegisterWords{});
    checkAllOptionBoxes(true);

    window().registerCommands().OnLoadValue();

    expectWords(savedWords, setting().ReadRegisterWords());
    EXPECT_EQ(setting().GetDlgItemText(kIdElPulseWidth), "-4");
    EXPECT_EQ(setting().GetDlgItemText(kIdExposePeriod), "16385");
    // Only F0 and F7 come back: F6 was cleared before the mask was saved.
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(acquisition().IsChecked(kOptionBoxes[bit]), bit == 0 || bit == 7) << bit;
    EXPECT_EQ(logLines().front(), "Load Value Completed.");
}

// On cancel the page is never read. CPVCAP stays 9000 (a read would cut it to 8192), F6 stays
// checked, the log is unchanged and no codec call is made.
TEST_F(RegisterCommandsTest, CancelledSaveLeavesEverythingAlone)
{
    setting().SetDlgItemText(kIdCpvCap, "9000");
    acquisition().SetCheck(kIdF6, true);
    const QStringList logBefore = logLines();
    module().clearCalls();

    window().registerCommands().OnSaveValue(); // no answer queued: the operator cancels

    EXPECT_EQ(files().saveRequests().size(), 1u);
    EXPECT_EQ(files().saveRequests()[0].filter, "Save Files(*.ini)");
    EXPECT_EQ(setting().GetDlgItemText(kIdCpvCap), "9000");
    EXPECT_TRUE(acquisition().IsChecked(kIdF6));
    EXPECT_EQ(logLines(), logBefore);
    EXPECT_TRUE(module().calls().empty()); // not even read through the codecs
}

// A chosen name without an extension is saved with ".ini" appended.
TEST_F(RegisterCommandsTest, SaveAddsTheIniExtensionToANameWithout)
{
    files().queueSaveAnswer(QString::fromStdString((drive() / "plain").string()));
    window().registerCommands().OnSaveValue();
    EXPECT_TRUE(fs::exists(drive() / "plain.ini"));
    EXPECT_EQ(logLines().front(), "Save Value Completed");
}

TEST_F(RegisterCommandsTest, UnwritableSavePathIsReportedNotLoggedAsSaved)
{
    // A regular file stands where the folder should be, so nothing can be created below it. The
    // failure shows a box naming the path instead of logging completion.
    std::ofstream(drive() / "blocker") << "x";
    const QString path = QString::fromStdString((drive() / "blocker" / "out.ini").string());
    files().queueSaveAnswer(path);

    window().registerCommands().OnSaveValue();

    ASSERT_EQ(boxes().shown().size(), 1u);
    EXPECT_TRUE(boxes().shown()[0].text.contains(path)) << boxes().shown()[0].text.toStdString();
    EXPECT_FALSE(logLines().contains("Save Value Completed"));
}

TEST_F(RegisterCommandsTest, LoadValueWithoutFileShowsZeroWordsAndClearsTheOptionBoxes)
{
    // Precondition: the fresh drive holds no fixed parameter file.
    ASSERT_FALSE(fs::exists(drive() / "DR_DATA" / "Calibration_data" / "zelvar.ini"));
    setting().ShowRegisterWords(defaultWords());
    checkAllOptionBoxes(true);

    window().registerCommands().OnLoadValue();

    // With no file the option reads as 0, so every box is cleared.
    for (int id : kOptionBoxes)
        EXPECT_FALSE(acquisition().IsChecked(id)) << id;
    // Seven zero words decode to item 0 in every list and 0 in every number
    // field except CPVtoCPV, stored as value - 1 (so 1); the show limits then
    // lift the fields whose lower bound is 1.
    const std::vector<std::pair<int, const char*>> edits = {
        {kIdCpvCap, "0"},
        {kIdCpvRdy, "0"},
        {kIdExposePeriod, "0"},
        {kIdSh1, "0"},
        {kIdCpvToCpv, "1"},
        {kIdTransmitStartVLine, "1"},
        {kIdElToRdy, "1"},
        {kIdElPulseWidth, "0"},
        {kIdElPeriod, "0"},
        {kIdGateScanInterval, "1"},
        {kIdGateLoop, "1"},
        {kIdSh0, "1"},
        {kIdDetectorReadyTime, "1"},
    };
    for (const auto& [id, text] : edits)
        EXPECT_EQ(setting().GetDlgItemText(id), text) << id;
    // Zero words select item 0 in every list.
    for (int id : {kIdLineOutputMode, kIdShiftDirection, kIdOperationMode, kIdSimulationMode,
                   kIdRoicControlBuf, kIdClockSpeed, kIdEosSequence, kIdEosdnTiming, kIdAmpInput,
                   kIdFilterFrequency, kIdFeedbackCap, kIdElControl, kIdDetectorReady})
        EXPECT_EQ(setting().GetCurSel(id), 0) << id;
    EXPECT_EQ(logLines().front(), "Load Value Completed.");
}

} // namespace
