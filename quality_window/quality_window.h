// "Detector QA": the window in which a detector engineer measures the
// panel's image quality. It guides the captures of a series (capture_plan.h:
// the dose series of flat frames for the STP, flats at the noise kerma for
// the NNPS, two dark frames for the lag, the tilted edge in both orientations
// for the MTF) through the console's detector link, computes STP, NNPS, MTF
// and DQE with the image-quality library, draws each curve up to the Nyquist
// frequency, and saves the figures as CSV and a one-page PDF report, with the
// defect statistics of the bad pixel map and the lag.
//
// On a real panel the operator sets the generator as each step says and
// presses "Expose". With a beam setter (the virtual detector's control
// channel) the window sets each step's beam itself and runs the whole series
// after "Start". Beam settings and the figures run on a thread of their own
// (background_job.h); frames are taken on the GUI thread as the pipeline
// draws them. A window of its own, owned by the main window, which shows it
// to the roles allowed to measure image quality. GUI thread only.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/event_log.h"
#include "core/working_frame.h"
#include "platform/status.h"
#include "quality_window/background_job.h"
#include "quality_window/capture_plan.h"
#include "quality_window/quality_capture.h"
#include "quality_window/quality_figures.h"
#include "quality_window/quality_plots.h"

class CurvePlot;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The working frame as the pipeline last drew it.
struct QualityFrame {
    const WorkingFrameRecord* record = nullptr;
    const std::uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

class QualityWindow : public QWidget {
    Q_OBJECT
public:
    // Sets the beam of one step for an exposure period (EXPPER, ms) of the
    // registers the capture sends; runs on the window's worker thread and
    // may block for a time-out. A failure's message says why the beam is not set.
    using BeamSetter = std::function<platform::Status(const quality::CaptureStep&, std::int32_t)>;
    using FrameSource = std::function<QualityFrame()>;

    // The longest a step waits for its frame before it may be taken again.
    static constexpr int kFrameTimeoutMs = 120'000;

    // `frames` reads the working frame; everything given must outlive the window.
    QualityWindow(quality::QualityCapture& capture, FrameSource frames, EventLog& log,
                  QWidget* parent = nullptr);
    ~QualityWindow() override;

    // With a setter, each step's beam is set from here and the series runs by
    // itself; without (a real generator), the operator confirms each step.
    void setBeamSetter(BeamSetter setter) { m_beamSetter = std::move(setter); }

    // The pipeline drew the working frame: the step's frame, if it is one.
    void frameShown();

    // "Start": the series from its first step, with the settings shown.
    void start();
    // "Expose": the current step's capture.
    void exposeStep();
    // "Cancel": ends the series; its frames are dropped.
    void cancel();
    // "Save CSV..." and "Save PDF report...": through the file dialog; the
    // write*() versions write to a host path and log "Saved: <path>".
    void onSaveCsv();
    void onSavePdf();
    bool writeCsv(const QString& hostPath);
    bool writePdf(const QString& hostPath);

    // Where the series stands.
    bool running() const { return m_step < m_plan.size(); }
    bool computing() const { return m_bComputing; }
    const std::optional<quality::QualityFigures>& figures() const { return m_figures; }

    // The controls, for tests.
    QLineEdit* doseSeriesEdit() const { return m_doseSeries; }
    QDoubleSpinBox* noiseKermaBox() const { return m_noiseKerma; }
    QSpinBox* flatFramesBox() const { return m_flatFrames; }
    QSpinBox* edgeFramesBox() const { return m_edgeFrames; }
    QPushButton* startButton() const { return m_start; }
    QPushButton* exposeButton() const { return m_expose; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* stepLine() const { return m_stepLine; }
    QComboBox* figureBox() const { return m_figure; }
    CurvePlot* plot() const { return m_plot; }
    QPlainTextEdit* summary() const { return m_summary; }
    QPushButton* saveCsvButton() const { return m_saveCsv; }
    QPushButton* savePdfButton() const { return m_savePdf; }

private:
    void buildControls();
    std::optional<quality::PlanSettings> readSettings();
    void promptStep();
    void afterBeam(unsigned generation, const platform::Status& beam);
    void captureStep();
    void stepFailed(const QString& why);
    void computeFigures();
    void showFigures();
    void showPlot();
    void setBusy(bool running);
    bool saveBytes(const QString& hostPath, const QByteArray& bytes, const QString& what);
    // The save dialog for a file of that extension ("csv"); nothing on cancel.
    std::optional<QString> askSavePath(const QString& title, const std::string& extension);

    quality::QualityCapture& m_capture;
    FrameSource m_frames;
    EventLog& m_log;
    BeamSetter m_beamSetter;

    std::vector<quality::CaptureStep> m_plan;
    std::size_t m_step = 0; // the step under way; m_plan.size() when none is
    quality::CapturedSeries m_series;
    std::optional<quality::QualityFigures> m_figures;
    unsigned m_generation = 0; // a series' results from an older one are dropped
    bool m_bComputing = false;
    QTimer m_frameTimer;

    QLineEdit* m_doseSeries = nullptr;
    QDoubleSpinBox* m_noiseKerma = nullptr;
    QSpinBox* m_flatFrames = nullptr;
    QSpinBox* m_edgeFrames = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_expose = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_stepLine = nullptr;
    QProgressBar* m_progress = nullptr;
    QComboBox* m_figure = nullptr;
    CurvePlot* m_plot = nullptr;
    QPlainTextEdit* m_summary = nullptr;
    QPushButton* m_saveCsv = nullptr;
    QPushButton* m_savePdf = nullptr;

    // Declared last, so it goes first: it waits for the thread before anything
    // the thread reads (the series) goes.
    BackgroundJob m_job{this};
};
