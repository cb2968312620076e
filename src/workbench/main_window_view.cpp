// The main window's direct interaction: title-bar dragging, the quality knob
// and fine entry, zooming, panning and the display options.
#include "workbench/main_window.h"

#include <algorithm>

#include "platform/prompts.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

namespace tavorn {

// ---- title bar ----

void TForm1::formMouseDown(QMouseEvent* e) { titleDrag_.press(e); }

void TForm1::formMouseMove(QMouseEvent* e) { titleDrag_.follow(this, e); }

void TForm1::formMouseUp() {
    titleDrag_.release();
    if (form->mouseGrabber() == form) form->releaseMouse();
    if (!settings().ajust || !TitleDrag::platformPlacesWindows()) return;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QSize screenSize = s->geometry().size();
    int left = x(), top = y();
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (left + width() > screenSize.width()) left = screenSize.width() - width();
    if (top + height() > screenSize.height()) top = screenSize.height() - height();
    move(left, top);
}

// ---- quality knob ----

void TForm1::Image12MouseDown(QMouseEvent*) { knobDrag_ = true; }

void TForm1::Image12MouseMove(QMouseEvent* e) {
    if (!knobDrag_) return;
    int left = Image12->x();
    if (left < kKnobMin || left > kKnobMax) return;
    left += int(e->position().x()) - Image12->width() / 2;
    if (left >= kKnobMax) left = kKnobMax;
    if (left <= kKnobMin) left = kKnobMin;
    Image12->move(left, Image12->y());
    if (!alerta->isActive()) SetScrollLockLed(false);
    if (settings().autoviz && !generationPending_) {
        // Moves that arrive while a generation runs are folded into one
        // generation at the knob's latest place, so the knob never lags.
        generationPending_ = true;
        QMetaObject::invokeMethod(this, &TForm1::runPendingGeneration, Qt::QueuedConnection);
    }
    // The read-outs of the quality follow the knob; the generated view, its
    // size and the compression change together with the next generation.
    qprogress->setHeldValue(quality());
    infoq->setText(QStringLiteral("%1 %").arg(quality()));
}

void TForm1::runPendingGeneration() {
    if (!generationPending_) return;
    generationPending_ = false;
    postGeneration(false);
}

void TForm1::Image12MouseUp(QMouseEvent*) {
    knobDrag_ = false;
    generationPending_ = false;
    if (!alerta->isActive()) SetScrollLockLed(false);
    // The whole picture is decoded again from the file written at rest.
    postGeneration(true);
    qprogress->setHeldValue(quality());
}

// ---- fine quality entry ----

void TForm1::qprogressClick() {
    if (!SpeedButton8->isEnabled()) return;
    fino->setText(QString::number(quality()));
    fino->show();
    fino->raise();
    fino->setFocus();
    fino->selectAll();
}

void TForm1::finoEnter() {
    bool ok = false;
    int q = fino->text().toInt(&ok);
    // An empty or unreadable entry is left open for the user to complete.
    if (!ok || q < 0) return;
    if (q > 100) {
        fino->setText(QStringLiteral("100"));
        q = 100;
    }
    UpdateCompression();
    Image12->move(q + kKnobMin, Image12->y());
    infoq->setText(fino->text());
    qprogress->setHeldValue(q);
    fino->hide();
    GenerateJpeg();
}

void TForm1::setQuality(int q) {
    q = std::clamp(q, 0, 100);
    Image12->move(q + kKnobMin, Image12->y());
    infoq->setText(QString::fromStdString(percentText(q)));
    qprogress->setHeldValue(q);
}

// ---- zoom ----

void TForm1::lupamaisClick() {
    showWholeGenerated();
    if (!old->stretch()) {
        old->setStretch(true);
        new_->setStretch(true);
    }
    old->resize(old->width() + zoomStepX_, old->height() + zoomStepY_);
    new_->resize(new_->width() + zoomStepX_, new_->height() + zoomStepY_);
    old->move(old->x() - zoomStepX_ / 2, old->y() - zoomStepY_ / 2);
    new_->move(old->pos());
}

void TForm1::lupamenosClick() {
    showWholeGenerated();
    if (old->stretch()) {
        // Views are never shrunk below one pixel; such a step is skipped whole.
        if (old->width() - zoomStepX_ < 1 || old->height() - zoomStepY_ < 1 || new_->width() - zoomStepX_ < 1 ||
            new_->height() - zoomStepY_ < 1)
            return;
        old->resize(old->width() - zoomStepX_, old->height() - zoomStepY_);
        new_->resize(new_->width() - zoomStepX_, new_->height() - zoomStepY_);
    }
    old->move(old->x() + zoomStepX_ / 2, old->y() + zoomStepY_ / 2);
    new_->move(old->pos());
}

// ---- panning ----

void TForm1::oldMouseDown(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pan_ = true;
    panGrab_ = e->position().toPoint();
    QApplication::setOverrideCursor(Qt::SizeAllCursor);
}

void TForm1::oldMouseMove(QMouseEvent* e) {
    if (!pan_) return;
    const QPoint d = e->position().toPoint() - panGrab_;
    old->move(old->pos() + d);
    new_->move(new_->pos() + d);
}

void TForm1::oldMouseUp(QMouseEvent*) {
    if (!pan_) return;
    pan_ = false;
    QApplication::restoreOverrideCursor();
}

// ---- display options ----

void TForm1::centralizar1Click() {
    if (centralizar1->isChecked()) {
        old->move(Panel3->width() / 2 - old->width() / 2, Panel3->height() / 2 - old->height() / 2);
        new_->move(Panel2->width() / 2 - new_->width() / 2, Panel2->height() / 2 - new_->height() / 2);
    } else {
        old->move(0, 0);
        new_->move(0, 0);
    }
}

void TForm1::estender1Click() {
    if (estender1->isChecked()) {
        // The panel's inside, within its one-pixel border.
        old->resize(Panel3->contentsRect().size());
        new_->resize(Panel2->contentsRect().size());
    } else {
        old->resize(old->naturalSize());
        new_->resize(new_->naturalSize());
    }
    old->setStretch(!old->stretch());
    new_->setStretch(old->stretch());
    centralizar1Click();
}

void TForm1::proporcional1Click() {
    old->setProportional(!old->proportional());
    new_->setProportional(old->proportional());
}

void TForm1::popimgPopup() {
    if (old->stretch()) estender1->setChecked(true);
    const bool none = PictureExtension(old->picture()) == "nil";
    for (QAction* a : {editar1, visualizar1, aplicarefeitos1, exportar1, tamanhoalvo1, compararformatos1}) a->setEnabled(!none);
}

void TForm1::bwClick() {
    if (PictureExtension(old->picture()) != "nil") GenerateJpeg();
}

} // namespace tavorn
