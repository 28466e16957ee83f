// A slider that tells when the operator lets go of it: after a mouse press
// that the slider took (on the handle or the groove), the release of the
// button. Keyboard and wheel moves do not tell, as on the original platform,
// where only the end of a mouse capture is reported. GUI thread only.
#pragma once

#include <QSlider>

class ReleasedSlider : public QSlider {
    Q_OBJECT
public:
    using QSlider::QSlider;

signals:
    // After the slider has taken the position the release leaves it at.
    void released();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_bPressed = false;
};
