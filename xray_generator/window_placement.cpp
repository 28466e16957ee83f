#include "xray_generator/window_placement.h"

#include <algorithm>

QPoint besidePosition(const QRect& anchor, const QSize& size, const QRect& screen, int gap)
{
    int x = anchor.right() + 1 + gap;
    if (x + size.width() - 1 > screen.right()) {
        const int left = anchor.left() - gap - size.width();
        x = left >= screen.left() ? left : screen.right() + 1 - size.width();
    }
    // Right and bottom first, so a window larger than the screen keeps its
    // top-left corner (and the title bar) on it.
    x = std::max(std::min(x, screen.right() + 1 - size.width()), screen.left());
    const int y =
        std::max(std::min(anchor.top(), screen.bottom() + 1 - size.height()), screen.top());
    return {x, y};
}
