/*
 * Draws the layers of the capture screen from one shared snapshot. The snapshot view owns the
 * image, while the crosshair lines and the magnifier hold a pointer to that view and read its
 * image at each paint, so they pick up a replaced picture by themselves. The view must therefore
 * outlive them. Pixels outside the image are read as black, and the widgets let mouse events
 * through to their parent.
 */
#include "capture/capture_controls.h"

#include <QPaintEvent>
#include <QPainter>

namespace tavorn {

SnapshotView::SnapshotView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
    // Every pixel is the snapshot's: nothing needs clearing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SnapshotView::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void SnapshotView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    lastArea_ = 0;
    // Rect by rect: the bounding rect of a vertical and a horizontal strip
    // would be most of the screen.
    for (const QRect& r : e->region()) {
        // With no image set the intersection is empty and the whole rect goes black. Every pixel
        // has to be covered here because the widget is declared opaque.
        const QRect inside = r & image_.rect();
        if (!inside.isEmpty()) p.drawImage(inside.topLeft(), image_, inside);
        for (const QRect& outside : QRegion(r).subtracted(inside)) p.fillRect(outside, Qt::black);
        // Region rects do not overlap, so the areas add up exactly: on a 1920 x 1080 view, a
        // full-height and a full-width strip 2 pixels thick come to 5996, against 2073600 for
        // their bounding rect.
        lastArea_ += qint64(r.width()) * r.height();
    }
    ++paints_;
    emit painted();
}

CrosshairLine::CrosshairLine(const QString& name, const SnapshotView* snapshot, QWidget* parent)
    : QWidget(parent), snapshot_(snapshot) {
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CrosshairLine::setFill(QColor color, bool exclusiveOr) {
    color_ = color;
    xor_ = exclusiveOr;
    update();
}

void CrosshairLine::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (!xor_) {
        p.fillRect(e->rect(), color_);
        return;
    }
    // Exclusive or with the snapshot's colour channels; the alpha byte stays opaque.
    const QImage& snap = snapshot_->image();
    // Red gives the mask 0xFF0000, which turns white 0xFFFFFF into cyan 0x00FFFF and leaves black
    // showing as plain red.
    const QRgb mask = color_.rgb() & 0x00FFFFFFu;
    for (const QRect& r : e->region()) {
        QImage part(r.size(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y) {
            auto* out = reinterpret_cast<QRgb*>(part.scanLine(y));
            // Adding the widget's position gives parent coordinates, which equal snapshot pixels
            // only while the snapshot view sits at the parent's top-left corner.
            const int sy = y + r.top() + this->y();
            for (int x = 0; x < r.width(); ++x) {
                const int sx = x + r.left() + this->x();
                const QRgb under = snap.valid(sx, sy) ? snap.pixel(sx, sy) : qRgb(0, 0, 0);
                out[x] = under ^ mask;
            }
        }
        p.drawImage(r.topLeft(), part);
    }
}

Magnifier::Magnifier(const SnapshotView* snapshot, QWidget* parent) : QWidget(parent), snapshot_(snapshot) {
    setObjectName(QStringLiteral("lupa"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(11);
    setFont(f);
    const int side = kPixels * kZoom + 2;
    resize(side, side + 2 * fontMetrics().height() + 4);
}

void Magnifier::follow(CapturePoint at, QSize bounds) {
    if (at == at_) return;
    at_ = at;
    int x = at.x + kGap, y = at.y + kGap;
    // Flips to the pointer's other side when the box would cross the edge. The box is 122 wide, so
    // in bounds of 1920 a pointer at 1850 would end it at 1992, and it goes to 1850 - 20 - 122 =
    // 1708 instead.
    if (x + width() > bounds.width()) x = at.x - kGap - width();
    if (y + height() > bounds.height()) y = at.y - kGap - height();
    move(std::max(0, x), std::max(0, y));
    update();
}

QString Magnifier::colourText() const {
    const QImage& snap = snapshot_->image();
    const QRgb c = snap.valid(at_.x, at_.y) ? snap.pixel(at_.x, at_.y) : qRgb(0, 0, 0);
    // The mask drops alpha and the zero padding keeps six digits, so a pure blue reads #0000FF.
    return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QChar('0')).toUpper();
}

void Magnifier::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int side = kPixels * kZoom + 2;
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, width() - 1, height() - 1);
    const QImage& snap = snapshot_->image();
    const int half = kPixels / 2;
    for (int j = 0; j < kPixels; ++j)
        for (int i = 0; i < kPixels; ++i) {
            const int sx = at_.x - half + i, sy = at_.y - half + j;
            const QRgb c = snap.valid(sx, sy) ? snap.pixel(sx, sy) : qRgb(0, 0, 0);
            p.fillRect(1 + i * kZoom, 1 + j * kZoom, kZoom, kZoom, QColor::fromRgb(c));
        }
    // The cross: the centre cell outlined in black and white, arms to the edges.
    const int c0 = 1 + half * kZoom;
    p.setPen(QColor(0, 0, 0, 140));
    p.drawLine(c0 + kZoom / 2, 1, c0 + kZoom / 2, c0 - 2);
    p.drawLine(c0 + kZoom / 2, c0 + kZoom + 1, c0 + kZoom / 2, side - 2);
    p.drawLine(1, c0 + kZoom / 2, c0 - 2, c0 + kZoom / 2);
    p.drawLine(c0 + kZoom + 1, c0 + kZoom / 2, side - 2, c0 + kZoom / 2);
    p.setPen(Qt::black);
    p.drawRect(c0 - 1, c0 - 1, kZoom + 1, kZoom + 1);
    p.setPen(Qt::white);
    p.drawRect(c0, c0, kZoom - 1, kZoom - 1);
    p.setPen(Qt::black);
    p.drawLine(0, side - 1, width(), side - 1);
    const int lineH = fontMetrics().height();
    p.drawText(QRect(4, side + 2, width() - 8, lineH), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1, %2").arg(at_.x).arg(at_.y));
    p.drawText(QRect(4, side + 2 + lineH, width() - 8, lineH), Qt::AlignLeft | Qt::AlignVCenter, colourText());
}

} // namespace tavorn
