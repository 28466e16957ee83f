/*
 * Runs a Detector QA series one step at a time and shows its figures. start() builds the plan from
 * the settings and calls promptStep(); exposeStep() captures at once or first sets the beam on the
 * job thread and goes on in afterBeam(); captureStep() arms the detector and the frame timer;
 * frameShown() keeps the drawn frame, advances m_step and, on a later turn of the event loop,
 * prompts the next step or hands the series to computeFigures() on the job thread. cancel() bumps
 * m_generation, so any result of earlier work that arrives later is dropped.
 */
#include "quality_window/quality_window.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "image_quality/signal_transfer.h"
#include "platform/durable_file.h"
#include "platform/save_folder.h"
#include "platform/services.h"
#include "quality_window/curve_plot.h"
#include "quality_window/quality_report.h"

using namespace quality;

QualityWindow::QualityWindow(QualityCapture& capture, FrameSource frames, EventLog& log,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_capture(capture), m_frames(std::move(frames)), m_log(log)
{
    setWindowTitle(QStringLiteral("Detector QA"));
    setAccessibleName(QStringLiteral("Detector QA"));
    buildControls();
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameTimeoutMs);
    // On time-out the pending capture is cancelled and the step reported as failed; m_step stays
    // where it was, so Expose takes the same step again.
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        m_capture.cancel();
        stepFailed(QStringLiteral("no frame came from the detector"));
    });
    // Idle from the start: Cancel, Expose and both saves stay disabled until a series or figures
    // exist.
    setBusy(false);
}

QualityWindow::~QualityWindow()
{
    m_capture.cancel();
}

