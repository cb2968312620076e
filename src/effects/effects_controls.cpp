/*
 * Turns mouse input on two small controls into signals and paints a ready image in the middle of a
 * view. The view does no scaling itself: previewImage makes the reduced image, the owner hands it
 * over through setShown, and resized() tells the owner that the image was made for another size.
 * The label's colour is held twice, in red_ and in the style sheet, and setRed changes both
 * together.
 */
#include "effects/effects_controls.h"

#include "effects/fit_preview.h"

#include <QMouseEvent>
#include <QPainter>


namespace tavorn {

FillBar::FillBar(const QString& name, int minimum, int maximum, int start, QColor from, QColor to,
                 QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setObjectName(name);
    setRange(minimum, maximum);
    setValue(start);
    setPageStep(1);
    setTickPosition(QSlider::NoTicks);
    setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 10px; border: 1px solid #7a7a7a;"
                                 " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }"
                                 "QSlider::handle:horizontal { width: 11px; margin: -5px 0; border: 1px solid #404040;"
                                 " border-radius: 3px; background: #d8d8d8; }")
                      .arg(from.name(), to.name()));
}

void FillBar::mouseReleaseEvent(QMouseEvent* e) {
    // The slider does its own work on the release first, so slots of released() run after it and
    // read the settled value.
    QSlider::mouseReleaseEvent(e);
    emit released();
}

HoverLabel::HoverLabel(const QString& name, const QString& caption, const QString& hint, QWidget* parent)
    : QLabel(caption, parent) {
    setObjectName(name);
    setToolTip(hint);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setRed(false);
}

void HoverLabel::setRed(bool red) {
    red_ = red;
    setStyleSheet(red ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
}

void HoverLabel::mouseMoveEvent(QMouseEvent* e) {
    // Moves arrive in a stream; the test keeps the style sheet from being set again for each of
    // them.
    if (!red_) setRed(true);
    QLabel::mouseMoveEvent(e);
}

void HoverLabel::leaveEvent(QEvent* e) {
    setRed(false);
    QLabel::leaveEvent(e);
}

void HoverLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Qt sends the release to the label that got the press, even when the pointer has left it; the
    // rect test drops such a release.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

WorkView::WorkView(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WorkView::setShown(QImage image, QSize pictureSize) {
    shown_ = std::move(image);
    pictureSize_ = pictureSize;
    update();
}

void WorkView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    if (shown_.isNull()) return;
    // A 300 wide image in a 400 wide view starts at x = 50.
    p.drawImage(QPoint((width() - shown_.width()) / 2, (height() - shown_.height()) / 2), shown_);
}

void WorkView::resizeEvent(QResizeEvent*) { emit resized(); }

QImage previewImage(const Bitmap& picture, QSize box) {
    if (picture.empty() || box.isEmpty()) return {};
    const Bitmap small = FitPreview(picture, box.width(), box.height());
    // The screen's own format: painting it is a plain copy.
    QImage img(small.width(), small.height(), QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y) {
        const uint8_t* s = small.row(y);
        auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < small.width(); ++x, s += 3) d[x] = qRgb(s[0], s[1], s[2]);
    }
    return img;
}

} // namespace tavorn
