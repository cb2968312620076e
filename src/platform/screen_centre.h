#pragma once
// Where a window of a given size stands centred in an area of the screen.
// One rule for every window: QRect::center() rounds an even-sized area's
// centre down, which would put a window a pixel off.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tavorn {

inline QPoint centredTopLeft(const QRect& area, const QSize& size) {
    return area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

} // namespace tavorn
