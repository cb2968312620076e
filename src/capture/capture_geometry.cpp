/*
 * Pure integer arithmetic that turns the two corners of a drag into a signed selection, its label
 * and the crop actually cut out.
 */
#include "capture/capture_geometry.h"

#include <algorithm>
#include <utility>

namespace tavorn {

CaptureRect selectionOf(CapturePoint start, CapturePoint current) {
    return {start.x, start.y, current.x - start.x, current.y - start.y};
}

std::string readOutText(const CaptureRect& s) {
    return std::to_string(s.width) + " X " + std::to_string(s.height);
}

// A zero extent counts as not growing, so it takes the start-line side.
CapturePoint readOutPosition(const CaptureRect& s, int eLeft, int tTop, int dLeft, int bTop) {
    return {s.width > 0 ? dLeft + 2 : eLeft - 2, s.height > 0 ? bTop + 2 : tTop - 2};
}

namespace {

// One axis of the crop: [first, last) within [0, size), never empty.
std::pair<int, int> cropSpan(int a, int b, int size) {
    // A click at 10 gives [10, 12). At the last column of a 1920 snapshot it gives 1919 and 1921,
    // clamped to [1919, 1920).
    if (a == b) b += 2;
    if (a > b) std::swap(a, b);
    a = std::clamp(a, 0, size);
    b = std::clamp(b, 0, size);
    // Both ends were clamped to the same edge; size must be at least 1.
    if (b <= a) {
        a = std::min(a, size - 1);
        b = a + 1;
    }
    return {a, b};
}

} // namespace

CaptureRect cropRect(CapturePoint start, CapturePoint current, int snapshotWidth, int snapshotHeight) {
    const auto [x1, x2] = cropSpan(start.x, current.x, snapshotWidth);
    const auto [y1, y2] = cropSpan(start.y, current.y, snapshotHeight);
    return {x1, y1, x2 - x1, y2 - y1};
}

int captureBmpBits(int screenDepth) { return screenDepth > 24 ? 32 : 24; }

} // namespace tavorn
