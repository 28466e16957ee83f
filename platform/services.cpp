/*
 * Holds the message box and file dialog services in function-local static slots that start out
 * with Qt's modal implementations. messageBoxes() and fileDialogs() hand out whatever the slots
 * hold, and the install functions replace it, putting the Qt ones back on nullptr. Also keeps the
 * title AfxMessage uses and converts pipe-separated filter strings into Qt's filter form.
 */
#include "platform/services.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class QtMessageBoxService : public MessageBoxService {
public:
    void show(QWidget* owner, const QString& title, const QString& text, MessageIcon icon) override
    {
        QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
        switch (icon) {
        case MessageIcon::None:
            qtIcon = QMessageBox::NoIcon;
            break;
        case MessageIcon::Information:
            qtIcon = QMessageBox::Information;
            break;
        case MessageIcon::Warning:
            qtIcon = QMessageBox::Warning;
            break;
        case MessageIcon::Error:
            qtIcon = QMessageBox::Critical;
            break;
        }
        // exec runs a local event loop until the operator presses OK, which gives show() its
        // blocking, modal behaviour.
        QMessageBox box(qtIcon, title, text, QMessageBox::Ok, owner);
        box.exec();
    }
};

class QtFileDialogService : public FileDialogService {
public:
    std::optional<QString> saveFile(QWidget* owner, const QString& title,
                                    const QString& proposedPath, const QString& filter) override
    {
        QString chosen = QFileDialog::getSaveFileName(owner, title, proposedPath, filter);
        // Qt returns an empty string on cancel; it becomes nothing, so callers only test the
        // optional.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }

    std::optional<QString> pickFolder(QWidget* owner, const QString& title) override
    {
        QString chosen = QFileDialog::getExistingDirectory(owner, title);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }
};

// The Qt service is created on first use of the slot, not at program start.
std::unique_ptr<MessageBoxService>& messageBoxSlot()
{
    static std::unique_ptr<MessageBoxService> service = std::make_unique<QtMessageBoxService>();
    return service;
}

std::unique_ptr<FileDialogService>& fileDialogSlot()
{
    static std::unique_ptr<FileDialogService> service = std::make_unique<QtFileDialogService>();
    return service;
}

// Before the main window names the application, boxes carry the program's name.
QString& titleSlot()
{
    static QString title = QStringLiteral("Vela");
    return title;
}

} // namespace

MessageBoxService& messageBoxes()
{
    return *messageBoxSlot();
}
FileDialogService& fileDialogs()
{
    return *fileDialogSlot();
}

void installMessageBoxService(std::unique_ptr<MessageBoxService> service)
{
    // Assigning to the slot destroys the service held before, including one a test installed.
    messageBoxSlot() = service ? std::move(service) : std::make_unique<QtMessageBoxService>();
}

void installFileDialogService(std::unique_ptr<FileDialogService> service)
{
    fileDialogSlot() = service ? std::move(service) : std::make_unique<QtFileDialogService>();
}

void setApplicationTitle(const QString& title)
{
    titleSlot() = title;
}
QString applicationTitle()
{
    return titleSlot();
}

void AfxMessage(QWidget* owner, const QString& text)
{
    messageBoxes().show(owner, applicationTitle(), text, MessageIcon::None);
}

QString fileDialogFilter(const QString& windowsFilter)
{
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps over description and pattern pairs; an element left without a partner, such as the
    // empty one after the last "|", fails the check i + 1 < size.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1].trimmed();
        if (patterns.isEmpty())
            continue;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "Text|*.txt;*.log|" splits into "Text", "*.txt;*.log" and "", and gives "Text (*.txt
        // *.log)".
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}
