// The exposure index label over the image area.
#include "imaging/exposure_index_label.h"

#include <cmath>

#include "image_quality/deviation_index.h"
#include "imaging/exposure_index_meter.h"

namespace {

// Used twice: as the label's inner padding and as its offset from the area's top-left corner, so
// the text sits 8 pixels in from each edge.
constexpr int kMargin = 4; // pixels from the area's corner

struct BandLook {
    const char* style;
    const char* words;
};

// Outside breaks out of the switch to the red look below, as does any band value the switch does
// not name, so every band gets a look.
BandLook lookOf(image_quality::DeviationBand band)
{
    switch (band) {
    case image_quality::DeviationBand::Within:
        return {"background:#2e7d32; color:white;", "within target"};
    case image_quality::DeviationBand::Check:
        return {"background:#f9a825; color:black;", "check exposure"};
    case image_quality::DeviationBand::Outside:
        break;
    }
    return {"background:#c62828; color:white;", "outside target"};
}

} // namespace

// Clicks pass through to the image area. The object name is what of() searches for.
ExposureIndexLabel::ExposureIndexLabel(QWidget* area) : QLabel(area)
{
    setObjectName(QStringLiteral("exposureIndexLabel"));
    setAccessibleName(QStringLiteral("Exposure index"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMargin(kMargin);
    move(kMargin, kMargin);
    hide();
}

// Only direct children named "exposureIndexLabel" are found. A new label is parented to `area`,
// which then owns it, so each area keeps a single label.
ExposureIndexLabel& ExposureIndexLabel::of(QWidget* area)
{
    auto* existing = area->findChild<ExposureIndexLabel*>(QStringLiteral("exposureIndexLabel"),
                                                          Qt::FindDirectChildrenOnly);
    return existing != nullptr ? *existing : *new ExposureIndexLabel(area);
}

void ExposureIndexLabel::showReading(const std::optional<ExposureReading>& reading)
{
    if (!reading) {
        hide();
        setAccessibleDescription(QString());
        return;
    }
    // Banded as shown: one decimal.
    const double shown = std::round(reading->deviationIndex * 10.0) / 10.0;
    const BandLook look = lookOf(image_quality::deviationBand(shown));
    setText(exposureReadingText(*reading));
    setStyleSheet(QString::fromLatin1(look.style));
    setAccessibleDescription(QStringLiteral("%1, target %2 (%3): %4")
                                 .arg(exposureReadingText(*reading))
                                 .arg(reading->targetExposureIndex)
                                 .arg(QString::fromStdString(reading->procedure))
                                 .arg(QLatin1String(look.words)));
    // Sized after the text and style are set, so it fits them. Raised above the area's other
    // children so the picture is not drawn over it.
    adjustSize();
    raise();
    show();
}
