// The virtual detector child beside the main window (launch option
// --virtual-detector): the child's restart lines go to the event log, and the
// "Virtual X-ray generator" window opens beside the main window.
#pragma once

class CVelaDlg;
class GeneratorWindow;
class VirtualDetectorChild;

// Call once the main window is built, before it is shown. The generator
// window belongs to the main window; the child may outlive it, and its lines
// stop reaching the log when the main window goes. GUI thread.
GeneratorWindow* attachVirtualDetector(CVelaDlg& mainWindow, VirtualDetectorChild& child);
