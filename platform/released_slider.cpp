#include "platform/released_slider.h"

#include <QMouseEvent>

void ReleasedSlider::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    // The slider ignores presses it has no use for (another button, an empty
    // range); those are not its to report.
    m_bPressed = m_bPressed || event->isAccepted();
}

void ReleasedSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (m_bPressed && event->buttons() == Qt::NoButton) {
        m_bPressed = false;
        emit released();
    }
}
