// Test doubles of the message box and file dialog services. They show
// nothing: they record what the console asked for and answer as the test
// scripted. Install them with ScopedScriptedServices (or the install*
// functions of services.h); every call runs on the GUI thread.
//
//   ScopedScriptedServices services;            // installs both doubles
//   services.files().queueSaveAnswer("/tmp/out.raw");
//   ... drive the page ...
//   EXPECT_EQ(services.boxes().texts(), QStringList{"Load Value Completed."});
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/services.h"

class ScriptedMessageBoxService : public MessageBoxService {
public:
    struct Shown {
        QString title;
        QString text;
        MessageIcon icon = MessageIcon::None;
    };

    void show(QWidget* owner, const QString& title, const QString& text, MessageIcon icon) override;

    const std::vector<Shown>& shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }
    // Runs while a box is "open", e.g. to check state at that moment.
    std::function<void(const Shown&)> onShow;

private:
    std::vector<Shown> m_shown;
};

class ScriptedFileDialogService : public FileDialogService {
public:
    struct SaveRequest {
        QString title;
        QString proposedPath;
        QString filter;
    };

    std::optional<QString> saveFile(QWidget* owner, const QString& title,
                                    const QString& proposedPath, const QString& filter) override;
    std::optional<QString> pickFolder(QWidget* owner, const QString& title) override;

    // Answers in order; when the queue is empty the operator cancels.
    void queueSaveAnswer(std::optional<QString> answer)
    {
        m_saveAnswers.push_back(std::move(answer));
    }
    void queueFolderAnswer(std::optional<QString> answer)
    {
        m_folderAnswers.push_back(std::move(answer));
    }

    const std::vector<SaveRequest>& saveRequests() const { return m_saveRequests; }
    const std::vector<QString>& folderRequests() const { return m_folderRequests; }

private:
    std::deque<std::optional<QString>> m_saveAnswers;
    std::deque<std::optional<QString>> m_folderAnswers;
    std::vector<SaveRequest> m_saveRequests;
    std::vector<QString> m_folderRequests;
};

// Installs both doubles for its lifetime and puts Qt's services back after.
class ScopedScriptedServices {
public:
    ScopedScriptedServices();
    ~ScopedScriptedServices();
    ScopedScriptedServices(const ScopedScriptedServices&) = delete;
    ScopedScriptedServices& operator=(const ScopedScriptedServices&) = delete;

    ScriptedMessageBoxService& boxes() { return *m_pBoxes; }
    ScriptedFileDialogService& files() { return *m_pFiles; }

private:
    ScriptedMessageBoxService* m_pBoxes; // owned by the service registry
    ScriptedFileDialogService* m_pFiles; // owned by the service registry
};
