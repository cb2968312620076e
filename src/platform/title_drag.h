#pragma once
// Our windows are frameless: a press on the title picture and a drag move the
// whole window. The window manager moves it where it can (its snapping then
// works, and on Wayland a program cannot place its windows at all); otherwise
// the window follows the pointer's travel.

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace tavorn {

class TitleDrag {
public:
    void press(const QMouseEvent* e) {
        active_ = true;
        triedSystemMove_ = false;
        grab_ = e->position().toPoint();
    }
    // True when a drag is under way (the window follows the pointer, or the
    // window manager has taken the move over).
    bool follow(QWidget* window, const QMouseEvent* e) {
        if (!active_) return false;
        if (!triedSystemMove_) {
            triedSystemMove_ = true;
            QWindow* handle = window->windowHandle();
            if (handle && handle->startSystemMove()) {
                active_ = false; // the button's release goes to the window manager
                return true;
            }
        }
        window->move(window->pos() + e->position().toPoint() - grab_);
        return true;
    }
    void release() { active_ = false; }

    // The title picture's mouse events, routed from an event filter: true
    // when the event was the drag's.
    bool handle(QWidget* window, QEvent* e) {
        // Cast only once the type says it is a mouse event: the filter sees every event.
        switch (e->type()) {
        case QEvent::MouseButtonPress: press(static_cast<QMouseEvent*>(e)); return true;
        case QEvent::MouseMove: return follow(window, static_cast<QMouseEvent*>(e));
        case QEvent::MouseButtonRelease: release(); return true;
        default: return false;
        }
    }

    // Whether the platform lets a program place its own windows (not on
    // Wayland): the rules that move a window only apply where it does.
    static bool platformPlacesWindows() {
        return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    }

private:
    bool active_ = false;
    bool triedSystemMove_ = false;
    QPoint grab_;
};

} // namespace tavorn
