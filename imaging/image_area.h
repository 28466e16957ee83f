// The widget that shows the display image over the main window's image area
// (control 1000). It lies over the whole control, takes no mouse input (the
// main window underneath tracks the pointer for the readout) and paints only
// what was last presented, so the picture survives covering and uncovering.
// GUI thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

class ImageArea : public QWidget {
    Q_OBJECT
public:
    // Becomes a child of `area` and covers it.
    explicit ImageArea(QWidget* area);

    // The image area of `area`, created on first use.
    static ImageArea& of(QWidget* area);

    // Composes the 3036 x 3036 square at (36, 36) of the 3072 x 3072 display
    // image (3 bytes a pixel, 9216 bytes a row) off screen, scaled to the
    // widget's size by nearest sampling, then shows it with one copy.
    void present(const uint8_t* display);

    // The picture last composed (for tests and the benchmark).
    const QImage& picture() const { return m_picture; }

    static constexpr int kCropOrigin = 36;
    static constexpr int kCropSide = 3036;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture; // off-screen picture, sized to the widget
};
