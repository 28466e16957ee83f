// The image viewer ("Image Viewer"): a resizable window beside the main
// window that shows the console's working frame as it stands after the last
// frame or capture. Fit, zoom about the pointer, 1:1, pan and full screen;
// window/level in frame values (dragged, typed, presets, automatic from the
// histogram, inverted); the pixel under the pointer; the histogram with the
// window marked; the statistics of a region and the profile of a line drawn
// with the mouse; "Save view as PNG". It reads the frame in place and never
// changes it; while it is closed a new frame costs one flag.
//
// Its window/level, zoom, position and tool are kept in
// "C:\DR_DATA\Viewer.ini" (viewer/viewer_settings.h) when it closes and when
// it is destroyed. GUI thread only.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <vector>

#include "viewer/frame_canvas.h"
#include "viewer/viewed_frame.h"
#include "viewer/viewer_settings.h"
#include "viewer/window_level.h"

class HistogramWidget;
class ProfilePlot;
class QAction;
class QLabel;
class QMenu;
class StatisticsPanel;
class WindowControls;

class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    // `provider` gives the frame to show each time the viewer reads it.
    // A parent keeps the viewer a window of its own above it (and lets it
    // take input while the parent runs modally). The settings are read now.
    explicit ViewerWindow(FrameProvider provider, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // The console has drawn the working frame anew (a frame, one band of
    // one, a changed display adjustment). While the viewer is closed this
    // only marks the picture out of date; while it is open the frame is read
    // once the event loop is free, so a burst of bands is read once.
    void frameShown();

    // What export needs: the frame as shown and the window it is shown
    // through (viewer/window_level.h gives its lowest and highest values).
    ViewedFrame frame() const;
    WindowLevel windowLevel() const;
    void setWindowLevel(const WindowLevel& window);

    // The File menu: "Save view as PNG...", then the entries added here, in
    // the order added, then "Close" after a separator.
    QMenu* fileMenu() const { return m_fileMenu; }
    void addExportAction(QAction* action);

    // The view as shown, region and line included, at the screen's resolution.
    QImage viewImage();
    // Writes viewImage() as a PNG file, whole or not at all; false (with a
    // message box naming the file and the reason) when it cannot.
    bool saveViewAsPng(const QString& hostPath);
    // "Save view as PNG...": asks for the file through the file dialog service.
    void onSaveViewAsPng();

    void toggleFullScreen();

    // The parts, for tests.
    FrameCanvas* canvas() const { return m_canvas; }
    HistogramWidget* histogram() const { return m_histogram; }
    StatisticsPanel* statistics() const { return m_statistics; }
    ProfilePlot* profilePlot() const { return m_profile; }
    WindowControls* windowControls() const { return m_controls; }
    // "X 1234  Y 567  Value 8012", empty while the pointer is off the frame.
    QString pointerReadout() const;
    // The histogram of the frame as last read (kernels::kHistogramBins counts).
    const std::vector<uint32_t>& counts() const { return m_counts; }
    // The settings as they stand now (what closing would keep).
    ViewerSettings currentSettings() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildMenus();
    void buildPanels();
    void applySettings(const ViewerSettings& settings);
    void refresh();
    void applyWindow(const WindowLevel& window);
    void applyAutomaticWindow();
    void showPointer(bool inside, QPoint pixel, int value);
    void updateRegionStatistics();
    void updateProfile();
    void updateZoomLabel();
    void setTool(CanvasTool tool);
    void keepSettings();

    FrameCanvas* m_canvas;
    WindowControls* m_controls = nullptr;
    HistogramWidget* m_histogram = nullptr;
    StatisticsPanel* m_statistics = nullptr;
    ProfilePlot* m_profile = nullptr;
    QLabel* m_readout = nullptr;
    QLabel* m_zoom = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_closeSeparator = nullptr;
    QAction* m_fullScreenAction = nullptr;
    QAction* m_invertAction = nullptr;
    QAction* m_automaticAction = nullptr;
    QAction* m_toolActions[3] = {};

    std::vector<uint32_t> m_counts;
    bool m_bStale = true;           // the frame changed since it was last read
    bool m_bRefreshPosted = false;  // a read waits for the event loop
    bool m_bShownSinceKept = false; // settings changed since they were last written
};
