/*
 * Test doubles that record each call and answer from queues the test fills. ScopedScriptedServices
 * installs them into the service registry, which owns them, and keeps raw pointers so the test can
 * script and inspect them.
 */
#include "platform/scripted_services.h"

void ScriptedMessageBoxService::show(QWidget*, const QString& title, const QString& text,
                                     MessageIcon icon)
{
    // Recorded before onShow runs, so the callback finds this box last in shown().
    m_shown.push_back({title, text, icon});
    if (onShow)
        onShow(m_shown.back());
}

QStringList ScriptedMessageBoxService::texts() const
{
    QStringList all;
    for (const Shown& box : m_shown)
        all << box.text;
    return all;
}

std::optional<QString> ScriptedFileDialogService::saveFile(QWidget*, const QString& title,
                                                           const QString& proposedPath,
                                                           const QString& filter)
{
    m_saveRequests.push_back({title, proposedPath, filter});
    // An empty queue answers as a cancel; the request is recorded all the same.
    if (m_saveAnswers.empty())
        return std::nullopt;
    std::optional<QString> answer = m_saveAnswers.front();
    m_saveAnswers.pop_front();
    return answer;
}

std::optional<QString> ScriptedFileDialogService::pickFolder(QWidget*, const QString& title)
{
    m_folderRequests.push_back(title);
    if (m_folderAnswers.empty())
        return std::nullopt;
    std::optional<QString> answer = m_folderAnswers.front();
    m_folderAnswers.pop_front();
    return answer;
}

ScopedScriptedServices::ScopedScriptedServices()
{
    auto boxes = std::make_unique<ScriptedMessageBoxService>();
    auto files = std::make_unique<ScriptedFileDialogService>();
    // The pointers are taken before ownership moves into the registry.
    m_pBoxes = boxes.get();
    m_pFiles = files.get();
    installMessageBoxService(std::move(boxes));
    installFileDialogService(std::move(files));
}

ScopedScriptedServices::~ScopedScriptedServices()
{
    // Installing nullptr puts the Qt services back and destroys the doubles, so references from
    // boxes() and files() must not outlive this object.
    installMessageBoxService(nullptr);
    installFileDialogService(nullptr);
}
