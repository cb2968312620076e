#include "viewer/compare_view.h"

#include "platform/qtpicture.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavorn {

namespace {

// Below this many bytes the reduced copies are kept; a zoom just under 1:1 of
// a very large picture draws from the full one instead.
constexpr qint64 kReducedBudget = 256LL * 1024 * 1024;

QImage forPainting(QImage image) {
    if (image.isNull()) return image;
    // RGB32 draws by plain copies; an alpha channel is shown over black, as the viewer shows it.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::black);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        return flat;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// A screen reader hears a picture (not a bare panel), which of the two
// pictures lies on which side, and how the view is worked.
class CompareAccessible : public QAccessibleWidget {
public:
    explicit CompareAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) {
            const auto* view = static_cast<const CompareView*>(widget());
            QString d = QStringLiteral("Arraste a divisória para comparar; a roda do mouse amplia, arrastar a imagem a "
                                       "move, duplo clique alterna entre tamanho real e ajustado");
            if (!view->leftLabel().isEmpty())
                d = QStringLiteral("À esquerda %1, à direita %2. ").arg(view->leftLabel(), view->rightLabel()) + d;
            return d;
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* compareFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<CompareView*>(object)) return new CompareAccessible(view);
    return nullptr;
}

} // namespace

CompareView::CompareView(QWidget* parent) : QWidget(parent) {
    static const bool factory = (QAccessible::installFactory(compareFactory), true);
    (void)factory;
    setObjectName(QStringLiteral("compareView"));
    setAccessibleName(QStringLiteral("Comparação"));
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted, so Qt skips clearing
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    reduceLater_.setSingleShot(true);
    reduceLater_.setInterval(120);
    connect(&reduceLater_, &QTimer::timeout, this, [this] {
        rebuildReduced();
        update();
    });
}

void CompareView::setImages(QImage left, QImage right) {
    left_ = forPainting(std::move(left));
    right_ = forPainting(std::move(right));
    if (!left_.isNull() && !right_.isNull() && right_.size() != left_.size())
        right_ = reducedImage(right_, left_.size());
    // A missing side shows black beside the other.
    if (left_.isNull() != right_.isNull()) {
        QImage& missing = left_.isNull() ? left_ : right_;
        missing = QImage((left_.isNull() ? right_ : left_).size(), QImage::Format_RGB32);
        missing.fill(Qt::black);
    }
    leftReduced_ = rightReduced_ = QImage();
    reducedScale_ = 0;
    fit();
}

void CompareView::setLabels(const QString& left, const QString& right) {
    leftLabel_ = left;
    rightLabel_ = right;
    update();
}

int CompareView::dividerX() const { return int(std::lround(split_ * width())); }

void CompareView::setSplit(double fraction) {
    const int before = dividerX();
    split_ = std::clamp(fraction, 0.0, 1.0);
    const int after = dividerX();
    if (before == after) return;
    // Only the band the divider swept changes, and the labels it may uncover.
    QRegion dirty = dividerBand(before).united(dividerBand(after));
    dirty += QRect(std::min(before, after), 0, std::abs(after - before) + 1, height());
    dirty += labelRect(true);
    dirty += labelRect(false);
    update(dirty);
}

QRect CompareView::dividerBand(int x) const { return QRect(x - 14, 0, 29, height()); }

QPointF CompareView::toPicture(QPointF viewPoint) const { return (viewPoint - offset_) / scale_; }

QPointF CompareView::clampedOffset(double scale, QPointF offset) const {
    const double pw = left_.width() * scale, ph = left_.height() * scale;
    // A picture smaller than the view stays centred; a larger one leaves no black edge.
    const double x = pw <= width() ? (width() - pw) / 2 : std::clamp(offset.x(), width() - pw, 0.0);
    const double y = ph <= height() ? (height() - ph) / 2 : std::clamp(offset.y(), height() - ph, 0.0);
    // Whole view pixels: at 1:1 and on the reduced copies a side is then a plain copy.
    return {std::round(x), std::round(y)};
}

void CompareView::setView(double scale, QPointF offset) {
    scale_ = std::clamp(scale, kMinScale, kMaxScale);
    offset_ = clampedOffset(scale_, offset);
    if (scale_ < 1 && reducedScale_ != scale_) reduceLater_.start();
    update();
}

void CompareView::fit() {
    if (left_.isNull() || width() <= 0 || height() <= 0) {
        scale_ = 1;
        offset_ = {};
        fitted_ = true;
        update();
        return;
    }
    const double s = std::min(double(width()) / left_.width(), double(height()) / left_.height());
    setView(s, {});
    fitted_ = true;
}

void CompareView::zoomAt(QPointF anchor, double scale) {
    if (left_.isNull()) return;
    const QPointF under = toPicture(anchor);
    scale = std::clamp(scale, kMinScale, kMaxScale);
    fitted_ = false;
    setView(scale, anchor - under * scale);
}

void CompareView::rebuildReduced() {
    leftReduced_ = rightReduced_ = QImage();
    reducedScale_ = 0;
    if (scale_ >= 1 || left_.isNull()) return;
    const QSize size(std::max(1, int(std::lround(left_.width() * scale_))),
                     std::max(1, int(std::lround(left_.height() * scale_))));
    if (2LL * size.width() * size.height() * 4 > kReducedBudget) return;
    // Averaging every source pixel, unlike a drawn scale, so fine detail and
    // the artefacts being compared are not aliased away.
    leftReduced_ = reducedImage(left_, size);
    rightReduced_ = reducedImage(right_, size);
    reducedScale_ = scale_;
}

