/*
 * Copies an area of the X root window through a shared memory segment kept from one grab to the
 * next. grab calls prepare, which reuses the segment while the size stays the same and otherwise
 * builds and tries out a new one. X errors are noted in a file-wide flag by a temporary handler,
 * and XSync runs before that handler is taken out so that they still reach it. Without
 * TAVORN_HAVE_XSHM both methods just report failure.
 */
#include "capture/shm_screen_grab.h"

#ifdef TAVORN_HAVE_XSHM
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

namespace tavorn {

#ifdef TAVORN_HAVE_XSHM

namespace {

// Cleared before the requests being watched and read only after XSync, because X errors arrive
// asynchronously.
bool xFailed = false;
int noteXError(Display*, XErrorEvent*) {
    xFailed = true;
    return 0;
}

// Null without an application object or when Qt runs on a platform other than X11. The connection
// belongs to Qt and must not be closed here.
Display* qtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

struct ShmScreenGrab::Segment {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo info{};
    bool attached = false;

    // Undoes only the steps that were reached, so prepare can return at any point once a Segment
    // exists.
    ~Segment() {
        if (attached) {
            XShmDetach(display, &info);
            XSync(display, False);
        }
        if (image) {
            image->data = nullptr; // the segment is not XDestroyImage's to free
            XDestroyImage(image);
        }
        // shmat reports failure as the address -1, not as null, so both values mean that nothing
        // is mapped.
        if (info.shmaddr && info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(info.shmaddr);
    }
};

ShmScreenGrab::ShmScreenGrab() = default;
ShmScreenGrab::~ShmScreenGrab() = default;

// One failure sets unavailable_ for good, and later calls return false at once. A new size, say
// 2560x1440 after 1920x1080, releases the old segment and with it the memory behind a picture grab
// returned earlier.
bool ShmScreenGrab::prepare(QSize size) {
    if (unavailable_) return false;
    if (segment_ && segment_->image->width == size.width() && segment_->image->height == size.height()) return true;
    segment_.reset();
    Display* dpy = qtDisplay();
    if (!dpy || !XShmQueryExtension(dpy)) {
        unavailable_ = true;
        return false;
    }
    auto s = std::make_unique<Segment>();
    s->display = dpy;
    const int screen = DefaultScreen(dpy);
    s->image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap,
                               nullptr, &s->info, unsigned(size.width()), unsigned(size.height()));
    // Only the common true-colour layout is read this way: 32 bits, xRGB.
    if (!s->image || s->image->bits_per_pixel != 32 || s->image->red_mask != 0xFF0000 ||
        s->image->green_mask != 0xFF00 || s->image->blue_mask != 0xFF ||
        s->image->byte_order != LSBFirst) {
        unavailable_ = true;
        return false;
    }
    s->info.shmid = shmget(IPC_PRIVATE, size_t(s->image->bytes_per_line) * size_t(s->image->height),
                           IPC_CREAT | 0600);
    if (s->info.shmid < 0) {
        unavailable_ = true;
        return false;
    }
    s->info.shmaddr = s->image->data = static_cast<char*>(shmat(s->info.shmid, nullptr, 0));
    s->info.readOnly = False;
    if (s->info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(s->info.shmid, IPC_RMID, nullptr);
        unavailable_ = true;
        return false;
    }
    // A server that cannot reach our memory (another machine, another IPC
    // namespace) answers with an error, which must not end the program.
    XSync(dpy, False);
    // The XSync above lets errors of earlier requests reach the old handler, so what noteXError
    // records belongs to the attach and the trial grab.
    xFailed = false;
    auto* previous = XSetErrorHandler(noteXError);
    s->attached = XShmAttach(dpy, &s->info);
    // XShmAttach only queues its request; waiting here lets the server attach before the segment
    // is marked for removal.
    XSync(dpy, False);
    // The segment goes away with its last user, also if we are killed.
    shmctl(s->info.shmid, IPC_RMID, nullptr);
    if (s->attached && !xFailed) XShmGetImage(dpy, DefaultRootWindow(dpy), s->image, 0, 0, AllPlanes);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    if (!s->attached || xFailed) {
        // Makes the destructor skip XShmDetach, which would raise another X error for a segment
        // the server refused, now with the previous handler back in place.
        s->attached = false;
        unavailable_ = true;
        return false;
    }
    segment_ = std::move(s);
    return true;
}

QImage ShmScreenGrab::grab(const QRect& area) {
    if (!prepare(area.size())) return {};
    Segment& s = *segment_;
    xFailed = false;
    auto* previous = XSetErrorHandler(noteXError);
    const Bool ok = XShmGetImage(s.display, DefaultRootWindow(s.display), s.image, area.x(), area.y(), AllPlanes);
    XSync(s.display, False);
    XSetErrorHandler(previous);
    // A failed grab, for example of an area partly outside the root window, does not set
    // unavailable_, so the next call can try again with the same segment.
    if (!ok || xFailed) return {};
    return QImage(reinterpret_cast<const uchar*>(s.image->data), s.image->width, s.image->height,
                  s.image->bytes_per_line, QImage::Format_RGB32);
}

#else

struct ShmScreenGrab::Segment {};
ShmScreenGrab::ShmScreenGrab() = default;
ShmScreenGrab::~ShmScreenGrab() = default;
bool ShmScreenGrab::prepare(QSize) { return false; }
QImage ShmScreenGrab::grab(const QRect&) { return {}; }

#endif

} // namespace tavorn
