// The idle lock: a console left alone for the idle time covers its window,
// closes the administrator view and the image viewer, drops input meant for
// what it covers and opens again only for an operator's login; a frame that
// arrives meanwhile is handled as ever. Time comes from a clock the test
// moves; the modal login runs as "Admin" runs it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "app/admin_controls.h"
#include "app/admin_credential.h"
#include "app/change_password_dlg.h"
#include "app/idle_lock_setting.h"
#include "calibration/calibration_files.h"
#include "core/frame_geometry.h"
#include "platform/paths.h"
#include "resources/acquisition_ids.h"
#include "resources/change_password_ids.h"
#include "resources/login_ids.h"
#include "resources/main_window_ids.h"
#include "tests/support/drive_files.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temporary_drive.h"
#include "viewer/viewer_window.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class IdleLockTest : public ::testing::Test {
protected:
    IdleLockTest()
    {
        lock().setClock([this] { return m_now; });
        lock().start(10min);
        // The new install's password offers its change: "Later".
        CChangePasswordDlg::setModalRunner(
            [](CChangePasswordDlg&) { return int(change_password_ids::kIdLater); });
    }
    ~IdleLockTest() override { CChangePasswordDlg::setModalRunner(nullptr); }

    IdleLock& lock() { return f.window().idleLock(); }

    // Some time passes without input, then the lock's timer looks.
    void idleFor(Clock::duration time)
    {
        m_now += time;
        lock().poll();
    }

    // A mouse move over the main window, as the operator's hand makes it.
    void moveMouse()
    {
        QWidget* area = f.window().GetDlgItem(main_window_ids::kIdImageArea);
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), area->mapToGlobal(QPointF(10, 10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
    }

    // "Log in..." on the cover, with the modal login dialog answered by `answer`.
    void logInFromTheCover(const std::function<void(CLOGIN&)>& answer)
    {
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CLOGIN*>(QApplication::activeModalWidget());
            ASSERT_EQ(dialog, &f.window().loginDialog());
            answer(*dialog);
            answered = true;
        });
        // Should the dialog stay open, the test fails instead of hanging.
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] { f.window().loginDialog().done(99); });
        rescue.start(10000);
        lock().loginButton()->click();
        EXPECT_TRUE(answered);
    }

    static std::function<void(CLOGIN&)> typed(int mode, const QString& id, const QString& password)
    {
        return [=](CLOGIN& dialog) {
            dialog.SendCommand(mode);
            if (mode == login_ids::kIdAdministratorMode) {
                dialog.SetDlgItemText(login_ids::kIdID, id);
                dialog.SetDlgItemText(login_ids::kIdPW, password);
            }
            dialog.SendCommand(login_ids::kIdLogin);
            if (dialog.isVisible()) // a wrong password: the operator gives up
                dialog.SendCommand(login_ids::kIdCancel);
        };
    }

    bool adminViewShown()
    {
        return f.window().settingPage().IsItemShown(kAdminControls[0].id)
            || f.window().pacsSettingsEntry()->isVisible();
    }

    MainWindowFixture f{[] {
        MainWindowFixture::Options options;
        options.show = true;
        options.beforeStart = [](MainWindowFixture&) {
            (void)AdminCredential::createAtFirstStart();
        };
        return options;
    }()};
    Clock::time_point m_now = Clock::time_point() + 1h;
};

TEST_F(IdleLockTest, LeftAloneForTheIdleTimeTheConsoleLocksAndClosesTheAdministratorView)
{
    f.window().operatorSession().logIn({"admin", OperatorRole::Administrator});
    showControlsFor(f.window(), OperatorRole::Administrator);
    f.window().OnImageViewer();
    ASSERT_TRUE(f.window().imageViewer()->isVisible());
    f.window().OnWorklist();
    WorklistWindow* worklist = f.window().exportConsole().worklistWindow();
    ASSERT_TRUE(worklist != nullptr && worklist->isVisible());

    // Input starts the idle time afresh.
    idleFor(9min);
    moveMouse();
    idleFor(9min);
    EXPECT_FALSE(lock().isLocked());
    f.window().ShowSystemMenu();
    ASSERT_TRUE(f.window().systemMenu()->isVisible());
    idleFor(1min);
    ASSERT_TRUE(lock().isLocked());
    EXPECT_FALSE(f.window().systemMenu()->isVisible());

    QWidget* cover = lock().cover();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), f.window().rect());
    QWidget* area = f.window().GetDlgItem(main_window_ids::kIdImageArea);
    QWidget* onTop = f.window().childAt(area->mapTo(&f.window(), area->rect().center()));
    EXPECT_TRUE(onTop == cover || cover->isAncestorOf(onTop));
    EXPECT_FALSE(f.window().imageViewer()->isVisible());
    EXPECT_FALSE(worklist->isVisible()); // its patients' names too
    EXPECT_FALSE(adminViewShown());
    EXPECT_FALSE(f.window().operatorSession().current());

    // What is under the cover takes no input: a double click on the image
    // area would open the viewer.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), area->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &click);
    EXPECT_FALSE(f.window().imageViewer()->isVisible());
    f.window().OnImageViewer(); // the window menu's entries
    EXPECT_FALSE(f.window().imageViewer()->isVisible());
    f.window().OnWorklist();
    EXPECT_FALSE(worklist->isVisible());
    // Nor does input keep it locked longer or open it.
    moveMouse();
    idleFor(1h);
    EXPECT_TRUE(lock().isLocked());
}

