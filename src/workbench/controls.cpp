/*
 * Draws pictures and small indicators, and turns mouse, timer and key events into a few signals.
 * In PictureView a new picture goes through setPicture, which drops the old display image before
 * the pixels it may borrow; drawRect then decides where paintEvent puts it. scaled_ caches the
 * last scaled drawing and has to be cleared whenever image_ changes. fullSize_ is valid only for a
 * reduced picture and makes the layout use the size that picture stands for.
 */
#include "workbench/controls.h"

#include "platform/qtpicture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace tavorn {

static const char* kHintProperty = "tavornHint";

// With showAsTooltip false only the property changes; a tooltip set earlier stays.
void setHint(QWidget* w, const QString& hint, bool showAsTooltip) {
    w->setProperty(kHintProperty, hint);
    if (showAsTooltip) w->setToolTip(hint);
}

// A widget that never got a hint yields an empty string.
QString hintOf(const QWidget* w) { return w->property(kHintProperty).toString(); }

ImageControl::ImageControl(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    // Without tracking, moves arrive only while a button is held, and hidesOnHover would never
    // act.
    setMouseTracking(true);
}

void ImageControl::setPixmap(const QPixmap& pm) {
    pixmap_ = pm;
    update();
}

void ImageControl::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter p(this);
    p.drawPixmap(0, 0, pixmap_);
}

void ImageControl::mousePressEvent(QMouseEvent* e) {
    pressedInside_ = true;
    emit mousePressed(e);
}

void ImageControl::mouseMoveEvent(QMouseEvent* e) {
    if (hidesOnHover && e->buttons() == Qt::NoButton) {
        hide();
        return;
    }
    emit mouseMoved(e);
}

void ImageControl::mouseReleaseEvent(QMouseEvent* e) {
    // A click needs a press here and a left release inside the control; dragging out before
    // letting go cancels it.
    const bool inside = pressedInside_ && rect().contains(e->position().toPoint());
    pressedInside_ = false;
    emit mouseReleased(e);
    if (inside && e->button() == Qt::LeftButton) emit clicked();
}

// Qt sends a double click in place of the second press. Treating it as a press lets the second
// release count as a click too.
void ImageControl::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

PictureView::PictureView(const QString& name, QWidget* parent) : ImageControl(name, parent) {}

namespace {

// The bitmap's own rows as an image, without a copy: a large photo is then
// held once, not once more for the screen. Only 24-bit rows whose layout
// Qt accepts as they are; anything else is converted.
QImage displayImageOf(const Bitmap& bmp) {
    if (bmp.empty()) return {};
    // QImage needs rows and data aligned to 4 bytes. A row of 101 pixels takes 303 bytes: with a
    // stride of 304 it can be borrowed, with 303 it is converted. A borrowed image is valid only
    // as long as the bitmap's pixels.
    if (bmp.bpp() == 24 && bmp.stride() % 4 == 0 && reinterpret_cast<uintptr_t>(bmp.data()) % 4 == 0)
        return QImage(bmp.data(), bmp.width(), bmp.height(), qsizetype(bmp.stride()), QImage::Format_RGB888);
    return toQImage(bmp);
}

QPixmap checkerboard() {
    QPixmap tile(16, 16);
    tile.fill(QColor(0xff, 0xff, 0xff));
    QPainter p(&tile);
    p.fillRect(0, 0, 8, 8, QColor(0xdc, 0xdc, 0xdc));
    p.fillRect(8, 8, 8, 8, QColor(0xdc, 0xdc, 0xdc));
    return tile;
}

} // namespace

bool PictureView::setPicture(Picture p) {
    // Emitted while the old pixels still exist, so that a reader can stop in time.
    emit aboutToChange();
    // The old image may point into the old picture's pixels: drop it first.
    image_ = QImage();
    scaled_ = QPixmap();
    fullSize_ = QSize();
    picture_ = std::move(p);
    // Made from picture_ and not from the argument, since the image may point into the member's
    // pixels.
    image_ = displayImageOf(picture_.bitmap());
    update();
    return picture_.bitmap().empty() || !image_.isNull();
}

bool PictureView::setReducedPicture(Picture p, QSize fullSize) {
    const bool ok = setPicture(std::move(p));
    // Set after setPicture, which clears fullSize_. When the sizes are equal the picture does not
    // count as reduced.
    if (!picture_.empty() && fullSize.isValid() && fullSize != QSize(picture_.width(), picture_.height()))
        fullSize_ = fullSize;
    return ok;
}

