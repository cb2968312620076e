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

void MainWindow::titleBarPressed(QMouseEvent* e) { titleDrag_.press(e); }

void MainWindow::titleBarDragged(QMouseEvent* e) { titleDrag_.follow(this, e); }

void MainWindow::keepOnScreen() {
    titleDrag_.release();
    if (titleStrip->mouseGrabber() == titleStrip) titleStrip->releaseMouse();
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

void MainWindow::knobPressed(QMouseEvent*) {
    knobDrag_ = true;
    if (!encoderHold_) encoderHold_ = std::make_unique<JpegEncoderHold>();
}

void MainWindow::knobDragged(QMouseEvent* e) {
    if (!knobDrag_) return;
    int left = qualityKnob->x();
    if (left < kKnobMin || left > kKnobMax) return;
    left += int(e->position().x()) - qualityKnob->width() / 2;
    if (left >= kKnobMax) left = kKnobMax;
    if (left <= kKnobMin) left = kKnobMin;
    qualityKnob->move(left, qualityKnob->y());
    if (!warningBlinkTimer->isActive()) SetScrollLockLed(false);
    if (settings().autoviz && !generationPending_) {
        // Moves that arrive while a generation runs are folded into one
        // generation at the knob's latest place, so the knob never lags.
        generationPending_ = true;
        QMetaObject::invokeMethod(this, &MainWindow::runPendingGeneration, Qt::QueuedConnection);
    }
    // The read-outs of the quality follow the knob; the generated view, its
    // size and the compression change together with the next generation.
    qualityBar->setHeldValue(quality());
    qualityLabel->setText(QStringLiteral("%1 %").arg(quality()));
}

void MainWindow::runPendingGeneration() {
    if (!generationPending_) return;
    generationPending_ = false;
    postGeneration(false);
}

void MainWindow::knobReleased(QMouseEvent*) {
    knobDrag_ = false;
    encoderHold_.reset();
    generationPending_ = false;
    if (!warningBlinkTimer->isActive()) SetScrollLockLed(false);
    // The whole picture is decoded again from the file written at rest.
    postGeneration(true);
    qualityBar->setHeldValue(quality());
}

// ---- fine quality entry ----

void MainWindow::qualityBarClicked() {
    if (!viewButton->isEnabled()) return;
    fineQuality->setText(QString::number(quality()));
    fineQuality->show();
    fineQuality->raise();
    fineQuality->setFocus();
    fineQuality->selectAll();
}

void MainWindow::fineQualityEntered() {
    bool ok = false;
    int q = fineQuality->text().toInt(&ok);
    // An empty or unreadable entry is left open for the user to complete.
    if (!ok || q < 0) return;
    if (q > 100) {
        fineQuality->setText(QStringLiteral("100"));
        q = 100;
    }
    UpdateCompression();
    qualityKnob->move(q + kKnobMin, qualityKnob->y());
    qualityLabel->setText(fineQuality->text());
    qualityBar->setHeldValue(q);
    fineQuality->hide();
    GenerateJpeg();
}

void MainWindow::setQuality(int q) {
    q = std::clamp(q, 0, 100);
    qualityKnob->move(q + kKnobMin, qualityKnob->y());
    qualityLabel->setText(QString::fromStdString(percentText(q)));
    qualityBar->setHeldValue(q);
}

// ---- zoom ----

void MainWindow::zoomIn() {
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

void MainWindow::zoomOut() {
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

void MainWindow::originalPressed(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    pan_ = true;
    panGrab_ = e->position().toPoint();
    QApplication::setOverrideCursor(Qt::SizeAllCursor);
}

void MainWindow::originalDragged(QMouseEvent* e) {
    if (!pan_) return;
    const QPoint d = e->position().toPoint() - panGrab_;
    old->move(old->pos() + d);
    new_->move(new_->pos() + d);
}

void MainWindow::originalReleased(QMouseEvent*) {
    if (!pan_) return;
    pan_ = false;
    QApplication::restoreOverrideCursor();
}

// ---- display options ----

void MainWindow::applyCentreOption() {
    if (centreAction->isChecked()) {
        old->move(originalPanel->width() / 2 - old->width() / 2, originalPanel->height() / 2 - old->height() / 2);
        new_->move(generatedPanel->width() / 2 - new_->width() / 2, generatedPanel->height() / 2 - new_->height() / 2);
    } else {
        old->move(0, 0);
        new_->move(0, 0);
    }
}

void MainWindow::applyStretchOption() {
    if (stretchAction->isChecked()) {
        // The panel's inside, within its one-pixel border.
        old->resize(originalPanel->contentsRect().size());
        new_->resize(generatedPanel->contentsRect().size());
    } else {
        old->resize(old->naturalSize());
        new_->resize(new_->naturalSize());
    }
    old->setStretch(!old->stretch());
    new_->setStretch(old->stretch());
    applyCentreOption();
}

void MainWindow::applyProportionalOption() {
    old->setProportional(!old->proportional());
    new_->setProportional(old->proportional());
}

void MainWindow::pictureMenuAboutToShow() {
    if (old->stretch()) stretchAction->setChecked(true);
    const bool none = PictureExtension(old->picture()) == "nil";
    for (QAction* a : {editAction, viewAction, effectsAction, exportAction, targetSizeAction, compareFormatsAction})
        a->setEnabled(!none);
}

void MainWindow::grayscaleToggled() {
    if (PictureExtension(old->picture()) != "nil") GenerateJpeg();
}

} // namespace tavorn
