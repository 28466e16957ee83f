// The widget that shows the display image over the main window's image area
// (control 1000). It lies over the whole control, takes no mouse input (the
// main window underneath tracks the pointer for the readout) and paints only
// what was last presented, so the picture survives covering and uncovering.
//
// The detector's frame is square, the area is not: the picture keeps the
// frame's aspect, as large as the area's shorter side allows and centred,
// with the window's background beside it, so a round object stays round.
// A caption (for example that the picture is no longer the latest exposure)
// can stand over the top of the picture. GUI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

class ImageArea : public QWidget {
    Q_OBJECT
public:
    // Becomes a child of `area` and covers it.
    explicit ImageArea(QWidget* area);

    // The image area of `area`, created on first use.
    static ImageArea& of(QWidget* area);

    // Where the square picture lies in an area of `size`: side min(w, h),
    // centred (an odd remainder leaves the extra pixel after the picture).
    static QRect pictureRect(QSize size);

    // Composes the 3036 x 3036 square at (36, 36) of the 3072 x 3072 display
    // image (3 bytes a pixel, 9216 bytes a row) off screen, scaled by nearest
    // sampling onto pictureRect(size()), the rest in the background colour,
    // then shows it with one copy.
    void present(const uint8_t* display);

    // The caption over the picture; empty for none. Assistive tools read it
    // as the area's description.
    void setCaption(const QString& caption);
    const QString& caption() const { return m_caption; }

    // The picture last composed, the whole widget's size (for tests and the
    // benchmark).
    const QImage& picture() const { return m_picture; }

    static constexpr int kCropOrigin = 36;
    static constexpr int kCropSide = 3036;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToArea();

    QImage m_picture; // off-screen picture, sized to the widget
    QString m_caption;
};
