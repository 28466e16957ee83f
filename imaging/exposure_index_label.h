// The exposure index beside the picture: "EI 412  DI +2.2" at the top left
// of the image area, on the usual colour of its deviation band (green within
// +-1, yellow within +-3, red beyond). Hidden while the picture has no
// reading. Assistive tools read the reading, its target and its band as the
// label's name and description. GUI thread only.
#pragma once

#include <QLabel>

#include <optional>

#include "core/exposure_reading.h"

class ExposureIndexLabel : public QLabel {
    Q_OBJECT
public:
    // The label of `area` (the main window's image area), created on first use.
    static ExposureIndexLabel& of(QWidget* area);

    void showReading(const std::optional<ExposureReading>& reading);

private:
    explicit ExposureIndexLabel(QWidget* area);
};
