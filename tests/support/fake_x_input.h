#pragma once
// Synthetic pointer and key input through the XTEST extension, for tests that
// drive the real program in a child process. The library is loaded at run time
// so the tests need only libXtst, not its headers.

#include <QPoint>

#include <dlfcn.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

namespace tavorn::test {

class FakeXInput {
public:
    FakeXInput() {
        lib_ = dlopen("libXtst.so.6", RTLD_NOW);
        dpy_ = XOpenDisplay(nullptr);
        if (lib_) {
            motion_ = reinterpret_cast<Motion>(dlsym(lib_, "XTestFakeMotionEvent"));
            button_ = reinterpret_cast<Button>(dlsym(lib_, "XTestFakeButtonEvent"));
            key_ = reinterpret_cast<Key>(dlsym(lib_, "XTestFakeKeyEvent"));
        }
    }
    ~FakeXInput() {
        if (dpy_) XCloseDisplay(dpy_);
        if (lib_) dlclose(lib_);
    }
    FakeXInput(const FakeXInput&) = delete;
    FakeXInput& operator=(const FakeXInput&) = delete;

    bool ok() const { return dpy_ && motion_ && button_ && key_; }
    void click(QPoint at) {
        motion_(dpy_, -1, at.x(), at.y(), 0);
        button_(dpy_, 1, True, 0);
        button_(dpy_, 1, False, 0);
        XFlush(dpy_);
    }
    void key(KeySym sym) {
        const unsigned code = XKeysymToKeycode(dpy_, sym);
        key_(dpy_, code, True, 0);
        key_(dpy_, code, False, 0);
        XFlush(dpy_);
    }

    // Printable ASCII as typed on the keyboard, Shift held where the key needs it.
    void type(const std::string& text) {
        const unsigned shift = XKeysymToKeycode(dpy_, XK_Shift_L);
        for (const char c : text) {
            const KeySym sym = KeySym(static_cast<unsigned char>(c));
            const KeyCode code = XKeysymToKeycode(dpy_, sym);
            const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
            if (shifted) key_(dpy_, shift, True, 0);
            key_(dpy_, code, True, 0);
            key_(dpy_, code, False, 0);
            if (shifted) key_(dpy_, shift, False, 0);
        }
        XFlush(dpy_);
    }
    Display* display() const { return dpy_; }

private:
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned int, int, unsigned long);
    using Key = int (*)(Display*, unsigned int, int, unsigned long);
    void* lib_ = nullptr;
    Display* dpy_ = nullptr;
    Motion motion_ = nullptr;
    Button button_ = nullptr;
    Key key_ = nullptr;
};

} // namespace tavorn::test
