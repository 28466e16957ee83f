// Message boxes, the save-file dialog and the folder picker behind small
// services, so that tests can script the answers and read what was shown.
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QWidget;

enum class MessageIcon { None, Information, Warning, Error };

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows a modal box with an OK button; returns when the operator closes it.
    virtual void show(QWidget* owner, const QString& title, const QString& text,
                      MessageIcon icon = MessageIcon::None) = 0;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Save dialog proposing `proposedPath`; the chosen host path, or nothing on cancel.
    virtual std::optional<QString> saveFile(QWidget* owner, const QString& title,
                                            const QString& proposedPath, const QString& filter) = 0;
    // Folder picker; the chosen host folder, or nothing on cancel.
    virtual std::optional<QString> pickFolder(QWidget* owner, const QString& title) = 0;
};

// A save dialog's filter as the Windows platform writes it, pairs of a
// description and its patterns each ended by "|" ("Save files(*.bmp)|*.bmp|"),
// in the form the file dialog service takes: "description (patterns)" joined
// by ";;" ("Save files(*.bmp) (*.bmp)"). Patterns split by ";" are split by a
// blank. A description without patterns is dropped.
QString fileDialogFilter(const QString& windowsFilter);

// The services in force; Qt's modal ones unless a test installed doubles.
// Installing nullptr puts Qt's modal ones back. GUI thread only.
MessageBoxService& messageBoxes();
FileDialogService& fileDialogs();
void installMessageBoxService(std::unique_ptr<MessageBoxService> service);
void installFileDialogService(std::unique_ptr<FileDialogService> service);

// The application's title for message boxes ("Zelvar Master" once the main window runs).
void setApplicationTitle(const QString& title);
QString applicationTitle();

// Shows `text` in a modal box titled with the application's title.
void AfxMessage(QWidget* owner, const QString& text);
