/*
 * Checks the scripted doubles used in place of message boxes and file dialogs. With a
 * ScopedScriptedServices in scope, shown boxes and dialog requests are recorded, and dialogs
 * return queued answers in order. Also checks how Windows-style filter strings become Qt filter
 * strings.
 */
#include <gtest/gtest.h>

#include "platform/scripted_services.h"

TEST(ServicesTest, ScriptedDoublesRecordAndAnswerInOrder)
{
    ScopedScriptedServices services;
    setApplicationTitle("Zelvar Master");
    AfxMessage(nullptr, "Connect Fail");
    ASSERT_EQ(services.boxes().shown().size(), 1u);
    EXPECT_EQ(services.boxes().shown()[0].title, "Zelvar Master");
    EXPECT_EQ(services.boxes().texts(), QStringList{"Connect Fail"});

    services.files().queueSaveAnswer(QString("/tmp/a.raw"));
    EXPECT_EQ(fileDialogs().saveFile(nullptr, "Save", "C:\\x.raw", "*.raw"), QString("/tmp/a.raw"));
    // The one queued answer went to the first save, so the second save gets nullopt, yet both
    // requests are recorded.
    EXPECT_EQ(fileDialogs().saveFile(nullptr, "Save", "C:\\y.raw", "*.raw"), std::nullopt);
    ASSERT_EQ(services.files().saveRequests().size(), 2u);
    EXPECT_EQ(services.files().saveRequests()[1].proposedPath, "C:\\y.raw");
    EXPECT_EQ(fileDialogs().pickFolder(nullptr, "Folder"), std::nullopt);
    EXPECT_EQ(services.files().folderRequests().size(), 1u);
}

TEST(ServicesTest, WindowsFiltersBecomeQtFilters)
{
    const struct {
        const char* windows;
        const char* qt;
    } cases[] = {
        {"Save files(*.bmp)|*.bmp|", "Save files(*.bmp) (*.bmp)"},
        {"Raw (*.raw)|*.raw|All files|*.*||", "Raw (*.raw) (*.raw);;All files (*.*)"},
        {"Pictures|*.bmp;*.dib|", "Pictures (*.bmp *.dib)"},
        {"No patterns||", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileDialogFilter(c.windows), c.qt) << c.windows;
}