void PictureView::reduceToDrawnSize() {
    if (reduced() || image_.isNull()) return;
    const QSize to = drawRect().size();
    // Both sides must shrink: a 4000 x 3000 picture drawn at 800 x 600 is replaced, one drawn at
    // full width or height is kept.
    if (to.isEmpty() || to.width() >= image_.width() || to.height() >= image_.height()) return;
    const QImage small = reducedImage(image_, to);
    if (small.isNull()) return;
    Picture reducedPicture = Picture::fromBitmap(fromQImage(small), picture_.kind());
    setReducedPicture(std::move(reducedPicture), naturalSize());
}

void PictureView::setTransparentImage(QImage image) {
    if (image.isNull()) return;
    image_ = std::move(image);
    // paintEvent compares only sizes, so a stale copy of the same size would still be drawn.
    scaled_ = QPixmap();
    update();
}

void PictureView::setStretch(bool on) {
    stretch_ = on;
    update();
}
void PictureView::setCenter(bool on) {
    center_ = on;
    update();
}
void PictureView::setProportional(bool on) {
    proportional_ = on;
    update();
}

// For an 800 x 600 picture in a 400 x 400 view, proportional gives 400 x 300, centred at (0, 50),
// and stretch alone gives 400 x 400. With neither it stays 800 x 600, centred at (-200, -100) and
// cropped by the view.
QRect PictureView::drawRect() const {
    if (image_.isNull()) return {};
    QSize size = shownSize();
    if (stretch_) {
        size = proportional_ ? shownSize().scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    } else if (proportional_ && (size.width() > width() || size.height() > height())) {
        size = shownSize().scaled(this->size(), Qt::KeepAspectRatio);
    }
    QPoint at(0, 0);
    if (center_) at = QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
    return QRect(at, size);
}

void PictureView::paintEvent(QPaintEvent* e) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    const QRect r = drawRect();
    if (image_.hasAlphaChannel()) {
        static const QPixmap tile = checkerboard();
        // Only the visible part is tiled; the offset keeps the pattern fixed to the picture's
        // corner even when that lies outside the view.
        p.drawTiledPixmap(r.intersected(rect()), tile, r.intersected(rect()).topLeft() - r.topLeft());
    }
    if (r.size() == image_.size()) {
        p.drawImage(r.topLeft(), image_);
        return;
    }
    // A scaled copy is kept while the size stays, so repaints stay cheap even
    // for large photos; very large zooms are drawn directly, clipped.
    if (qint64(r.width()) * r.height() <= 4'000'000) {
        if (scaled_.size() != r.size()) scaled_ = QPixmap::fromImage(reducedImage(image_, r.size()));
        p.drawPixmap(r.topLeft(), scaled_);
    } else {
        p.setClipRect(e->rect());
        p.drawImage(r, image_);
    }
}

PercentBar::PercentBar(const QString& name, QWidget* parent) : QProgressBar(parent) {
    setObjectName(name);
    setRange(0, 100);
    setTextVisible(true);
    setFormat(QStringLiteral("%p%"));
    setAlignment(Qt::AlignCenter);
}

// QProgressBar ignores a value outside its range, so 130 would leave the old value; here it
// becomes 100.
void PercentBar::setHeldValue(int v) { setValue(std::clamp(v, minimum(), maximum())); }

void PercentBar::mouseReleaseEvent(QMouseEvent* e) {
    QProgressBar::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

ScrollingLabel::ScrollingLabel(const QString& name, const QString& text, QWidget* parent)
    : QWidget(parent), text_(text) {
    setObjectName(name);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // One step turns "ABCD" into "BCDA", so text() returns the text as currently turned.
        if (!text_.isEmpty()) text_ = text_.mid(1) + text_.left(1);
        update();
    });
}

void ScrollingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xd0, 0x10, 0x10));
    p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

void ScrollingLabel::showEvent(QShowEvent*) { timer_.start(); }
void ScrollingLabel::hideEvent(QHideEvent*) { timer_.stop(); }

FineEntry::FineEntry(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("fino"));
    setMaxLength(3);
    setAlignment(Qt::AlignCenter);
}

void FineEntry::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        emit enterPressed();
        return;
    }
    if (e->key() == Qt::Key_Backspace) return;
    const QString t = e->text();
    // Keys without printable text, such as the arrows and Delete, pass on to the line edit.
    if (!t.isEmpty() && t[0].isPrint() && !t[0].isDigit()) return;
    // isDigit also accepts the decimal digits of other scripts, so the range is narrowed to 0 to
    // 9.
    if (!t.isEmpty() && t[0].isDigit() && (t[0] < QChar('0') || t[0] > QChar('9'))) return;
    QLineEdit::keyPressEvent(e);
}

} // namespace tavorn
