// The JPEG comparison: loading the original, generating "preview.jpg" and
// reporting the compression, with its warning and the scanning line.
#include "workbench/main_window.h"

#include "platform/keyboard_light.h"
#include "platform/messages.h"
#include "platform/prompts.h"

#include "workbench/format_race_dialog.h"
#include "workbench/jpeg_quality.h"
#include "workbench/ssim.h"
#include "workbench/startup_rules.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPointer>

#include <memory>

#include <optional>

namespace tavorn {

namespace {
QString bytesLabel(int64_t n) { return QString::fromStdString(bytesText(n)); }
} // namespace

namespace {

// The busy cursor while a picture is decoded, encoded and shown.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

const QString kNoDisplayMemory = QStringLiteral("Memória insuficiente para mostrar a imagem");

std::string previewIn(const std::string& folder) { return folder + "preview.jpg"; }

} // namespace

void MainWindow::LoadPicture(const QString& path) { loadPicture(path, kInvalidFormatMessage); }

FormatRaceDialog* MainWindow::formatRaceDialog() const { return formatRace; }

void MainWindow::LoadCommandLinePicture(const QString& path) {
    loadPicture(path, QString::fromUtf8(kNoPictureMessage));
}

void MainWindow::loadPicture(const QString& path, const QString& unreadableMessage) {
    std::optional<BusyCursor> busy(std::in_place);
    warning_.resetForNewPicture();
    old->move(0, 0);
    new_->move(0, 0);

    Picture loaded;
    try {
        loaded = Picture::load(path.toStdString());
    } catch (const PictureMemoryError&) {
        // Not a bad file: say what really happened, naming it.
        old->setPicture(Picture());
        prompts_->message(QString::fromUtf8(kMemoryToOpenText) + QFileInfo(path).fileName());
        return;
    } catch (const PictureError&) {
        old->setPicture(Picture());
        busy.reset();
        prompts_->message(unreadableMessage);
        return;
    }
    // Icons and metafiles load but cannot be compared: refuse them before
    // anything changes, so the previous comparison stays on screen.
    if (loaded.kind() == PictureKind::Other || loaded.bitmap().empty()) {
        busy.reset();
        prompts_->message(kInvalidFormatMessage);
        return;
    }

    const QString dim = QString::fromStdString(dimensionsText(loaded.width(), loaded.height()));
    originalTypeLabel->setText(QString::fromStdString(kindWithQuality(loaded)));
    sourceQuality_ = 0;
    if (loaded.kind() == PictureKind::Jpeg)
        if (const auto e = estimateJpegQuality(ByteView(loaded.jpegBytes().data(), loaded.jpegBytes().size())))
            sourceQuality_ = e->quality;
    originalDimensionsLabel->setText(dim);
    generatedDimensionsLabel->setText(dim);
    if (settings().oani) indicatorTimer->start();
    zoomStepX_ = loaded.width() / 4;
    zoomStepY_ = loaded.height() / 4;
    const bool png = loaded.kind() == PictureKind::Png;
    // Only PNG keeps its own kind; every other original becomes its bitmap
    // here, so the view converts it once and no generation decodes it again.
    if (!png && loaded.kind() != PictureKind::Bitmap) loaded = Picture::fromBitmap(loaded.bitmap());
    if (!old->setPicture(std::move(loaded))) {
        old->setPicture(Picture());
        busy.reset();
        prompts_->message(kNoDisplayMemory);
        return;
    }
    if (png) {
        // Our reader keeps no alpha (the JPEG has none); the view shows it.
        QImage shown(path);
        if (shown.hasAlphaChannel()) old->setTransparentImage(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    originalBytes_ = FileSizeOf(path.toStdString());
    originalBytesLabel->setText(bytesLabel(originalBytes_));
    viewButton->setEnabled(true);
    originalNameLabel->setText(QFileInfo(path).fileName());
    GenerateJpeg();
}

void MainWindow::GenerateJpeg() {
    // After a failed load the knob stays enabled with no original: nothing to do.
    const Picture& original = old->picture();
    if (original.empty() || original.kind() == PictureKind::Other) return;
    generationPending_ = false;
    // A knob's generation on its way would write the file after this one.
    stopBackgroundGeneration();
    scorer_->cancel(); // the last one's score stops here

    JpegOptions opt;
    opt.grayscale = grayscaleCheck->isChecked();
    opt.progressive = settings().progress;
    opt.quality = quality();

    // The original's own pixels are encoded in place: the knob drag runs
    // this for every move, so no copy of a large photo is made here.
    // A failed write is an unexpected error: it reaches the application's handler.
    Bytes encoded = writeJpegFile(originalAsBitmap(original), opt, previewIn(workFolder_));
    generatedBytes_ = int64_t(encoded.size());
    // The previous generation goes before the new one is decoded, so two
    // of them are never held at once.
    new_->setPicture(Picture());
    if (!new_->setPicture(Picture::decode(std::move(encoded), ".jpg"))) {
        new_->setPicture(Picture());
        prompts_->message(kNoDisplayMemory);
    }
    showGenerationFacts();
    scoreGeneration();
}

void MainWindow::stopBackgroundGeneration() { generator_->cancelAndWait(); }

void MainWindow::settleGeneration() {
    if (generator_->busy() || new_->reduced()) GenerateJpeg();
}

void MainWindow::postGeneration(bool atRest) {
    const Picture& original = old->picture();
    if (original.empty() || original.kind() == PictureKind::Other) return;
    JpegOptions opt;
    opt.grayscale = grayscaleCheck->isChecked();
    opt.progressive = settings().progress;
    opt.quality = quality();
    // The original's pixels are read in place: replacing them waits for this
    // generation to stop first (stopBackgroundGeneration).
    const Bitmap* source = &originalAsBitmap(original);
    const std::string path = previewIn(workFolder_);
    const QSize box = new_->size();
    // While the knob moves the whole generated picture is not kept while
    // the next is made: the view keeps what it draws, and a zoom reads the
    // file back (showWholeGenerated).
    if (!atRest) new_->reduceToDrawnSize();
    generator_->post([this, source, opt, path, box, atRest]() -> LatestWork::Completion {
        if (atRest) {
            Bytes file = writeJpegFile(*source, opt, path);
            const int64_t bytes = int64_t(file.size());
            auto shown = std::make_shared<Picture>(Picture::decode(std::move(file), ".jpg"));
            return [this, bytes, shown] { showGeneration(bytes, std::move(*shown), QSize()); };
        }
        auto g = std::make_shared<GeneratedPreview>(
            generatePreviewFile(*source, opt, path, std::max(1, box.width()), std::max(1, box.height())));
        return [this, g] {
            showGeneration(g->fileSize, Picture::fromBitmap(std::move(g->view.bitmap), PictureKind::Jpeg),
                           QSize(g->view.width, g->view.height));
        };
    });
}

void MainWindow::showGeneration(int64_t bytes, Picture picture, QSize fullSize) {
    scorer_->cancel(); // the last one's score stops here
    generatedBytes_ = bytes;
    const bool reduced = fullSize.isValid();
    new_->setPicture(Picture());
    if (!(reduced ? new_->setReducedPicture(std::move(picture), fullSize) : new_->setPicture(std::move(picture)))) {
        new_->setPicture(Picture());
        prompts_->message(kNoDisplayMemory);
    }
    showGenerationFacts();
    // The score compares whole pictures: it waits for the knob to rest.
    if (reduced) {
        scoreLabel->clear();
        scoreLabel->setToolTip(QString());
    } else {
        scoreGeneration();
    }
}

void MainWindow::showWholeGenerated() {
    if (!new_->reduced()) return;
    BusyCursor busy;
    // The file behind the view, read back, unless the knob has moved on
    // since or the file is not the one shown: then the knob's own place,
    // generated now.
    if (generationPending_ || generator_->busy()) return GenerateJpeg();
    Picture whole;
    try {
        Bytes file = readFile(previewIn(workFolder_));
        if (int64_t(file.size()) == generatedBytes_) whole = Picture::decode(std::move(file), ".jpg");
    } catch (const std::exception&) {
        // gone or unreadable: generated again below
    }
    if (whole.empty()) return GenerateJpeg();
    if (!new_->setPicture(std::move(whole))) {
        new_->setPicture(Picture());
        prompts_->message(kNoDisplayMemory);
    }
    scoreGeneration();
}

// SSIM never delays the knob: the luma planes are taken now, the score is
// computed off the interface thread and shown only if no newer generation
// has started meanwhile.
void MainWindow::scoreGeneration() {
    scorer_->cancel();
    scoreLabel->clear();
    scoreLabel->setToolTip(QString());
    const Picture& generated = new_->picture();
    const Picture& original = old->picture();
    if (generated.empty() || original.empty() || original.kind() == PictureKind::Other) return;
    auto planes = std::make_shared<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>();
    try {
        planes->first = lumaPlane(originalAsBitmap(original));
        planes->second = lumaPlane(generated.bitmap());
    } catch (const std::exception&) {
        return; // no memory for the score: the comparison itself stands
    }
    const int w = generated.width(), h = generated.height();
    scorer_->post([this, scorer = scorer_, planes, w, h]() mutable -> LatestWork::Completion {
        const auto value = ssimOfPlanes(planes->first.data(), planes->second.data(), w, h,
                                        [scorer] { return scorer->superseded(); });
        planes.reset(); // the planes go before the score is shown, not after
        if (!value) return {};
        return [this, v = *value] { showScore(v); };
    });
}

void MainWindow::showScore(double value) {
    const QString score = QString::fromStdString(ssimText(value));
    const bool above = sourceQuality_ > 0 && quality() > sourceQuality_;
    // The whole advice in the tooltip; on the line, the longest form that fits.
    QStringList forms;
    if (above) {
        forms << score + QStringLiteral(" · acima da original (q %1)").arg(sourceQuality_)
              << score + QStringLiteral(" · acima de q %1").arg(sourceQuality_);
        scoreLabel->setToolTip(score + QStringLiteral(" · ") + aboveSourceAdvice(sourceQuality_));
        scoreLabel->setStyleSheet(QStringLiteral("QLabel#ssim { color: #ffcf6b; font-size: 11px; }"));
    } else {
        scoreLabel->setToolTip(score + QStringLiteral(": semelhança com a original (1 = idêntica)"));
        scoreLabel->setStyleSheet(QStringLiteral("QLabel#ssim { color: #b8d8ff; font-size: 11px; }"));
    }
    forms << score;
    scoreLabel->ensurePolished();
    const int room = scoreLabel->contentsRect().width();
    QString shown = forms.last();
    for (const QString& f : forms)
        if (scoreLabel->fontMetrics().horizontalAdvance(f) <= room) {
            shown = f;
            break;
        }
    scoreLabel->setText(shown);
    emit qualityScored(value);
}

QString MainWindow::aboveSourceAdvice(int sourceQuality) {
    return QStringLiteral("acima da qualidade da original (q %1): não recupera detalhes, só aumenta o arquivo")
        .arg(sourceQuality);
}

void MainWindow::chooseTargetSize() {
    const Picture& original = old->picture();
    if (original.empty() || original.kind() == PictureKind::Other) return;
    const QString text = prompts_->askText(QStringLiteral("Tamanho alvo"),
                                           QStringLiteral("Tamanho máximo do JPEG (ex.: 250k, 1.5M ou bytes):"));
    if (text.trimmed().isEmpty()) return;
    const auto target = parseSizeText(text.toStdString());
    if (!target) {
        prompts_->message(QStringLiteral("Tamanho inválido: ") + text + QStringLiteral("\rUse por exemplo 250k, 1.5M ou bytes"));
        return;
    }
    JpegOptions opt;
    opt.grayscale = grayscaleCheck->isChecked();
    opt.progressive = settings().progress;
    TargetQuality found;
    {
        BusyCursor busy;
        found = findQualityForSize(originalAsBitmap(original), opt, *target);
    }
    // Above the source JPEG's own quality the file only grows: its own
    // quality is the most the target can usefully take.
    const bool aboveSource = found.fits && sourceQuality_ > 0 && found.quality > sourceQuality_;
    setQuality(aboveSource ? sourceQuality_ : found.quality);
    GenerateJpeg();
    if (aboveSource)
        prompts_->message(QStringLiteral("O tamanho alvo permitiria a qualidade %1, ").arg(found.quality) +
                          aboveSourceAdvice(sourceQuality_) +
                          QStringLiteral(".\rA qualidade ficou em %1, a da original.").arg(sourceQuality_));
    if (!found.fits)
        prompts_->message(QStringLiteral("Nem a qualidade 1 fica abaixo de %1: o JPEG tem %2.\rA qualidade ficou em 1.")
                              .arg(QString::fromStdString(bytesText(*target)),
                                   QString::fromStdString(bytesText(found.bytes))));
}

void MainWindow::compareFormats() {
    const Picture& original = old->picture();
    const Picture& shown = new_->picture();
    if (original.empty() || original.kind() == PictureKind::Other || shown.empty()) return;
    if (formatRace) formatRace->close();
    auto* dialog = new FormatRaceDialog(*prompts_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    formatRace = dialog;
    RaceOptions options;
    options.jpegProgressive = settings().progress;
    // The JPEG on screen is one of the race's own JPEGs unless it is grey.
    const bool sameJpeg = !grayscaleCheck->isChecked() && shown.kind() == PictureKind::Jpeg;
    dialog->start(originalAsBitmap(original), shown.bitmap(), options, sameJpeg ? shown.jpegBytes() : Bytes{}, quality());
    dialog->open();
}

void MainWindow::UpdateCompression() {
    const int p = compressionPercent(originalBytes_, generatedBytes_);
    compressionLabel->setText(QString::fromStdString(percentText(p)));
    qualityLabel->setText(QString::fromStdString(percentText(quality())));
    if (!warningShouldRun(p, warning_.done())) {
        warningTicker->hide();
        generatedBytesLabel->setStyleSheet(QStringLiteral("color: white;"));
        warningBlinkTimer->stop();
        SetScrollLockLed(false);
    } else {
        if (!warningBlinkTimer->isActive()) warningBlinkTimer->start();
        warningTicker->show();
    }
    compressionBar->setHeldValue(p);
}

void MainWindow::SetScrollLockLed(bool on) {
    KeyboardLight::setScrollLock(on);
    emit scrollLockLedSet(on);
}

void MainWindow::blinkWarning() {
    // The generated size has no hint of its own; the warning gives it one.
    generatedBytesLabel->setToolTip(QStringLiteral("O arquivo gerado é maior do que o original"));
    const WarningState::Tick t = warning_.tick();
    generatedBytesLabel->setStyleSheet(t.labelRed ? QStringLiteral("color: red;") : QStringLiteral("color: white;"));
    SetScrollLockLed(warning_.scrollLockPhase());
    if (t.stop) {
        SetScrollLockLed(false);
        warningBlinkTimer->stop();
    }
}

void MainWindow::moveIndicator() {
    if (!settings().oani) {
        indicatorTimer->stop();
        scanLine->hide();
        return;
    }
    scanLine->show();
    scanLine->raise();
    scanLine->move(scanLine->x(), scanLine->y() + indicatorStep_);
    if (scanLine->y() == 0) indicatorStep_ = 1;
    if (scanLine->y() == kIndicatorBottom) indicatorStep_ = -1;
}

// The generated side's facts once its picture is on screen.
void MainWindow::showGenerationFacts() {
    qualityKnob->setEnabled(true);
    JpegGenerated = true;
    generatedBytesLabel->setText(bytesLabel(generatedBytes_));
    generatedTypeLabel->setText(QStringLiteral("Jpeg"));
    generatedNameLabel->setText(QStringLiteral("preview.jpg"));
    UpdateCompression();
    emit jpegRegenerated();
}

} // namespace tavorn
