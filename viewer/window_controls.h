// The window/level controls beside the picture: centre and width typed in
// frame values, a preset list, "Auto" (from the histogram), "Invert" and
// whether every new frame gets the automatic window. Each control has an
// accessible name. GUI thread only.
#pragma once

#include <QWidget>

#include "viewer/window_level.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

class WindowControls : public QWidget {
    Q_OBJECT
public:
    explicit WindowControls(QWidget* parent = nullptr);

    // Shows `window` without announcing it as the operator's choice.
    void showWindowLevel(const WindowLevel& window);
    WindowLevel windowLevel() const;

    void setAutomaticForEachFrame(bool on);
    bool automaticForEachFrame() const;

    QSpinBox* centreBox() const { return m_centre; }
    QSpinBox* widthBox() const { return m_width; }
    QComboBox* presetList() const { return m_presets; }
    QPushButton* autoButton() const { return m_auto; }
    QCheckBox* invertBox() const { return m_invert; }
    QCheckBox* automaticBox() const { return m_automatic; }

signals:
    void windowEdited(const WindowLevel& window); // typed, picked or inverted
    void automaticRequested();
    void automaticForEachFrameChanged(bool on);

private:
    void presetPicked(int index);

    QSpinBox* m_centre;
    QSpinBox* m_width;
    QComboBox* m_presets;
    QPushButton* m_auto;
    QCheckBox* m_invert;
    QCheckBox* m_automatic;
};
