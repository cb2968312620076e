#pragma once
// The primary screen read through an X shared memory segment (MIT-SHM). A
// plain image request copies the whole screen through the X connection; a
// 3840x2160 one takes the server half a second or more. The segment is kept
// between captures, because a fresh one costs the server a page fault for
// every page on its first use.

#include <QImage>
#include <QRect>

#include <memory>

namespace tavorn {

class ShmScreenGrab {
public:
    ShmScreenGrab();
    ~ShmScreenGrab();
    ShmScreenGrab(const ShmScreenGrab&) = delete;
    ShmScreenGrab& operator=(const ShmScreenGrab&) = delete;

    // Makes the segment for a screen of this size ready (and touched), so
    // that the grab itself is quick. False where the X server cannot share
    // memory with us (not X11, a remote display, no MIT-SHM).
    bool prepare(QSize size);
    // The area of the root window as RGB32; the picture shares the segment
    // and stays valid until the next grab or the end of this object. Null
    // when shared memory is not available.
    QImage grab(const QRect& area);

private:
    struct Segment;
    std::unique_ptr<Segment> segment_;
    bool unavailable_ = false;
};

} // namespace tavorn
