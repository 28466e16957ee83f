/*
 * Connects the console to the virtual detector's control channel: a Detector QA beam setter that
 * turns each capture step into a physical-model scene, and the generator window opened beside the
 * main window.
 */
#include "app/virtual_generator.h"

#include "app/vela_dlg.h"
#include "app/virtual_detector_child.h"
#include "xray_generator/generator_window.h"
#include "xray_generator/physical_beam.h"

QualityWindow::BeamSetter virtualDetectorBeam(std::uint16_t controlPort)
{
    // The port is captured by value, so the setter stays usable after this function returns.
    return [controlPort](const quality::CaptureStep& step,
                         std::int32_t exposurePeriodMs) -> platform::Status {
        switch (step.kind) {
        case quality::CaptureKind::Flat:
            return setPhysicalBeam(controlPort, vd::Scene::EmptyBeam, step.kermaUGy,
                                   exposurePeriodMs);
        case quality::CaptureKind::EdgeVertical:
            return setPhysicalBeam(controlPort, vd::Scene::EdgeVertical, step.kermaUGy,
                                   exposurePeriodMs);
        case quality::CaptureKind::EdgeHorizontal:
            // Horizontal edges use vd::Scene::Edge, while vertical edges have their own scene.
            return setPhysicalBeam(controlPort, vd::Scene::Edge, step.kermaUGy, exposurePeriodMs);
        case quality::CaptureKind::Dark:
            break;
        }
        return platform::Status::success(); // a dark frame asks the detector for no exposure
    };
}

GeneratorWindow* attachVirtualDetector(CVelaDlg& mainWindow, VirtualDetectorChild& child)
{
    QObject::connect(&child, &VirtualDetectorChild::logLine, &mainWindow,
                     [&mainWindow](const QString& text) { mainWindow.eventLog().AddLog(text); });
    auto* window = new GeneratorWindow(std::uint16_t(child.controlPort()), &mainWindow);
    window->showBeside(&mainWindow);
    // Restarts reuse the same ports, so the port read once here stays valid for the child's whole
    // life.
    mainWindow.setDetectorQaBeam(virtualDetectorBeam(std::uint16_t(child.controlPort())));
    return window;
}
