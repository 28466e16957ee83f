// The virtual detector child beside the main window (launch option
// --virtual-detector): the child's restart lines go to the event log, and the
// "Virtual X-ray generator" window opens beside the main window.
#pragma once

#include <cstdint>

#include "quality_window/quality_window.h"

class CVelaDlg;
class GeneratorWindow;
class VirtualDetectorChild;

// The Detector QA window's beam through the control channel on
// 127.0.0.1:controlPort: each step's scene and kerma in the physical model.
QualityWindow::BeamSetter virtualDetectorBeam(std::uint16_t controlPort);

// Call once the main window is built, before it is shown. It also gives the
// Detector QA window the beam of the virtual detector. The generator
// window belongs to the main window; the child may outlive it, and its lines
// stop reaching the log when the main window goes. GUI thread.
GeneratorWindow* attachVirtualDetector(CVelaDlg& mainWindow, VirtualDetectorChild& child);
