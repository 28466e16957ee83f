// The Acquisition page among the console's parts (tests/support/console_parts.h)
// over the recording module double:
// start-up, "Acquisition", "RESET", Browse, rotation and the operations the
// other parts call.
#include <gtest/gtest.h>

#include <QRadioButton>

#include <filesystem>

#include "core/acquisition_mode.h"
#include "core/frame_geometry.h"
#include "resources/acquisition_ids.h"
#include "tests/support/console_parts.h"

using namespace acquisition_ids;

namespace {

class AcquisitionPage : public ::testing::Test {
protected:
    ConsoleParts f;
    // Bound from `f` as it is built, which works only because `page` is declared after `f`. Each
    // test gets a fresh set of console parts.
    CAcquisition& page = f.acquisitionPage();

    // Every value of a call's integer arguments, unit id first.
    std::vector<int64_t> onlyCall(const std::string& name)
    {
        // Picks the module double's recorded calls of one name and expects exactly one of them.
        // Zero or several calls fail the test but do not stop it.
        const auto calls = f.module().callsNamed(name);
        EXPECT_EQ(calls.size(), 1u) << name;
        // EXPECT_EQ does not abort the test, so an empty list must return an empty vector instead
        // of calling front(). A comparison against the expected numbers then fails cleanly.
        return calls.empty() ? std::vector<int64_t>{} : calls.front().numbers;
    }
};

TEST_F(AcquisitionPage, StartUpState)
{
    EXPECT_TRUE(page.isReady());
    ASSERT_NE(page.frames().image(), nullptr);
    ASSERT_NE(page.frames().display(), nullptr);
    EXPECT_NE(page.frames().bright(), nullptr);
    EXPECT_NE(page.frames().dark(), nullptr);
    EXPECT_EQ(page.outputFolder(), QStringLiteral("C:\\"));
    EXPECT_EQ(page.GetDlgItemText(kIdFolder), QStringLiteral("C:\\"));
    EXPECT_EQ(page.GetDlgItemText(kIdFileName), QStringLiteral("newimage.raw"));
    EXPECT_EQ(page.GetDlgItemText(kIdTimeLabel), QStringLiteral("00/00/0000 00:00:00"));
    for (int id : {kIdGainCorrection, kIdOffsetCorrection, kIdBpmCorrection, kIdFullLoadImage})
        EXPECT_TRUE(page.IsChecked(id)) << id;
    EXPECT_FALSE(page.IsChecked(kIdGFilter));
    EXPECT_EQ(page.GetCurSel(kIdDisplayShift), 7);
    EXPECT_EQ(page.GetProgressPos(kIdProgress), 0);
    EXPECT_EQ(page.GetCheckedRadio(kIdRotate0), 0);
    EXPECT_EQ(page.rotation(), 0);
    // The default ready command word, decoded by the real codec, is on the lists.
    ReadyCommandRecord expected{};
    // The expected selections come from decoding the default register set's ready command with the
    // codec, so this check follows the codec's results instead of fixed indices.
    ZELVAR_ChangeToReadyCommand(&expected, kDefaultRegisterSet.ReadyCommand);
    EXPECT_EQ(page.GetCurSel(kIdLedLower), expected.ledLower);
    EXPECT_EQ(page.GetCurSel(kIdLedUpper), expected.ledUpper);
    EXPECT_EQ(page.GetCurSel(kIdImageMode), expected.imageMode);
    EXPECT_EQ(page.GetCurSel(kIdReadyToStart), expected.readyToStart);
    EXPECT_EQ(page.GetCurSel(kIdAct), expected.act);
    EXPECT_EQ(page.GetCurSel(kIdHsm), expected.hsm);
    // Zero-filled working frame and black display image.
    EXPECT_EQ(page.frames().image()[0], 0);
    EXPECT_EQ(page.frames().image()[frame::kBufferBytes - 1], 0);
    EXPECT_EQ(page.frames().display()[0], 0);
    // The index 3072 × 3072 × 3 − 1 = 28,311,551 is the last byte of the display buffer checked
    // here.
    EXPECT_EQ(page.frames().display()[3072 * 3072 * 3 - 1], 0);
    // Start-up makes both DR_DATA and its Calibration_data folder under the fixture's drive C.
    EXPECT_TRUE(std::filesystem::is_directory(f.driveC() / "DR_DATA"));
    EXPECT_TRUE(std::filesystem::is_directory(f.driveC() / "DR_DATA" / "Calibration_data"));
}

TEST_F(AcquisitionPage, TemplateShowsOnlyTheOperatorControls)
{
    for (int id :
         {kIdDisplayShift, kIdNormalization, kIdNormalizationFrame, kIdLedUpper, kIdLedLower,
          kIdReadyToStart, kIdAct, kIdHsm, kIdOptionF0, kIdOptionF6, kIdOptionF7})
        EXPECT_FALSE(page.IsItemShown(id)) << id;
    for (int id :
         {kIdGainCorrection, kIdFileName, kIdBrowse, kIdAcquisition, kIdReset, kIdImageMode,
          kIdProgress, kIdTimeLabel, kIdFolder, kIdGFilter, kIdRotate270, kIdFullLoadImage})
        EXPECT_TRUE(page.IsItemShown(id)) << id;
    // Walks every id from 1000 to 1110 and skips ids that have no widget. Each control that exists
    // must be enabled, whether it is shown or hidden.
    for (int id = 1000; id <= 1110; ++id) {
        if (page.GetDlgItem(id) != nullptr) {
            EXPECT_TRUE(page.IsItemEnabled(id)) << id;
        }
    }
    EXPECT_EQ(page.GetItemString(kIdDisplayShift, 8), QStringLiteral("8"));
    EXPECT_EQ(page.GetItemString(kIdImageMode, 1), QStringLiteral("Pattern"));
    EXPECT_EQ(page.GetItemString(kIdAct, 1), QStringLiteral("ON"));
}

TEST_F(AcquisitionPage, AcquisitionWhileConnectedProgramsAndStarts)
{
    ConsoleParts& w = f;
    w.link().m_nUnitID = 2;
    w.link().m_nAcqMode = ACQ_INIT;
    // The hidden LED and start lists must not matter.
    page.SetCurSel(kIdLedLower, 0);
    page.SetCurSel(kIdLedUpper, 1);
    page.SetCurSel(kIdReadyToStart, 0);
    page.SetCurSel(kIdImageMode, 1);
    page.SetCurSel(kIdAct, 1);
    page.SetCurSel(kIdHsm, 0);
    // Setting all eight option boxes makes the expected last SetConfig argument 0xFF with F6 (bit
    // 6, value 64) cleared: 255 − 64 = 191.
    page.ShowOption(0xFF);
    // Progress starts at 40 so the test can see that a connected acquisition resets it to 0.
    page.SetProgressPos(kIdProgress, 40);
    // Clearing the recorded calls leaves only the calls that "Acquisition" makes.
    f.module().clearCalls();

    page.SendCommand(kIdAcquisition);

    EXPECT_EQ(f.module().callNames(),
              (std::vector<std::string>{"ZELVAR_SetConfig", "ZELVAR_SetReadyCommand"}));
    // The timing words of SetConfig are expected to match what the Setting page reads back. They
    // are not taken from this page.
    const RegisterWords words = w.settingPage().ReadRegisterWords();
    EXPECT_EQ(onlyCall("ZELVAR_SetConfig"),
              (std::vector<int64_t>{2, words.GateMode, words.GateTimingValue, words.GateTiming,
                                    words.ReadyTiming, words.ELTiming, words.ChargeTiming,
                                    words.IRCustom, 191}));
    EXPECT_FALSE(page.IsChecked(kIdOptionF6));
    // The values after unit id 2 are what the page sends, and the hidden LED and start lists set
    // above do not feed them.
    EXPECT_EQ(onlyCall("ZELVAR_SetReadyCommand"), (std::vector<int64_t>{2, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(w.link().m_nAcqMode, ACQ_NORMAL);
    EXPECT_EQ(page.GetProgressPos(kIdProgress), 0);
    // The log is newest first, so front() is the line just added.
    EXPECT_EQ(f.logTexts().front(), QStringLiteral("Ready On"));
}

TEST_F(AcquisitionPage, AcquisitionWithoutConnectionOnlyConfiguresAndSaysWhy)
{
    ConsoleParts& w = f;
    w.link().m_nUnitID = -1;
    w.link().m_nAcqMode = ACQ_INIT;
    page.SetProgressPos(kIdProgress, 40);
    page.SetCheck(kIdOptionF6, true);
    // F1 is bit 1, value 2. F6 is cleared before the boxes are read, so SetConfig's option word is
    // 2, not 66.
    page.SetCheck(kIdOptionF1, true);
    const QStringList logBefore = f.logTexts();
    f.module().clearCalls();

    page.SendCommand(kIdAcquisition);

    EXPECT_EQ(f.module().callNames(), (std::vector<std::string>{"ZELVAR_SetConfig"}));
    const auto config = onlyCall("ZELVAR_SetConfig");
    ASSERT_EQ(config.size(), 9u);
    EXPECT_EQ(config[0], -1);
    EXPECT_EQ(config[8], 2); // F1 only: F6 is cleared before reading
    EXPECT_FALSE(page.IsChecked(kIdOptionF6));
    EXPECT_EQ(w.link().m_nAcqMode, ACQ_INIT);
    EXPECT_EQ(page.GetProgressPos(kIdProgress), 40);
    // One line that says why no exposure follows and what to do.
    EXPECT_EQ(f.logTexts(), QStringList{kNotConnectedLogLine} + logBefore);
    EXPECT_EQ(kNotConnectedLogLine,
              "No detector connected: press Connect on the Setting page, then Acquisition");
}

TEST_F(AcquisitionPage, ResetOnlyWithAConnection)
{
    ConsoleParts& w = f;
    w.link().m_nUnitID = -1;
    f.module().clearCalls();
    const QStringList logBefore = f.logTexts();
    page.SendCommand(kIdReset);
    // Without a connection, "RESET" calls nothing on the module and adds no log line.
    EXPECT_TRUE(f.module().calls().empty());
    EXPECT_EQ(f.logTexts(), logBefore);

    w.link().m_nUnitID = 4;
    page.SendCommand(kIdReset);
    EXPECT_EQ(onlyCall("ZELVAR_ResetVision"), (std::vector<int64_t>{4}));
    EXPECT_EQ(f.logTexts().front(), QStringLiteral("Unit Reset"));
}

TEST_F(AcquisitionPage, OptionBoxes)
{
    // 18 = 16 + 2, so bits 4 and 1 are set.
    page.ShowOption(18); // bits 1 and 4
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(page.IsChecked(kIdOptionBit[bit]), bit == 1 || bit == 4) << "F" << bit;

    page.ShowOption(0xFF);
    EXPECT_EQ(page.ReadOptionClearF6(), 191u);
    EXPECT_FALSE(page.IsChecked(kIdOptionF6));

    page.ShowOption(0);
    // With no box set, the word read back is only F6's 64, and reading it also checks F6.
    EXPECT_EQ(page.ReadOptionSetF6(), 64u);
    EXPECT_TRUE(page.IsChecked(kIdOptionF6));
}

TEST_F(AcquisitionPage, ReadyCommandLists)
{
    // The field order, traced through the checks below, is: LED lower, LED upper, image mode, act,
    // hsm, ready to start.
    ReadyCommandRecord shown{1, 0, 1, 0, 1, 1};
    page.ShowReadyCommand(shown);
    EXPECT_EQ(page.GetCurSel(kIdLedLower), 1);
    EXPECT_EQ(page.GetCurSel(kIdLedUpper), 0);
    EXPECT_EQ(page.GetCurSel(kIdImageMode), 1);
    EXPECT_EQ(page.GetCurSel(kIdAct), 0);
    EXPECT_EQ(page.GetCurSel(kIdHsm), 1);
    EXPECT_EQ(page.GetCurSel(kIdReadyToStart), 1);

    // An index outside a list clears it; a list without selection reads -1.
    page.ShowReadyCommand(ReadyCommandRecord{5, -1, 2, 7, -3, 9});
    for (int id : {kIdLedLower, kIdLedUpper, kIdImageMode, kIdAct, kIdHsm, kIdReadyToStart})
        EXPECT_EQ(page.GetCurSel(id), -1) << id;
    // Only image mode, act and hsm read back −1. The two LED fields and ready to start come out as
    // 1, 0 and 1 although their lists read −1, so those three are not taken from the lists.
    const ReadyCommandRecord read = page.GetReadyCommand();
    EXPECT_EQ(read.ledLower, 1);
    EXPECT_EQ(read.ledUpper, 0);
    EXPECT_EQ(read.imageMode, -1);
    EXPECT_EQ(read.act, -1);
    EXPECT_EQ(read.hsm, -1);
    EXPECT_EQ(read.readyToStart, 1);
}

TEST_F(AcquisitionPage, Progress)
{
    page.SetCurSel(kIdReadyToStart, 1);
    // The bar position is count × 100 / total in integer division: 1 × 100 / 200 = 0. Here the
    // ready-to-start list keeps index 1.
    page.ShowProgress(1, 200); // 100 / 200 = 0
    EXPECT_EQ(page.GetProgressPos(kIdProgress), 0);
    EXPECT_EQ(page.GetCurSel(kIdReadyToStart), 1);

    // 50 × 100 / 200 = 25. With this position the ready-to-start list moves to index 0.
    page.ShowProgress(50, 200);
    EXPECT_EQ(page.GetProgressPos(kIdProgress), 25);
    EXPECT_EQ(page.GetCurSel(kIdReadyToStart), 0); // "Off"

    // A report without a total leaves the bar as it is.
    page.SetCurSel(kIdReadyToStart, 1);
    // A total of 0 or below is ignored, so nothing is divided by it. Both the bar and the list
    // keep their values.
    page.ShowProgress(5, 0);
    page.ShowProgress(5, -3);
    EXPECT_EQ(page.GetProgressPos(kIdProgress), 25);
    EXPECT_EQ(page.GetCurSel(kIdReadyToStart), 1);
}

TEST_F(AcquisitionPage, BrowseChoosesTheOutputFolder)
{
    const QString images = QString::fromStdString((f.driveC() / "Images").string());
    // The queued answer is what the folder dialog returns. The page stores the folder with a "/"
    // added, while the text box shows it as chosen.
    f.files().queueFolderAnswer(images);
    page.SendCommand(kIdBrowse);
    ASSERT_EQ(f.files().folderRequests().size(), 1u);
    EXPECT_EQ(f.files().folderRequests().front(), QStringLiteral("Folder Path.."));
    EXPECT_EQ(page.outputFolder(), images + "/");
    EXPECT_EQ(page.GetDlgItemText(kIdFolder), images);

    // A root folder already ends in "/", so no second "/" is added.
    f.files().queueFolderAnswer(QStringLiteral("/"));
    page.SendCommand(kIdBrowse);
    EXPECT_EQ(page.outputFolder(), QStringLiteral("/"));
    EXPECT_EQ(page.GetDlgItemText(kIdFolder), QStringLiteral("/"));

    // A cancelled dialog keeps both the stored folder and the text box as they were.
    f.files().queueFolderAnswer(std::nullopt); // cancelled
    page.SendCommand(kIdBrowse);
    EXPECT_EQ(page.outputFolder(), QStringLiteral("/"));
    EXPECT_EQ(page.GetDlgItemText(kIdFolder), QStringLiteral("/"));
}

TEST_F(AcquisitionPage, RotationRadiosSetTheCodeAtOnce)
{
    // qobject_cast yields nullptr if the item is not a radio button, so the ASSERT guards the
    // click.
    auto* radio180 = qobject_cast<QRadioButton*>(page.GetDlgItem(kIdRotate180));
    ASSERT_NE(radio180, nullptr);
    radio180->click();
    // A click sets the rotation code at once: 0° gives 0, 180° gives 2 and 270° gives 3.
    // GetCheckedRadio counts the checked button's place from kIdRotate0.
    EXPECT_EQ(page.rotation(), 2);
    EXPECT_EQ(page.GetCheckedRadio(kIdRotate0), 2);
    qobject_cast<QRadioButton*>(page.GetDlgItem(kIdRotate270))->click();
    EXPECT_EQ(page.rotation(), 3);
    qobject_cast<QRadioButton*>(page.GetDlgItem(kIdRotate0))->click();
    EXPECT_EQ(page.rotation(), 0);
}

} // namespace
