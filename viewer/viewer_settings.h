// What the viewer keeps for its next start, in "C:\DR_DATA\Viewer.ini"
// (section [Viewer]) through the profile layer: the window/level, whether
// every frame gets the automatic window, the zoom and the frame point at the
// centre of the view (or that the frame is fitted), the tool, and where the
// viewer's window was. Values out of range are brought into range on
// reading; a missing or unreadable file gives the defaults.
#pragma once

#include <QPointF>
#include <QRect>

#include <string>

#include "viewer/frame_canvas.h"
#include "viewer/window_level.h"

struct ViewerSettings {
    WindowLevel window;
    bool automaticForEachFrame = true;
    bool fitted = true;
    double scale = 1.0;         // kept as a whole percentage
    QPointF centre{1536, 1536}; // kept in whole frame pixels
    CanvasTool tool = CanvasTool::Pan;
    QRect geometry; // empty: the window system places the viewer

    static const std::string kPath;    // "C:\DR_DATA\Viewer.ini"
    static const std::string kSection; // "Viewer"

    static ViewerSettings load(const std::string& path = kPath);
    // False when the file could not be written (the reason is on stderr).
    bool save(const std::string& path = kPath) const;
};