void CompareView::drawSide(QPainter& p, const QImage& full, const QImage& reduced, const QRect& area) const {
    const QRectF picture(offset_, QSizeF(full.size()) * scale_);
    const QRectF target = QRectF(area).intersected(picture);
    if (target.isEmpty()) return;
    const bool useReduced = !reduced.isNull() && reducedScale_ == scale_;
    const QImage& image = useReduced ? reduced : full;
    const double k = double(image.width()) / full.width(); // image pixels per picture pixel
    const QRectF source((target.topLeft() - offset_) / scale_ * k, target.size() / scale_ * k);
    // Enlarged pixels stay square so they can be inspected; a reduction not yet
    // averaged is drawn filtered meanwhile.
    p.setRenderHint(QPainter::SmoothPixmapTransform, !useReduced && scale_ < 1);
    p.drawImage(target, image, source);
}

QRect CompareView::labelRect(bool left) const {
    const QString& text = left ? leftLabel_ : rightLabel_;
    if (text.isEmpty()) return {};
    QFont f = font();
    f.setBold(true);
    const QSize size = QFontMetrics(f).size(Qt::TextSingleLine, text) + QSize(16, 8);
    return left ? QRect(QPoint(8, 8), size) : QRect(QPoint(width() - 8 - size.width(), 8), size);
}

void CompareView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const QRect exposed = e->rect();
    const int x = dividerX();
    const QRect leftSide = QRect(0, 0, x, height()).intersected(exposed);
    const QRect rightSide = QRect(x, 0, width() - x, height()).intersected(exposed);
    // Black around the picture, then each picture on its side of the divider.
    const QRectF picture(offset_, QSizeF(left_.size()) * scale_);
    QRegion black(exposed);
    black -= picture.toAlignedRect().intersected(exposed);
    for (const QRect& r : black) p.fillRect(r, Qt::black);
    if (!leftSide.isEmpty()) drawSide(p, left_, leftReduced_, leftSide);
    if (!rightSide.isEmpty()) drawSide(p, right_, rightReduced_, rightSide);

    p.setRenderHint(QPainter::Antialiasing);
    // Each label shows only on its own side.
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    for (const bool left : {true, false}) {
        const QRect r = labelRect(left);
        if (r.isEmpty() || !r.intersects(exposed)) continue;
        p.save();
        p.setClipRect(left ? QRect(0, 0, x, height()) : QRect(x, 0, width() - x, height()));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 170));
        p.drawRoundedRect(r, 4, 4);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, left ? leftLabel_ : rightLabel_);
        p.restore();
    }

    // The divider: a light line with dark edges, readable on any picture, and a round grip.
    if (dividerBand(x).intersects(exposed)) {
        p.fillRect(QRect(x - 2, 0, 5, height()), QColor(0, 0, 0, 110));
        p.fillRect(QRect(x - 1, 0, 2, height()), Qt::white);
        const QPointF c(x, height() / 2.0);
        p.setPen(QPen(QColor(0, 0, 0, 140), 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(c, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        QPainterPath arrows;
        arrows.moveTo(c + QPointF(-3, -5));
        arrows.lineTo(c + QPointF(-8, 0));
        arrows.lineTo(c + QPointF(-3, 5));
        arrows.closeSubpath();
        arrows.moveTo(c + QPointF(3, -5));
        arrows.lineTo(c + QPointF(8, 0));
        arrows.lineTo(c + QPointF(3, 5));
        arrows.closeSubpath();
        p.drawPath(arrows);
    }
}

void CompareView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (fitted_) fit();
    else setView(scale_, offset_);
}

void CompareView::updateCursor(QPointF at) {
    if (drag_ == Drag::Pan) setCursor(Qt::ClosedHandCursor);
    else if (drag_ == Drag::Divider || std::abs(at.x() - dividerX()) <= kGrip) setCursor(Qt::SplitHCursor);
    else setCursor(Qt::OpenHandCursor);
}

void CompareView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPointF at = e->position();
    drag_ = std::abs(at.x() - dividerX()) <= kGrip ? Drag::Divider : Drag::Pan;
    dragStart_ = at;
    offsetAtStart_ = offset_;
    updateCursor(at);
}

void CompareView::mouseMoveEvent(QMouseEvent* e) {
    const QPointF at = e->position();
    if (drag_ == Drag::Divider) {
        if (width() > 0) setSplit(at.x() / width());
    } else if (drag_ == Drag::Pan) {
        setView(scale_, offsetAtStart_ + (at - dragStart_));
    }
    updateCursor(at);
}

void CompareView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    drag_ = Drag::None;
    updateCursor(e->position());
}

void CompareView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
    drag_ = Drag::None;
    // On the divider it goes back to the middle; elsewhere 1:1 around the pointer, or fit.
    if (std::abs(e->position().x() - dividerX()) <= kGrip) setSplit(0.5);
    else if (fitted_) zoomAt(e->position(), 1.0);
    else fit();
    updateCursor(e->position());
}

void CompareView::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y();
    if (steps == 0 || left_.isNull()) return;
    zoomAt(e->position(), scale_ * std::pow(1.25, steps / 120.0));
    e->accept();
}

} // namespace tavorn
