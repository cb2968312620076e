#pragma once
// The television effect of the main window: it opens from a horizontal line
// at its middle and closes back into it. Both run synchronously (a local
// event loop serves events between steps) and return when the effect is over.

class QRect;
class QWidget;

namespace tavorn {

class TelevisionAnimator {
public:
    // Shows the widget and reveals it: a line widening 8 px on each side per
    // step, then opening 2 px up and down per step. Ends with no mask.
    static void playOpen(QWidget* w, int stepMs = 10);
    // The same shapes in reverse; ends with nothing visible: the widget stays
    // shown under a mask outside its area (clearMask() shows it again).
    static void playClose(QWidget* w, int stepMs = 5);

    // The visible rectangle of each opening step for a widget of w x h,
    // ending with the full rectangle. Closing uses them in reverse order.
    static int openStepCount(int width, int height);
    static QRect openStep(int width, int height, int step);
};

} // namespace tavorn
