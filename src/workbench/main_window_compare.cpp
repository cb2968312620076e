// The JPEG comparison: loading the original, generating "preview.jpg" and
// reporting the compression, with its warning and the scanning line.
#include "workbench/main_window.h"

#include "platform/keyboard_light.h"
#include "platform/prompts.h"

#include <QFileInfo>

namespace tavorn {

namespace {
QString bytesLabel(int64_t n) {
    return QString::fromStdString(FormatThousands(uint64_t(std::max<int64_t>(n, 0)))) + QStringLiteral(" bytes");
}
} // namespace

void TForm1::LoadPicture(const QString& path) {
    warning_.resetForNewPicture();
    old->move(0, 0);
    new_->move(0, 0);

    Picture loaded;
    try {
        loaded = Picture::load(path.toStdString());
    } catch (const PictureMemoryError&) {
        // Not a bad file: say what really happened, naming it.
        old->setPicture(Picture());
        prompts_->message(QStringLiteral("Memória insuficiente para abrir ") + QFileInfo(path).fileName());
        return;
    } catch (const PictureError&) {
        old->setPicture(Picture());
        prompts_->message(QStringLiteral("Formato Inválido"));
        return;
    }
    // Icons and metafiles load but cannot be compared: refuse them before
    // anything changes, so the previous comparison stays on screen.
    if (loaded.kind() == PictureKind::Other || loaded.bitmap().empty()) {
        prompts_->message(QStringLiteral("Formato Inválido"));
        return;
    }

    const QString dim = QStringLiteral("%1 x %2").arg(loaded.width()).arg(loaded.height());
    setLabel("oldinfotype", QString::fromStdString(PictureKindName(loaded)));
    setLabel("olddim", dim);
    setLabel("newdim", dim);
    if (settings().oani) Timer2->start();
    zoomStepX_ = loaded.width() / 4;
    zoomStepY_ = loaded.height() / 4;
    // Only PNG keeps its own kind; every other original becomes its bitmap
    // here, so the view converts it once and no generation decodes it again.
    if (loaded.kind() != PictureKind::Png && loaded.kind() != PictureKind::Bitmap)
        loaded = Picture::fromBitmap(loaded.bitmap());
    old->setPicture(std::move(loaded));
    originalBytes_ = FileSizeOf(path.toStdString());
    setLabel("oldinfobyte", bytesLabel(originalBytes_));
    SpeedButton8->setEnabled(true);
    setLabel("oldinfoname", QFileInfo(path).fileName());
    GenerateJpeg();
}

void TForm1::GenerateJpeg() {
    // After a failed load the knob stays enabled with no original: nothing to do.
    const Picture& original = old->picture();
    if (original.empty() || original.kind() == PictureKind::Other) return;
    generationPending_ = false;

    JpegOptions opt;
    opt.grayscale = bw->isChecked();
    opt.progressive = settings().progress;
    opt.quality = quality();

    // The original's own pixels are encoded in place: the knob drag runs
    // this for every move, so no copy of a large photo is made here.
    // A failed write is an unexpected error: it reaches the application's handler.
    GeneratedJpeg generated = generateJpegFile(originalAsBitmap(original), opt, workFolder_ + "preview.jpg");
    new_->setPicture(std::move(generated.picture));
    Image12->setEnabled(true);
    JpegGenerated = true;
    generatedBytes_ = generated.fileSize;
    setLabel("newinfobyte", bytesLabel(generatedBytes_));
    setLabel("newinfotype", QStringLiteral("Jpeg"));
    setLabel("newinfoname", QStringLiteral("preview.jpg"));
    UpdateCompression();
    emit jpegRegenerated();
}

void TForm1::UpdateCompression() {
    const int p = compressionPercent(originalBytes_, generatedBytes_);
    setLabel("infoc", QStringLiteral("%1 %").arg(p));
    setLabel("infoq", QStringLiteral("%1 %").arg(quality()));
    if (!warningShouldRun(p, warning_.done())) {
        scroll->hide();
        newinfobyte->setStyleSheet(QStringLiteral("color: white;"));
        alerta->stop();
        SetScrollLockLed(false);
    } else {
        if (!alerta->isActive()) alerta->start();
        scroll->show();
    }
    cprogress->setHeldValue(p);
}

void TForm1::SetScrollLockLed(bool on) {
    KeyboardLight::setScrollLock(on);
    emit scrollLockLedSet(on);
}

void TForm1::alertaTimer() {
    // The generated size has no hint of its own; the warning gives it one.
    newinfobyte->setToolTip(QStringLiteral("O arquivo gerado é maior do que o original"));
    const WarningState::Tick t = warning_.tick();
    newinfobyte->setStyleSheet(t.labelRed ? QStringLiteral("color: red;") : QStringLiteral("color: white;"));
    SetScrollLockLed(warning_.scrollLockPhase());
    if (t.stop) {
        SetScrollLockLed(false);
        alerta->stop();
    }
}

void TForm1::Timer2Timer() {
    if (!settings().oani) {
        Timer2->stop();
        indica->hide();
        return;
    }
    indica->show();
    indica->raise();
    indica->move(indica->x(), indica->y() + indicatorStep_);
    if (indica->y() == 0) indicatorStep_ = 1;
    if (indica->y() == kIndicatorBottom) indicatorStep_ = -1;
}

} // namespace tavorn
