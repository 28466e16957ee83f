// A label that shows one figure (a region's mean, the pixel under the pointer,
// the zoom). Assistive tools read a label's accessible name in place of its
// text, so the name carries the figure too ("Mean: 1234.50"), and the
// description the figure alone; setting the name tells the tools it changed.
#pragma once

#include <QLabel>
#include <QString>

namespace figure_label {

// Shows `value` in `label`, named `name` for assistive tools; an empty value
// reads as "none".
inline void show(QLabel* label, const QString& name, const QString& value)
{
    label->setText(value);
    const QString spoken = value.isEmpty() ? QStringLiteral("none") : value;
    label->setAccessibleName(name + QStringLiteral(": ") + spoken);
    label->setAccessibleDescription(spoken);
}

} // namespace figure_label
