/*
 * Turns a label into a button with two flags, one for the pointer being over it and one for a left
 * press begun on it. Enter, leave, show and hide all go through setHovered, which signals changes
 * only, and a click is emitted at the release.
 */
#include "settings/panel_button.h"

#include <QMouseEvent>

namespace tavorn {

PanelButton::PanelButton(const QString& name, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
}

void PanelButton::setHovered(bool on) {
    if (hovered_ == on) return;
    hovered_ = on;
    emit hoverChanged(on);
}

void PanelButton::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    setHovered(true);
}

void PanelButton::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    setHovered(false);
}

void PanelButton::showEvent(QShowEvent* e) {
    QLabel::showEvent(e);
    // The pointer may be anywhere by now; the next move over the panel lights it again.
    setHovered(false);
}

void PanelButton::hideEvent(QHideEvent* e) {
    QLabel::hideEvent(e);
    // A press cut short by hiding must not turn a later release into a click.
    pressedInside_ = false;
    setHovered(false);
}

void PanelButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pressedInside_ = true;
    emit pressed();
}

void PanelButton::mouseReleaseEvent(QMouseEvent* e) {
    // Worked out before the flag is cleared below; dragging off the panel before letting go
    // cancels the click.
    const bool click = pressedInside_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressedInside_ = false;
    if (click) emit clicked();
}

} // namespace tavorn
