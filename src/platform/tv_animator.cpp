#include "platform/tv_animator.h"

#include <QEventLoop>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tavorn {

namespace {

constexpr int kWidenPerSide = 8; // px per step while the line widens
constexpr int kOpenPerSide = 2;  // px up and down per step while it opens
constexpr int kLineHeight = 2;

int halfUp(int v) { return (v + 1) / 2; }
int widenSteps(int w) { return (halfUp(w) + kWidenPerSide - 1) / kWidenPerSide; }
int openSteps(int h) {
    int rest = halfUp(h) - kLineHeight / 2;
    return rest > 0 ? (rest + kOpenPerSide - 1) / kOpenPerSide : 0;
}

// Lets the window system paint and serve timers between steps; keyboard and
// mouse wait so that nothing acts on a half-shown window.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

int TelevisionAnimator::openStepCount(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return widenSteps(width) + openSteps(height);
}

QRect TelevisionAnimator::openStep(int width, int height, int step) {
    const QRect full(0, 0, width, height);
    const int cx = width / 2, cy = height / 2;
    const int n1 = widenSteps(width);
    if (step < n1) {
        int hw = std::min(kWidenPerSide * (step + 1), halfUp(width));
        return QRect(cx - hw, cy - kLineHeight / 2, 2 * hw, kLineHeight).intersected(full);
    }
    int hh = std::min(kLineHeight / 2 + kOpenPerSide * (step - n1 + 1), halfUp(height));
    return QRect(0, cy - hh, width, 2 * hh).intersected(full);
}

void TelevisionAnimator::playOpen(QWidget* w, int stepMs) {
    if (!w) return;
    QPointer<QWidget> guard(w);
    const int width = w->width(), height = w->height();
    const int n = openStepCount(width, height);
    if (n > 0) w->setMask(QRegion(openStep(width, height, 0)));
    w->show();
    for (int i = 0; i < n && guard; ++i) {
        w->setMask(QRegion(openStep(width, height, i)));
        pause(stepMs);
    }
    if (guard) w->clearMask();
}

void TelevisionAnimator::playClose(QWidget* w, int stepMs) {
    if (!w) return;
    QPointer<QWidget> guard(w);
    const int width = w->width(), height = w->height();
    if (w->isVisible()) {
        for (int i = openStepCount(width, height) - 1; i >= 0 && guard; --i) {
            w->setMask(QRegion(openStep(width, height, i)));
            pause(stepMs);
        }
    }
    // An empty region would mean "no mask"; one pixel outside the widget hides all of it.
    if (guard) w->setMask(QRegion(-1, -1, 1, 1));
}

} // namespace tavorn
