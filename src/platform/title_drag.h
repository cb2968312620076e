#pragma once
// Our windows are frameless: a press on the title picture and a drag move
// the whole window by the pointer's travel.

#include <QMouseEvent>
#include <QWidget>

namespace tavorn {

class TitleDrag {
public:
    void press(const QMouseEvent* e) {
        active_ = true;
        grab_ = e->position().toPoint();
    }
    // True when a drag is under way (the window has followed the pointer).
    bool follow(QWidget* window, const QMouseEvent* e) const {
        if (!active_) return false;
        window->move(window->pos() + e->position().toPoint() - grab_);
        return true;
    }
    void release() { active_ = false; }

private:
    bool active_ = false;
    QPoint grab_;
};

} // namespace tavorn
