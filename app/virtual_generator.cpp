#include "app/virtual_generator.h"

#include "app/vela_dlg.h"
#include "app/virtual_detector_child.h"
#include "generator/generator_window.h"

GeneratorWindow* attachVirtualDetector(CVelaDlg& mainWindow, VirtualDetectorChild& child)
{
    QObject::connect(&child, &VirtualDetectorChild::logLine, &mainWindow,
                     [&mainWindow](const QString& text) { mainWindow.eventLog().AddLog(text); });
    auto* window = new GeneratorWindow(std::uint16_t(child.controlPort()), &mainWindow);
    window->showBeside(&mainWindow);
    return window;
}