void QualityWindow::buildControls()
{
    auto* series = new QGroupBox(QStringLiteral("Series"), this);
    auto* form = new QFormLayout(series);
    m_doseSeries = new QLineEdit(QStringLiteral("1, 2, 4, 8"), series);
    m_doseSeries->setAccessibleName(QStringLiteral("Dose series in microgray"));
    m_doseSeries->setToolTip(QStringLiteral("The kerma of each flat frame of the STP"));
    form->addRow(QStringLiteral("Dose series (\u00b5Gy):"), m_doseSeries);
    m_noiseKerma = new QDoubleSpinBox(series);
    m_noiseKerma->setRange(0.1, kMaxPlanKermaUGy);
    m_noiseKerma->setDecimals(2);
    m_noiseKerma->setValue(2.5);
    m_noiseKerma->setAccessibleName(QStringLiteral("Noise and edge kerma in microgray"));
    form->addRow(QStringLiteral("NNPS and edge kerma (\u00b5Gy):"), m_noiseKerma);
    m_flatFrames = new QSpinBox(series);
    m_flatFrames->setRange(1, kMaxPlanFrames);
    m_flatFrames->setValue(4);
    m_flatFrames->setAccessibleName(QStringLiteral("Flat frames for the NNPS"));
    form->addRow(QStringLiteral("Flat frames for the NNPS:"), m_flatFrames);
    m_edgeFrames = new QSpinBox(series);
    m_edgeFrames->setRange(1, kMaxPlanFrames);
    m_edgeFrames->setValue(2);
    m_edgeFrames->setAccessibleName(QStringLiteral("Edge frames per orientation"));
    form->addRow(QStringLiteral("Edge frames per orientation:"), m_edgeFrames);

    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_expose = new QPushButton(QStringLiteral("Expose"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_start->setToolTip(QStringLiteral("Take the series from its first step"));
    m_expose->setToolTip(QStringLiteral("Take this step's frame once the generator is set"));
    connect(m_start, &QPushButton::clicked, this, &QualityWindow::start);
    connect(m_expose, &QPushButton::clicked, this, &QualityWindow::exposeStep);
    connect(m_cancel, &QPushButton::clicked, this, &QualityWindow::cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_expose);
    buttons->addWidget(m_cancel);
    buttons->addStretch();

    m_stepLine = new QLabel(QStringLiteral("Press Start to take a series."), this);
    m_stepLine->setWordWrap(true);
    m_stepLine->setAccessibleName(QStringLiteral("Step"));
    m_progress = new QProgressBar(this);
    m_progress->setAccessibleName(QStringLiteral("Frames taken"));
    m_progress->setValue(0);

    m_figure = new QComboBox(this);
    for (Figure figure : kFigures)
        m_figure->addItem(figureName(figure), int(figure));
    // Index 1 is MTF in kFigures order, so the MTF plot is the one shown first.
    m_figure->setCurrentIndex(1);
    m_figure->setAccessibleName(QStringLiteral("Curve shown"));
    m_figure->view()->setAccessibleName(QStringLiteral("Curves")); // its drop-down list
    connect(m_figure, &QComboBox::currentIndexChanged, this, [this] { showPlot(); });
    m_plot = new CurvePlot(this);
    m_plot->setAccessibleName(QStringLiteral("Curve"));
    m_summary = new QPlainTextEdit(this);
    m_summary->setReadOnly(true);
    m_summary->setAccessibleName(QStringLiteral("Results"));
    m_summary->setMaximumHeight(150);

    m_saveCsv = new QPushButton(QStringLiteral("Save CSV..."), this);
    m_savePdf = new QPushButton(QStringLiteral("Save PDF report..."), this);
    connect(m_saveCsv, &QPushButton::clicked, this, &QualityWindow::onSaveCsv);
    connect(m_savePdf, &QPushButton::clicked, this, &QualityWindow::onSavePdf);
    auto* saves = new QHBoxLayout;
    auto* curveLabel = new QLabel(QStringLiteral("Curve:"), this);
    curveLabel->setBuddy(m_figure);
    saves->addWidget(curveLabel);
    saves->addWidget(m_figure);
    saves->addStretch();
    saves->addWidget(m_saveCsv);
    saves->addWidget(m_savePdf);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(series);
    layout->addLayout(buttons);
    layout->addWidget(m_stepLine);
    layout->addWidget(m_progress);
    layout->addLayout(saves);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_summary);
    resize(600, 720);
}

// parseKermaList gives nothing for text it rejects; the warning then states what the series needs
// and no settings are returned.
std::optional<PlanSettings> QualityWindow::readSettings()
{
    const std::optional<std::vector<double>> series =
        parseKermaList(m_doseSeries->text().toStdString());
    if (!series) {
        messageBoxes().show(this, applicationTitle(),
                            QStringLiteral("The dose series needs two or more different kerma "
                                           "values above 0 and up to %1 \u00b5Gy, such as "
                                           "\"1, 2, 4, 8\".")
                                .arg(kMaxPlanKermaUGy),
                            MessageIcon::Warning);
        return std::nullopt;
    }
    PlanSettings settings;
    settings.stpKermaUGy = *series;
    settings.noiseKermaUGy = m_noiseKerma->value();
    settings.flatFrames = m_flatFrames->value();
    settings.edgeFrames = m_edgeFrames->value();
    return settings;
}

void QualityWindow::start()
{
    const std::optional<PlanSettings> settings = readSettings();
    if (!settings)
        return;
    // Drops any series or computation under way, and bumps the generation, before the new plan is
    // set; a rejected dose series returns above and leaves the old state untouched.
    cancel();
    m_plan = capturePlan(*settings);
    m_step = 0;
    m_series = CapturedSeries{};
    m_series.noiseKermaUGy = settings->noiseKermaUGy;
    // Clearing the figures here empties the summary and the plot while the new series is taken.
    m_figures.reset();
    showFigures();
    m_progress->setRange(0, int(m_plan.size()));
    m_progress->setValue(0);
    m_log.AddLog(QStringLiteral("Detector QA: series of %1 frames started").arg(m_plan.size()));
    setBusy(true);
    promptStep();
}

void QualityWindow::promptStep()
{
    const CaptureStep& step = m_plan[m_step];
    const QString where = QStringLiteral("Step %1 of %2: %3")
                              .arg(m_step + 1)
                              .arg(m_plan.size())
                              .arg(QString::fromStdString(stepInstruction(step)));
    // With a beam setter the step goes straight on to exposeStep(), so the series runs without the
    // operator; without one, the text asks for the generator (not for dark frames) and Expose
    // waits for a press.
    if (m_beamSetter) {
        m_stepLine->setText(where);
        exposeStep();
    } else {
        m_stepLine->setText(where
                            + (step.kind == CaptureKind::Dark
                                   ? QStringLiteral(". Press Expose.")
                                   : QStringLiteral(". Set the generator, then press Expose.")));
        m_expose->setEnabled(true);
    }
}

void QualityWindow::exposeStep()
{
    // A press with no series under way, or while a frame is still awaited, does nothing, so a
    // double press cannot expose twice.
    if (!running() || m_capture.waiting())
        return;
    m_expose->setEnabled(false);
    // The step, the setter and the exposure period are copied here on the GUI thread, because the
    // worker lambda outlives this call.
    const CaptureStep step = m_plan[m_step];
    // Dark frames need no beam, and without a setter the operator has set the generator already.
    if (!m_beamSetter || step.kind == CaptureKind::Dark) {
        captureStep();
        return;
    }
    const unsigned generation = m_generation;
    BeamSetter setter = m_beamSetter;
    const std::int32_t period = m_capture.exposurePeriodMs();
    m_job.run<platform::Status>(
        [setter, step, period] { return setter(step, period); },
        [this, generation](platform::Status beam) { afterBeam(generation, beam); });
}

void QualityWindow::afterBeam(unsigned generation, const platform::Status& beam)
{
    // A cancel or a new start since the beam job began changes m_generation or ends the series,
    // and then the beam result is ignored.
    if (generation != m_generation || !running())
        return; // cancelled meanwhile
    if (!beam.ok()) {
        stepFailed(QStringLiteral("the beam could not be set: %1")
                       .arg(QString::fromStdString(beam.message())));
        return;
    }
    captureStep();
}

void QualityWindow::captureStep()
{
    // The flag passed is true for dark steps; a false return means no detector, otherwise the
    // timer bounds the wait to kFrameTimeoutMs, two minutes.
    if (!m_capture.expose(m_plan[m_step].kind == CaptureKind::Dark)) {
        stepFailed(QStringLiteral("no detector connected"));
        return;
    }
    m_frameTimer.start();
}

// Leaves m_step as it is and re-enables Expose, so the same step can be retried; with a beam
// setter, exposeStep() then sets the beam again.
void QualityWindow::stepFailed(const QString& why)
{
    m_frameTimer.stop();
    m_stepLine->setText(QStringLiteral("Step %1 of %2 not taken: %3. Press Expose to try again.")
                            .arg(m_step + 1)
                            .arg(m_plan.size())
                            .arg(why));
    m_log.AddLog(QStringLiteral("Detector QA: step %1 not taken: %2").arg(m_step + 1).arg(why));
    m_expose->setEnabled(true);
}

void QualityWindow::frameShown()
{
    // Frames drawn while no series runs or no capture is pending are not taken.
    if (!running() || !m_capture.waiting())
        return;
    const QualityFrame frame = m_frames();
    // The pipeline may have no frame yet; the step keeps waiting and its timer keeps running.
    if (frame.record == nullptr || frame.pixels == nullptr)
        return;
    CapturedFrame captured{m_plan[m_step], {}};
    // Multiplied in std::size_t, so width times height cannot overflow int.
    const std::size_t pixels = std::size_t(frame.width) * std::size_t(frame.height);
    // takeFrame() decides whether this drawn frame is the step's frame; when it declines, the step
    // and its timer keep going.
    if (!m_capture.takeFrame(*frame.record, frame.pixels, pixels, captured.pixels))
        return;
    m_frameTimer.stop();
    // The series size is that of the latest frame taken; computeFigures() reads the bad pixel map
    // at that size.
    m_series.width = frame.width;
    m_series.height = frame.height;
    m_series.frames.push_back(std::move(captured));
    ++m_step;
    m_progress->setValue(int(m_step));
    // Once the pipeline's handler is done: the detector's receive thread
    // waits for it, and the next step programs the detector again.
    QTimer::singleShot(0, this, [this, generation = m_generation] {
        // A cancel between the frame and this deferred call bumps m_generation, and the call then
        // does nothing; after the last step running() is false and the figures are computed
        // instead.
        if (generation != m_generation)
            return;
        if (running())
            promptStep();
        else
            computeFigures();
    });
}

void QualityWindow::computeFigures()
{
    m_stepLine->setText(QStringLiteral("All frames taken; computing the figures..."));
    std::string why;
    // The map is read on the GUI thread at the series' pixel count, before the series moves to the
    // worker.
    m_series.badPixelMap =
        readBadPixelMap(std::size_t(m_series.width) * std::size_t(m_series.height), why);
    // m_bComputing makes computing() true and lets cancel() report the stop; the controls stay
    // busy from start() until the result comes.
    m_bComputing = true;
    const unsigned generation = m_generation;
    // The series is moved into the worker's lambda, so the job owns the frames while it computes.
    m_job.run<QualityFigures>(
        [series = std::move(m_series)] { return quality::computeFigures(series); },
        [this, generation](QualityFigures figures) {
            // A result from a cancelled or restarted series is dropped; cancel() has already
            // cleared m_bComputing and the controls.
            if (generation != m_generation)
                return;
            m_bComputing = false;
            m_figures = std::move(figures);
            setBusy(false);
            showFigures();
            m_stepLine->setText(QStringLiteral("Series done."));
            m_log.AddLog(QStringLiteral("Detector QA: figures computed"));
        });
    // m_series was moved from; resetting it leaves an empty series in the window.
    m_series = CapturedSeries{};
}

void QualityWindow::cancel()
{
    // Read before anything is cleared, so the cancel message and log line appear only when a
    // series or computation was under way, not on the cancel inside start() when idle.
    const bool wasBusy = running() || m_bComputing;
    // The bump invalidates any pending beam result, deferred frame call and computation result,
    // which all carry the old generation.
    ++m_generation;
    m_frameTimer.stop();
    m_capture.cancel();
    // An empty plan with m_step 0 makes running() false.
    m_plan.clear();
    m_step = 0;
    m_series = CapturedSeries{};
    m_bComputing = false;
    setBusy(false);
    if (wasBusy) {
        m_stepLine->setText(QStringLiteral("Series cancelled. Press Start to take a series."));
        m_log.AddLog(QStringLiteral("Detector QA: series cancelled"));
    }
}

// Settings and Start are off while busy and Cancel only then; going idle disables Expose, which
// promptStep() and stepFailed() enable and exposeStep() disables; the saves need both idle and
// figures.
void QualityWindow::setBusy(bool busy)
{
    for (QWidget* setting : std::initializer_list<QWidget*>{m_doseSeries, m_noiseKerma,
                                                            m_flatFrames, m_edgeFrames, m_start})
        setting->setEnabled(!busy);
    m_cancel->setEnabled(busy);
    if (!busy)
        m_expose->setEnabled(false);
    m_saveCsv->setEnabled(!busy && m_figures.has_value());
    m_savePdf->setEnabled(!busy && m_figures.has_value());
}

void QualityWindow::showFigures()
{
    m_summary->setPlainText(m_figures ? summaryLines(*m_figures).join('\n') : QString());
    showPlot();
}

void QualityWindow::showPlot()
{
    // The item data is int(figure), stored when the box was filled.
    const Figure figure = Figure(m_figure->currentData().toInt());
    m_plot->setContent(m_figures ? plotOf(*m_figures, figure) : PlotContent{});
    m_plot->setAccessibleDescription(m_figures ? plotOf(*m_figures, figure).title : QString());
}

// Writes through writeFileDurably; on failure it shows a warning naming `what` and returns false
// without remembering the folder; on success it remembers the folder for the next proposed name
// and logs the console form of the path.
bool QualityWindow::saveBytes(const QString& hostPath, const QByteArray& bytes, const QString& what)
{
    const platform::Status written = files::writeFileDurably(
        hostPath.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!written.ok()) {
        messageBoxes().show(this, applicationTitle(),
                            QStringLiteral("The %1 was not saved: %2")
                                .arg(what, QString::fromStdString(written.message())),
                            MessageIcon::Warning);
        return false;
    }
    save_folder::remember(hostPath.toStdString());
    m_log.AddLog(
        QStringLiteral("Saved: %1")
            .arg(QString::fromStdString(save_folder::consolePathText(hostPath.toStdString()))));
    return true;
}

bool QualityWindow::writeCsv(const QString& hostPath)
{
    if (!m_figures)
        return false;
    if (!saveBytes(hostPath, QByteArray::fromStdString(figuresCsv(*m_figures)),
                   QStringLiteral("CSV file")))
        return false;
    // The figures CSV is written first, and a failure there returns before the STP file; without
    // an STP only the one file is written.
    if (!m_figures->stp)
        return true;
    // The STP beside it, in the form "vela-frame qa" and the EI calibration read.
    QString stpPath = hostPath;
    // A ".csv" suffix in any case is replaced: "run.CSV" gives "run_stp.csv", and "run" gives
    // "run_stp.csv" too.
    if (stpPath.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        stpPath.chop(4);
    stpPath += QStringLiteral("_stp.csv");
    return saveBytes(stpPath,
                     QByteArray::fromStdString(image_quality::signalTransferCsv(*m_figures->stp)),
                     QStringLiteral("STP file"));
}

bool QualityWindow::writePdf(const QString& hostPath)
{
    if (!m_figures)
        return false;
    // The time printed is the local time of saving, not of the capture.
    const QString takenAt =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return saveBytes(hostPath, reportPdf(*m_figures, takenAt), QStringLiteral("PDF report"));
}

std::optional<QString> QualityWindow::askSavePath(const QString& title,
                                                  const std::string& extension)
{
    // A time-stamped name in the folder last saved to, as every save dialog proposes.
    const QString proposed = QString::fromStdString(
        save_folder::proposal("DetectorQA_" + save_folder::timeStamp() + "." + extension).string());
    const QString type = QString::fromStdString(extension);
    // For "csv" the filter reads "CSV file (*.csv)".
    return fileDialogs().saveFile(this, title, proposed,
                                  QStringLiteral("%1 file (*.%2)").arg(type.toUpper(), type));
}

void QualityWindow::onSaveCsv()
{
    // The write result is not used here; saveBytes() has already shown any failure.
    if (const std::optional<QString> chosen = askSavePath(QStringLiteral("Save CSV"), "csv"))
        writeCsv(*chosen);
}

void QualityWindow::onSavePdf()
{
    if (const std::optional<QString> chosen = askSavePath(QStringLiteral("Save PDF report"), "pdf"))
        writePdf(*chosen);
}
