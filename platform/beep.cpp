#include "platform/beep.h"

#include <QApplication>
#include <QThread>

namespace platform {

void beep()
{
    // QApplication::beep asks the window system; with no window system (the
    // offscreen platform of the tests) it is silently nothing.
    // Only the GUI thread may talk to it.
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) != nullptr && QThread::currentThread() == app->thread())
        QApplication::beep();
}

} // namespace platform
