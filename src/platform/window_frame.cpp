/*
 * Sets up and draws the shared look of the frameless windows. TitleBar paints titlePicture across
 * its width and keeps a label with closeGlyph at the right end. Mouse events on the bar go to its
 * TitleDrag, which moves the top-level window. Those on the label are caught by the event filter,
 * which swaps the picture on hover and emits closeClicked; the closing itself is left to whoever
 * connects to that signal.
 */
#include "platform/window_frame.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace tavorn::frame {

void setUpFrameless(QWidget* window, QSize fixedSize) {
    // Changing a window flag hides a window that is already on screen, so call this before show().
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (!fixedSize.isEmpty()) window->setFixedSize(fixedSize);
    QFont f = window->font();
    f.setPixelSize(11);
    window->setFont(f);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, Qt::white);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

QPixmap titlePicture(int width, const QString& caption, const std::function<void(QPainter&)>& drawMark,
                     int captionLeft) {
    // A pixmap of width 0 is null and cannot be painted on, so at least one pixel is made.
    QPixmap pm(std::max(width, 1), kTitleHeight);
    QPainter p(&pm);
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, QColor(0, 64, 128));
    g.setColorAt(1, QColor(0, 128, 192));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(0, 0, width, 0);
    if (drawMark) {
        p.save();
        drawMark(p);
        p.restore();
    }
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(captionLeft, 0, 300, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, caption);
    return pm;
}

QPixmap closeGlyph(bool hover) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(hover ? QColor(200, 30, 30) : QColor(0, 90, 150));
    // The half-pixel inset centres the 1-pixel outline on pixels: it covers 0 to 16 and nothing is
    // clipped.
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    return pm;
}

TitleBar::TitleBar(const QString& caption, QPixmap mark, QWidget* window)
    : QWidget(window), caption_(caption), mark_(std::move(mark)) {
    setFixedHeight(kTitleHeight);
    auto* close = new QLabel(this);
    close->setObjectName(QStringLiteral("closeGlyph"));
    close->setAccessibleName(QStringLiteral("Fechar"));
    close->setPixmap(closeGlyph(false));
    close->setCursor(Qt::PointingHandCursor);
    close->setAttribute(Qt::WA_Hover);
    close->installEventFilter(this);
    close_ = close;
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, titlePicture(width(), caption_, [this](QPainter& mp) {
        mp.drawPixmap(4, (kTitleHeight - mark_.height()) / 2, mark_);
    }, 26));
}

void TitleBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    close_->setGeometry(width() - 19, 2, 16, 16);
}

void TitleBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) drag_.press(e);
}

void TitleBar::mouseMoveEvent(QMouseEvent* e) { drag_.follow(window(), e); }

void TitleBar::mouseReleaseEvent(QMouseEvent*) { drag_.release(); }

bool TitleBar::eventFilter(QObject* watched, QEvent* e) {
    if (watched == close_) {
        switch (e->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            static_cast<QLabel*>(close_)->setPixmap(closeGlyph(e->type() == QEvent::Enter));
            break;
        case QEvent::MouseButtonRelease:
            // A release after dragging off the glyph still arrives here, because the label holds
            // the mouse from the press on; the position check makes that a cancel.
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
                close_->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
                emit closeClicked();
            return true;
        // Consumed so that it does not pass on to the bar, where it would start a drag.
        case QEvent::MouseButtonPress: return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace tavorn::frame
