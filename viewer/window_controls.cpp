// The window/level controls beside the picture.
#include "viewer/window_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

WindowControls::WindowControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowControls"));
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_centre = new QSpinBox(this);
    m_centre->setObjectName(QStringLiteral("windowCentre"));
    m_centre->setAccessibleName(QStringLiteral("Window centre"));
    // The ranges come from `WindowLevel`, so the boxes cannot hold values outside them;
    // `windowLevel()` still clamps what it returns.
    m_centre->setRange(WindowLevel::kMinCentre, WindowLevel::kMaxCentre);
    m_width = new QSpinBox(this);
    m_width->setObjectName(QStringLiteral("windowWidth"));
    m_width->setAccessibleName(QStringLiteral("Window width"));
    m_width->setRange(WindowLevel::kMinWidth, WindowLevel::kMaxWidth);
    // Typed values count once the operator has finished typing, not at every digit.
    for (QSpinBox* box : {m_centre, m_width}) {
        // The focus goes to the box's own line edit: it answers to the same name.
        if (auto* edit = box->findChild<QLineEdit*>())
            edit->setAccessibleName(box->accessibleName());
        // Without keyboard tracking, a value counts only on Enter, on loss of focus or on an arrow
        // step. Acceleration speeds up held arrows.
        box->setKeyboardTracking(false);
        box->setAccelerated(true);
        // Every change sends the whole window, clamped, rather than the one value that changed.
        connect(box, &QSpinBox::valueChanged, this, [this] { emit windowEdited(windowLevel()); });
    }
    layout->addRow(QStringLiteral("&Centre:"), m_centre);
    layout->addRow(QStringLiteral("&Width:"), m_width);

    m_presets = new QComboBox(this);
    m_presets->setObjectName(QStringLiteral("windowPresets"));
    m_presets->setAccessibleName(QStringLiteral("Window presets"));
    // Item 0 is a caption, so the preset at list index n is item n + 1; `presetPicked` subtracts
    // one.
    m_presets->addItem(QStringLiteral("Presets..."));
    for (const WindowPreset& preset : windowPresets())
        m_presets->addItem(preset.name);
    // `activated` fires on the operator's choice, including choosing the same item again, but not
    // on `setCurrentIndex`.
    connect(m_presets, &QComboBox::activated, this, &WindowControls::presetPicked);
    layout->addRow(QStringLiteral("&Preset:"), m_presets);

    auto* row = new QWidget(this);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_auto = new QPushButton(QStringLiteral("&Auto"), row);
    m_auto->setObjectName(QStringLiteral("windowAuto"));
    m_auto->setAccessibleName(QStringLiteral("Automatic window"));
    m_auto->setToolTip(
        QStringLiteral("Window from the 0.5 % to the 99.5 % point of the histogram"));
    connect(m_auto, &QPushButton::clicked, this, &WindowControls::automaticRequested);
    m_invert = new QCheckBox(QStringLiteral("&Invert"), row);
    m_invert->setObjectName(QStringLiteral("windowInvert"));
    m_invert->setAccessibleName(QStringLiteral("Invert"));
    connect(m_invert, &QCheckBox::toggled, this, [this] { emit windowEdited(windowLevel()); });
    buttons->addWidget(m_auto);
    buttons->addWidget(m_invert);
    buttons->addStretch();
    layout->addRow(row);

    m_automatic = new QCheckBox(QStringLiteral("Auto window for each &new frame"), this);
    m_automatic->setObjectName(QStringLiteral("windowAutoEachFrame"));
    m_automatic->setAccessibleName(QStringLiteral("Automatic window for each new frame"));
    connect(m_automatic, &QCheckBox::toggled, this, &WindowControls::automaticForEachFrameChanged);
    layout->addRow(m_automatic);

    // The defaults are shown with signals blocked, so construction emits nothing.
    showWindowLevel(WindowLevel{});
}

void WindowControls::showWindowLevel(const WindowLevel& window)
{
    // The blockers keep a programmatic display from emitting `windowEdited`, which would come back
    // to the viewer as an operator edit.
    const QSignalBlocker c(m_centre), w(m_width), i(m_invert);
    m_centre->setValue(window.centre);
    m_width->setValue(window.width);
    m_invert->setChecked(window.invert);
}

WindowLevel WindowControls::windowLevel() const
{
    return WindowLevel{m_centre->value(), m_width->value(), m_invert->isChecked()}.clamped();
}

void WindowControls::setAutomaticForEachFrame(bool on)
{
    // The signal is blocked so that restoring the setting does not emit
    // `automaticForEachFrameChanged` and apply the automatic window.
    const QSignalBlocker quiet(m_automatic);
    m_automatic->setChecked(on);
}

bool WindowControls::automaticForEachFrame() const
{
    return m_automatic->isChecked();
}

void WindowControls::presetPicked(int index)
{
    const auto& presets = windowPresets();
    // The caption (index 0) and any index past the list are ignored.
    if (index < 1 || index > int(presets.size()))
        return;
    WindowLevel window = presets[std::size_t(index - 1)].window;
    window.invert = m_invert->isChecked();
    // The boxes are filled quietly, and one `windowEdited` follows, instead of one signal per box.
    showWindowLevel(window);
    // The list goes back to its caption: the preset is a starting point, not a mode.
    {
        // The blocker also keeps the index change from reaching any `currentIndexChanged`
        // listener.
        const QSignalBlocker quiet(m_presets);
        m_presets->setCurrentIndex(0);
    }
    emit windowEdited(window);
}
