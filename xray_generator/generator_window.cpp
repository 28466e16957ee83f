#include "xray_generator/generator_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <optional>

#include "xray_generator/generator_channel.h"
#include "xray_generator/window_placement.h"

namespace {

struct FaultText {
    vd::Fault fault;
    const char* item;  // in the list
    const char* state; // in the status line
};
constexpr FaultText kFaults[] = {
    {vd::Fault::None, "None", "none"},
    {vd::Fault::DropMidFrame, "Drop mid-frame", "drop mid-frame"},
    {vd::Fault::FailTransfer, "Failed transfer", "failed transfer"},
    {vd::Fault::Malformed, "Malformed message", "malformed message"},
    {vd::Fault::Stall, "Stall", "stall"},
    {vd::Fault::StallBeforeFrame, "Stall before the frame", "stall before the frame"},
};

// Gap between the main window and this one, in pixels.
constexpr int kPlacementGap = 8;

// Shows a dose rate as the control channel writes it ("3.2", not "3.200000"),
// so the box reads as the status of the detector does.
class DoseRateSpinBox : public QDoubleSpinBox {
public:
    DoseRateSpinBox()
    {
        // The channel's numbers have a point and no group separators.
        setLocale(QLocale::c());
        setDecimals(vd::kDoseRatePlaces);
        setRange(0, vd::kMaxDoseRate);
        setSingleStep(0.1);
        setSuffix(QStringLiteral(" ADU/ms"));
    }
    QString textFromValue(double value) const override
    {
        return QString::fromStdString(vd::formatDoseRate(vd::roundDoseRate(value)));
    }
    // Only what the channel itself would take: digits with an optional point
    // and fraction. Anything else ("7,5", "1e3") may be typed but is refused
    // when the entry ends, and the box goes back to its value; it is never
    // read as another number with the stray characters dropped.
    QValidator::State validate(QString& input, int&) const override
    {
        return number(input) ? QValidator::Acceptable : QValidator::Intermediate;
    }
    double valueFromText(const QString& text) const override
    {
        return number(text).value_or(value());
    }
    void fixup(QString&) const override { } // no separators dropped to make a number

private:
    std::optional<double> number(QString text) const
    {
        text = text.trimmed();
        if (text.endsWith(suffix().trimmed()))
            text.chop(suffix().trimmed().size());
        return vd::parseDoseRate(text.trimmed().toStdString());
    }
};

template <class Widget>
Widget* named(Widget* widget, const QString& accessibleName)
{
    widget->setAccessibleName(accessibleName);
    return widget;
}

} // namespace

GeneratorWindow::GeneratorWindow(std::uint16_t controlPort, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(tr("Virtual X-ray generator"));
    setAccessibleName(windowTitle());
    // Showing it must not take the keyboard from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    buildControls();
    startChannel(controlPort);
    connectControls();
    requestPoll();
    m_pollTimer.start(kPollInterval);
}

GeneratorWindow::~GeneratorWindow()
{
    m_pollTimer.stop();
    m_thread.quit();
    m_thread.wait();
}

