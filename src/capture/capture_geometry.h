#pragma once
// The arithmetic of the area capture: crosshair lines, the size read-out and
// the crop rectangle. Coordinates are snapshot pixels (the overlay shows the
// snapshot 1:1 from its top-left corner).

#include <string>

namespace tavorn {

struct CapturePoint {
    int x = 0, y = 0;
    bool operator==(const CapturePoint&) const = default;
};

struct CaptureRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const CaptureRect&) const = default;
};

// The selection from the start point to the current point. Width and height
// keep their sign: a drag up and left has negative ones.
CaptureRect selectionOf(CapturePoint start, CapturePoint current);

// The crosshair lines are 2 pixels thick: a vertical one at x covers the
// columns x and x + 1, a horizontal one at y the rows y - 2 and y - 1.
inline int verticalLineLeft(int x) { return x; }
inline int horizontalLineTop(int y) { return y - 2; }
inline constexpr int kLineThickness = 2;
// Where the lines wait, just off the screen, until the pointer is tracked.
inline constexpr int kParkedLine = -3;

// "200 X 150", "-40 X 25".
std::string readOutText(const CaptureRect& selection);

// The read-out's top-left corner: beside the current lines (d, b) on the side
// the selection grows to, else against the start lines (e, t).
CapturePoint readOutPosition(const CaptureRect& selection, int eLeft, int tTop, int dLeft, int bTop);

// The area a release keeps: the two corners (a click or a straight drag gets
// 2 pixels of extent where they coincide), normalised, the end corner's pixel
// outside. Corners outside a snapshot of snapshotWidth x snapshotHeight are
// held to it; at least one pixel is kept in each direction.
CaptureRect cropRect(CapturePoint start, CapturePoint current, int snapshotWidth, int snapshotHeight);

// Bits per pixel of "temp.bmp" for a screen of this depth: 24, or 32 for deeper screens.
int captureBmpBits(int screenDepth);

} // namespace tavorn
