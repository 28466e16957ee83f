// The profile of the line drawn over the frame: its values against the
// distance along it, between the lowest and highest value on it. GUI thread only.
#pragma once

#include <QWidget>

#include "viewer/line_profile.h"

class ProfilePlot : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePlot(QWidget* parent = nullptr);

    void setProfile(const LineProfile& profile);
    const LineProfile& profile() const { return m_profile; }

    QSize sizeHint() const override { return QSize(280, 120); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LineProfile m_profile;
    int m_lowest = 0;
    int m_highest = 0;
};
