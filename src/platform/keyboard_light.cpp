#include "platform/keyboard_light.h"

#ifdef TAVORN_HAVE_X11
#include <QGuiApplication>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace tavorn {

#ifdef TAVORN_HAVE_X11
namespace {

// The display Qt already talks to; null on other platforms (Wayland, offscreen).
Display* qtDisplay() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

Atom scrollLockAtom(Display* dpy) { return XInternAtom(dpy, "Scroll Lock", False); }

} // namespace
#endif

bool KeyboardLight::scrollLockOn() {
#ifdef TAVORN_HAVE_X11
    Display* dpy = qtDisplay();
    if (!dpy) return false;
    Bool state = False;
    if (!XkbGetNamedIndicator(dpy, scrollLockAtom(dpy), nullptr, &state, nullptr, nullptr)) return false;
    return state;
#else
    return false;
#endif
}

void KeyboardLight::setScrollLock(bool on) {
#ifdef TAVORN_HAVE_X11
    Display* dpy = qtDisplay();
    if (!dpy || scrollLockOn() == on) return;
    XkbSetNamedIndicator(dpy, scrollLockAtom(dpy), True, on ? True : False, False, nullptr);
    // Round trip so that the next read sees the new state.
    XSync(dpy, False);
#else
    (void)on;
#endif
}

} // namespace tavorn
