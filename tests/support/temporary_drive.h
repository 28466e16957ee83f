// A fresh, empty drive C folder in a temporary folder for one test: drive C
// points at it from construction on, and it is removed with the object.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

#include "platform/paths.h"
#include "platform/save_folder.h"

class TemporaryDriveC {
public:
    TemporaryDriveC()
    {
        EXPECT_TRUE(m_root.isValid());
        m_driveC = std::filesystem::path(m_root.path().toStdString()) / "drive_c";
        std::filesystem::create_directories(m_driveC);
        paths::setDriveCFolder(m_driveC);
        // Save dialogs open where the last save went: not in another test's drive.
        save_folder::forget();
    }

    const std::filesystem::path& path() const { return m_driveC; }

private:
    QTemporaryDir m_root;
    std::filesystem::path m_driveC;
};