void GeneratorWindow::buildControls()
{
    m_scene = named(new QComboBox, tr("Scene"));
    m_scene->addItem(tr("Empty beam"), int(vd::Scene::EmptyBeam));
    m_scene->addItem(tr("Phantom"), int(vd::Scene::Phantom));
    // The tilted edge plate for the MTF, in either orientation.
    m_scene->addItem(tr("Edge along the rows"), int(vd::Scene::Edge));
    m_scene->addItem(tr("Edge down the columns"), int(vd::Scene::EdgeVertical));
    m_doseRate = named(new DoseRateSpinBox, tr("Dose rate in ADU per millisecond"));
    // Sent once the operator has finished typing, not at every digit.
    m_doseRate->setKeyboardTracking(false);
    m_beam = new QGroupBox(tr("Beam"));
    auto* beamForm = new QFormLayout(m_beam);
    beamForm->addRow(tr("&Scene:"), m_scene);
    beamForm->addRow(tr("&Dose rate:"), m_doseRate);
    // Until the detector has told its own values there is nothing to change.
    m_beam->setEnabled(false);

    m_fault = named(new QComboBox, tr("Fault for the next frame"));
    for (const FaultText& text : kFaults)
        m_fault->addItem(QString::fromLatin1(text.item), int(text.fault));
    m_stallMs = named(new QSpinBox, tr("Stall time in milliseconds"));
    m_stallMs->setRange(0, vd::kMaxStallMs);
    m_stallMs->setSingleStep(100);
    m_stallMs->setSuffix(QStringLiteral(" ms"));
    m_stallMs->setSpecialValueText(tr("until the console leaves"));
    m_arm =
        named(new QPushButton(tr("&Arm for next frame")), tr("Arm the fault for the next frame"));
    auto* fault = new QGroupBox(tr("Fault"));
    auto* faultForm = new QFormLayout(fault);
    faultForm->addRow(tr("&Fault:"), m_fault);
    faultForm->addRow(tr("S&tall time:"), m_stallMs);
    faultForm->addRow(m_arm);

    m_status = named(new QLabel, tr("Detector status"));
    m_status->setWordWrap(true);
    m_problem = named(new QLabel, tr("Last problem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    m_drop = named(new QPushButton(tr("D&rop connection")), tr("Drop the console's connection"));
    auto* detector = new QGroupBox(tr("Detector"));
    auto* detectorLayout = new QVBoxLayout(detector);
    detectorLayout->addWidget(m_status);
    detectorLayout->addWidget(m_problem);
    detectorLayout->addWidget(m_drop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_beam);
    layout->addWidget(fault);
    layout->addWidget(detector);
    showFaultControls();
}

void GeneratorWindow::startChannel(std::uint16_t controlPort)
{
    m_thread.setObjectName(QStringLiteral("generator channel"));
    m_channel = new GeneratorChannel(controlPort, int(kChannelTimeout.count()));
    m_channel->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_channel, &QObject::deleteLater);
    connect(m_channel, &GeneratorChannel::stateRead, this, &GeneratorWindow::onStateRead);
    connect(m_channel, &GeneratorChannel::stateUnavailable, this,
            &GeneratorWindow::onStateUnavailable);
    connect(m_channel, &GeneratorChannel::commandFailed, this,
            [this](const QString& what, const QString& reason) {
                m_problem->setText(tr("%1 not set: %2").arg(what, reason));
                m_problem->show();
            });
    // The status line shows a change as soon as the detector has taken it.
    connect(m_channel, &GeneratorChannel::commandDone, this, [this] {
        m_problem->hide();
        requestPoll();
    });
    m_thread.start();
}

template <class Call>
void GeneratorWindow::post(Call call)
{
    QMetaObject::invokeMethod(
        m_channel, [channel = m_channel, call] { call(*channel); }, Qt::QueuedConnection);
}

void GeneratorWindow::connectControls()
{
    connect(m_scene, &QComboBox::currentIndexChanged, this, [this] {
        const auto scene = vd::Scene(m_scene->currentData().toInt());
        post([scene](GeneratorChannel& channel) { channel.setScene(scene); });
    });
    connect(m_doseRate, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        post([value](GeneratorChannel& channel) { channel.setDoseRate(value); });
    });
    connect(m_fault, &QComboBox::currentIndexChanged, this, &GeneratorWindow::showFaultControls);
    connect(m_arm, &QPushButton::clicked, this, [this] {
        const auto fault = vd::Fault(m_fault->currentData().toInt());
        const int stallMs = vd::takesStallTime(fault) ? m_stallMs->value() : 0;
        post([fault, stallMs](GeneratorChannel& channel) { channel.armFault(fault, stallMs); });
    });
    connect(m_drop, &QPushButton::clicked, this,
            [this] { post([](GeneratorChannel& channel) { channel.dropConsole(); }); });
    connect(&m_pollTimer, &QTimer::timeout, this, &GeneratorWindow::requestPoll);
}

void GeneratorWindow::showFaultControls()
{
    m_stallMs->setEnabled(vd::takesStallTime(vd::Fault(m_fault->currentData().toInt())));
}

void GeneratorWindow::requestPoll()
{
    // One at a time: while a call waits out its time-out, polls do not pile up.
    if (m_bPollPending)
        return;
    m_bPollPending = true;
    post([](GeneratorChannel& channel) { channel.poll(); });
}

void GeneratorWindow::onStateRead(const vd::DetectorState& state)
{
    m_bPollPending = false;
    m_lastState = state;
    if (!m_bControlsFilled) {
        m_bControlsFilled = true;
        const QSignalBlocker sceneQuiet(m_scene);
        const QSignalBlocker doseQuiet(m_doseRate);
        m_scene->setCurrentIndex(m_scene->findData(int(state.scene)));
        m_doseRate->setValue(state.doseRate);
        m_beam->setEnabled(true);
    }
    m_status->setText(describe(state));
}

void GeneratorWindow::onStateUnavailable(const QString& reason)
{
    m_bPollPending = false;
    m_lastState.reset();
    m_status->setText(tr("Not connected: %1").arg(reason));
}

QString GeneratorWindow::describe(const vd::DetectorState& state)
{
    QString armed = QStringLiteral("none");
    for (const FaultText& text : kFaults)
        if (text.fault == state.fault)
            armed = QString::fromLatin1(text.state);
    if (vd::takesStallTime(state.fault))
        armed += state.stallMs > 0 ? tr(" for %1 ms").arg(state.stallMs)
                                   : tr(" until the console leaves");
    const QString frames =
        state.framesSent == 1 ? tr("1 frame sent") : tr("%1 frames sent").arg(state.framesSent);
    return tr("%1, %2, armed: %3")
        .arg(state.consoleConnected ? tr("Console connected") : tr("No console connected"), frames,
             armed);
}

void GeneratorWindow::showBeside(QWidget* mainWindow)
{
    m_pMainWindow = mainWindow;
    if (mainWindow->isVisible())
        QTimer::singleShot(0, this, &GeneratorWindow::placeAndShow);
    else
        mainWindow->installEventFilter(this);
}

bool GeneratorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pMainWindow && event->type() == QEvent::Show) {
        m_pMainWindow->removeEventFilter(this);
        // After the show has run its course, when the main window has its place.
        QTimer::singleShot(0, this, &GeneratorWindow::placeAndShow);
    }
    return QWidget::eventFilter(watched, event);
}

void GeneratorWindow::placeAndShow()
{
    if (m_pMainWindow == nullptr)
        return;
    adjustSize();
    const QRect screen = m_pMainWindow->screen()->availableGeometry();
    move(besidePosition(m_pMainWindow->frameGeometry(), frameGeometry().size(), screen,
                        kPlacementGap));
    show();
}

void GeneratorWindow::closeEvent(QCloseEvent* event)
{
    // It has no close box; a window manager's close does not end it either,
    // as nothing would bring it back.
    event->ignore();
}
