// Where a small tool window goes beside the console's main window.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner for a window of `size` (its frame included) beside
// `anchor` (the main window's frame) within `screen` (the screen's usable
// area): right of the anchor with the top edges level; left of it when the
// right has no room; when neither side has, at the screen's right edge over
// the anchor. Kept inside `screen` as far as the size allows, so the window's
// title bar is always on the screen.
QPoint besidePosition(const QRect& anchor, const QSize& size, const QRect& screen, int gap);