TEST_F(IdleLockTest, OnlyAnOperatorsLoginOpensIt)
{
    lock().lock();
    logInFromTheCover(typed(login_ids::kIdUserMode, {}, {}));
    EXPECT_TRUE(lock().isLocked());
    logInFromTheCover(typed(login_ids::kIdAdministratorMode, "admin", "wrong"));
    EXPECT_TRUE(lock().isLocked());
    EXPECT_EQ(f.boxes().texts(), QStringList{"\nCheck your ID / PW, please!\n"});

    f.boxes().clear();
    logInFromTheCover(typed(login_ids::kIdAdministratorMode, "admin", "tobrun"));
    EXPECT_FALSE(lock().isLocked());
    EXPECT_FALSE(lock().cover()->isVisible());
    EXPECT_TRUE(adminViewShown());
    EXPECT_TRUE(f.boxes().texts().isEmpty());

    // The idle time counts from the login.
    idleFor(9min);
    EXPECT_FALSE(lock().isLocked());
    idleFor(1min);
    EXPECT_TRUE(lock().isLocked());
}

TEST_F(IdleLockTest, AFrameArrivingUnderTheLockIsHandledAsEver)
{
    // An exposure under way when the lock comes: its frame is not lost.
    // The correction folder with one bright and the dark frame.
    using calibration::InFolder;
    using calibration::kCalibrationFolder;
    const std::vector<uint16_t> flat(size_t(frame::kSide) * frame::kSide, 1000);
    drive_files::writeText("C:\\DR_DATA\\calibrationsource.txt", kCalibrationFolder);
    drive_files::writeValues(InFolder(kCalibrationFolder, "BRIGHT_01000.raw"), flat);
    drive_files::writeText(InFolder(kCalibrationFolder, "Bright_List.txt"), "BRIGHT_01000.raw\n");
    drive_files::writeValues(InFolder(kCalibrationFolder, "DARK.raw"),
                             std::vector<uint16_t>(flat.size(), 100));
    f.window().acquisitionPage().SetCurSel(acquisition_ids::kIdImageMode, 1); // test pattern
    f.window().link().m_nAcqMode = ACQ_NORMAL;
    idleFor(10min);
    ASSERT_TRUE(lock().isLocked());

    auto* received = reinterpret_cast<uint16_t*>(f.window().link().receiveBuffer());
    std::fill(received, received + size_t(frame::kSide) * frame::kSide, uint16_t(1234));
    const int32_t total = int32_t(frame::kBytes);
    ImageReport report{1, total, total, 0, total, 0};
    EXPECT_EQ(f.module().deliver(0, EV_IMAGE, &report), 0);
    EXPECT_EQ(std::filesystem::file_size(paths::toHostPath("C:\\newimage.raw")), frame::kBytes);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(f.window().acquisitionPage().frames().image())[0],
              1234);
    EXPECT_TRUE(lock().isLocked());
    EXPECT_TRUE(f.boxes().texts().isEmpty());
}

// Each dialog runs its own modal loop over the console, as the operator
// leaves it; the lock comes while it is open.
TEST_F(IdleLockTest, DialogsOpenWhenItLocksAreClosedAndNoneOpensOverTheLock)
{
    const auto messageBox = [this] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Vela"),
                        QStringLiteral("Saved: C:\\DR_DATA\\Export\\frame.tif"), QMessageBox::Ok,
                        &f.window());
        box.exec();
    };
    const struct {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"a message box", messageBox},
        {"PACS Settings", [this] { f.window().OnPacsSettings(); }},
        {"the patient dialog", [this] { f.window().exportConsole().patient().Ask(&f.window()); }},
        {"the accounts", [this] { f.window().OnAccounts(); }},
    };
    // Runs `open`; `whileOpen` runs in its loop. A dialog that stays open is
    // ended after 10 s, and the test fails rather than hangs.
    const auto runModal = [](const std::function<void()>& open,
                             const std::function<void()>& whileOpen) {
        bool rescued = false;
        QWidget* seen = nullptr;
        QTimer::singleShot(0, [&] {
            seen = QApplication::activeModalWidget();
            whileOpen();
        });
        QTimer rescue;
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [&] {
            rescued = true;
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->done(99);
        });
        rescue.start(10000);
        open();
        EXPECT_NE(seen, nullptr); // it was open
        return !rescued;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.window().operatorSession().logIn({"admin", OperatorRole::Administrator});
        EXPECT_TRUE(runModal(c.open, [this] { idleFor(10min); }));
        EXPECT_TRUE(lock().isLocked());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(f.window().operatorSession().current());

        // Opened while locked (a late box, a queued command): closed at once.
        EXPECT_TRUE(runModal(messageBox, [] {}));
        lock().unlock();
    }
    // The login's own dialog stays: the cover's "Log in..." still logs in.
    lock().lock();
    logInFromTheCover(typed(login_ids::kIdAdministratorMode, "admin", "tobrun"));
    EXPECT_FALSE(lock().isLocked());
}

TEST(IdleLockSetting, TenMinutesUnlessSecurityIniSaysOneTo480)
{
    TemporaryDriveC drive;
    EXPECT_EQ(idleLockTime(), 10min);
    const std::filesystem::path file = drive.path() / "DR_DATA" / "Security.ini";
    std::filesystem::create_directories(file.parent_path());
    const std::pair<const char*, std::chrono::minutes> cases[] = {
        {"[Security]\nIdleLockMinutes=3\n", 3min},
        {"[security]\nidlelockminutes = 480\n", 480min},
        {"[Security]\nIdleLockMinutes=0\n", 10min}, // the lock cannot be turned off
        {"[Security]\nIdleLockMinutes=481\n", 10min},
        {"[Security]\nIdleLockMinutes=-5\n", 10min},
        {"[Security]\nIdleLockMinutes=soon\n", 10min},
        {"[Other]\nIdleLockMinutes=3\n", 10min},
    };
    for (const auto& [text, minutes] : cases) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_EQ(idleLockTime(), minutes);
    }
}

} // namespace
