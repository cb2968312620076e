/*
 * Shows a dialog that compares image formats against the JPEG on screen and lets the user save
 * each result. start() copies its inputs and hands the work to a pool thread, which scores the
 * shown JPEG, uses that score as the target and runs raceFormats. The worker touches no widget: it
 * posts closures to the GUI thread, which call showTarget, showProgress and then showResult or
 * showFailure. The worker and the dialog share just a cancel flag, while running_ and entries_
 * belong to the GUI thread. One button cancels during a race and closes the window otherwise.
 */
#include "workbench/format_race_dialog.h"

#include "picture/file_write.h"
#include "picture/picture.h"
#include "platform/error_handler.h"
#include "platform/messages.h"
#include "platform/prompts.h"
#include "workbench/jpeg_generation.h"
#include "workbench/ssim.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tavorn {

// Held by shared_ptr from both the dialog and the worker, so the flag outlives a dialog destroyed
// in mid-race. start() makes a new one for each race, so cancelling an old race leaves the new one
// running.
struct FormatRaceDialog::Shared {
    std::atomic<bool> cancel{false};
};

namespace {

const QString kRaceMemoryMessage = QStringLiteral("Memória insuficiente para comparar os formatos");

// "0,958": the workbench's SSIM text without its prefix.
QString ssimNumber(double ssim) { return QString::fromStdString(ssimText(ssim)).mid(5); }

QString bytesLabel(int64_t n) { return QString::fromStdString(bytesText(n)); }

} // namespace

QString FormatRaceDialog::formatLabel(RaceFormat f) {
    switch (f) {
    case RaceFormat::Jpeg: return QStringLiteral("Jpeg");
    case RaceFormat::Webp: return QStringLiteral("WebP");
    case RaceFormat::Avif: return QStringLiteral("Avif");
    }
    return {};
}

FormatRaceDialog::FormatRaceDialog(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("compararformatos"));
    setWindowTitle(QStringLiteral("Comparar formatos"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    targetLabel = new QLabel(this);
    targetLabel->setObjectName(QStringLiteral("alvo"));
    targetLabel->setWordWrap(true);
    column->addWidget(targetLabel);

    resultsTable = new QTableWidget(0, 6, this);
    resultsTable->setObjectName(QStringLiteral("tabela"));
    resultsTable->setAccessibleName(QStringLiteral("Formatos comparados"));
    resultsTable->setHorizontalHeaderLabels({QStringLiteral("Formato"), QStringLiteral("Qualidade"), QStringLiteral("Tamanho"),
                                       QStringLiteral("SSIM"), QStringLiteral("Tempo"), QString()});
    resultsTable->verticalHeader()->hide();
    resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsTable->setSelectionMode(QAbstractItemView::NoSelection);
    resultsTable->setFocusPolicy(Qt::NoFocus);
    resultsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections above, which would otherwise reset this column; the
    // save column takes the width left over.
    resultsTable->horizontalHeader()->setSectionResizeMode(SaveColumn, QHeaderView::Stretch);
    resultsTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultsTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the three formats, no more.
    resultsTable->setFixedHeight(resultsTable->horizontalHeader()->sizeHint().height() +
                           3 * resultsTable->verticalHeader()->defaultSectionSize() + 2 * resultsTable->frameWidth());
    resultsTable->setMinimumWidth(540);
    column->addWidget(resultsTable);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("situacao"));
    statusLabel->setMinimumHeight(statusLabel->fontMetrics().height());
    column->addWidget(statusLabel);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progresso"));
    progressBar->setAccessibleName(QStringLiteral("Andamento da comparação"));
    // A thousand steps match showProgress, which scales a fraction of 0..1 by 1000.
    progressBar->setRange(0, 1000);
    progressBar->setTextVisible(false);
    progressBar->setMaximumHeight(12);
    // The bar is hidden when a race ends; keeping its space stops the layout from jumping.
    QSizePolicy keep = progressBar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar->setSizePolicy(keep);
    column->addWidget(progressBar);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelButton->setObjectName(QStringLiteral("cancelar"));
    buttons->addWidget(cancelButton);
    column->addLayout(buttons);
    // One handler serves both roles of the button: running_ decides between cancelling and
    // closing, and the label just follows it.
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelOrClose(); });
}

FormatRaceDialog::~FormatRaceDialog() {
    // A race still running for a closed window stops at its next encode.
    if (shared_) shared_->cancel = true;
}

// Call on the GUI thread. shown must have the width and height of sourceAny, because the two luma
// planes are compared using the source's size alone. options.ssim is replaced by the measured
// score, and an empty shownFile means the race gets no ready-made JPEG.
void FormatRaceDialog::start(const Bitmap& sourceAny, const Bitmap& shown, RaceOptions options, const Bytes& shownFile,
                             int shownQuality) {
    // A race already under way is told to stop through its own flag before shared_ is pointed at a
    // new one.
    if (shared_) shared_->cancel = true;
    shared_ = std::make_shared<Shared>();
    // Everything from here to the status text undoes what an earlier race left: its rows, the
    // hidden bar, and the button that showResult or showFailure relabelled.
    running_ = true;
    entries_.clear();
    smallest_ = -1;
    resultsTable->setRowCount(0);
    progressBar->setValue(0);
    progressBar->show();
    cancelButton->setText(QStringLiteral("Cancelar"));
    cancelButton->setEnabled(true);
    targetLabel->setText(QStringLiteral("Medindo o JPEG na tela..."));
    statusLabel->setText(QStringLiteral("Comparando os formatos..."));

    // Copies: the workbench may load another picture meanwhile.
    std::shared_ptr<Bitmap> source;
    std::shared_ptr<std::vector<uint8_t>> shownLuma;
    try {
        // Converted to 24 bits here, so the race uses this copy as it is instead of converting
        // again.
        source = std::make_shared<Bitmap>(sourceAny.bpp() == 24 ? sourceAny : sourceAny.toRgb24());
        shownLuma = std::make_shared<std::vector<uint8_t>>(lumaPlane(shown));
        // The quality is raised to at least 1 because the JPEG search starts at 1 and drops known
        // files below that. The score of 0 is a placeholder that the worker fills in once it has
        // measured the target.
        if (!shownFile.empty())
            options.known.push_back(RaceKnownFile{RaceFormat::Jpeg, std::max(1, shownQuality), shownFile, 0});
    } catch (const std::exception&) {
        // No worker has started at this point, so the failure is shown directly, and raceEnded is
        // emitted before start() returns.
        showFailure(kRaceMemoryMessage);
        return;
    }
    // Becomes null when the dialog is destroyed. It is tested inside the posted closure, on the
    // GUI thread where the dialog also dies, so the dialog cannot vanish between the test and the
    // call.
    QPointer<FormatRaceDialog> self(this);
    auto post = [self](std::function<void(FormatRaceDialog*)> fn) {
        // qApp is the receiver because the dialog may be gone by the time the call is delivered.
        // Queued calls run on the GUI thread in the order posted, so the target text comes before
        // progress and progress before the result.
        QMetaObject::invokeMethod(qApp, [self, fn = std::move(fn)] { if (self) fn(self.data()); },
                                  Qt::QueuedConnection);
    };
    // The closure owns all it needs through copies and shared pointers and does not capture this.
    // It is mutable because it releases shownLuma and writes to options.
    QThreadPool::globalInstance()->start([post, shared = shared_, source, shownLuma, options]() mutable {
        try {
            const std::vector<uint8_t> luma = lumaPlane(*source);
            const auto target = ssimOfPlanes(luma.data(), shownLuma->data(), source->width(), source->height(),
                                             [&shared] { return shared->cancel.load(); });
            // The shown picture's plane is no longer needed, so its memory is released before the
            // encoders start.
            shownLuma.reset();
            // An empty score has two causes: the cancel callback stopped the comparison, or the
            // picture is too small to score. The flag tells them apart.
            if (!target) {
                if (shared->cancel) {
                    post([](FormatRaceDialog* d) { d->showResult(RaceResult{true, {}}, 0); });
                    return;
                }
                // Caught by the last handler below, which turns it into a showFailure call.
                throw PictureError(kTooSmallToCompareText);
            }
            // Set before raceFormats runs, so the JPEG on screen becomes the bar the other files
            // must meet.
            options.ssim = *target;
            // A score equal to the target passes the search's >= test. The JPEG search therefore
            // starts with one quality known to reach it and does not encode that one again.
            for (RaceKnownFile& k : options.known) k.ssim = *target; // the JPEG on screen scores the target itself
            post([s = *target](FormatRaceDialog* d) { d->showTarget(s); });
            // std::function needs a copyable closure, so the result travels behind a shared_ptr;
            // copying the closure then copies a pointer, not the encoded files.
            auto result = std::make_shared<RaceResult>(
                raceFormats(*source, options, &shared->cancel, [&post](const RaceProgress& p) {
                    post([p](FormatRaceDialog* d) { d->showProgress(p.fraction, p.format); });
                }));
            post([result, s = *target](FormatRaceDialog* d) { d->showResult(std::move(*result), s); });
        } catch (const PictureMemoryError&) {
            // Memory failures get a fixed text, so these two handlers must come before the general
            // one.
            post([](FormatRaceDialog* d) { d->showFailure(kRaceMemoryMessage); });
        } catch (const std::bad_alloc&) {
            post([](FormatRaceDialog* d) { d->showFailure(kRaceMemoryMessage); });
        } catch (const std::exception&) {
            // The text is built in the capture, while the exception is still being handled on this
            // thread; inside the posted body there would be no current exception.
            post([m = currentFailureText()](FormatRaceDialog* d) { d->showFailure(m); });
        }
    });
}

void FormatRaceDialog::showTarget(double ssim) {
    targetLabel->setText(QStringLiteral("O menor arquivo de cada formato com SSIM de pelo menos %1 (o do JPEG na tela)")
                      .arg(ssimNumber(ssim)));
}

void FormatRaceDialog::showProgress(double fraction, RaceFormat f) {
    // Ignores progress that arrives when no race is running, so it cannot overwrite the final
    // status.
    if (!running_) return;
    // Adding 0.5 rounds to the nearest step: 0.3337 gives 334, where plain truncation would give
    // 333.
    progressBar->setValue(int(fraction * 1000 + 0.5));
    // After a cancel the bar may still move, but "Cancelando..." stays until the worker answers.
    if (!shared_->cancel) statusLabel->setText(QStringLiteral("Comparando os formatos... (%1)").arg(formatLabel(f)));
}

// Last step of a race that did not fail. running_ is cleared first, so that closing the window
// from here on really closes it.
void FormatRaceDialog::showResult(RaceResult result, double target) {
    running_ = false;
    progressBar->hide();
    cancelButton->setEnabled(true);
    if (result.cancelled) {
        statusLabel->setText(QStringLiteral("Cancelado"));
        // A cancelled race shows no rows, even if some formats had finished: listeners get
        // raceEnded(true) and the window closes.
        emit raceEnded(true);
        QDialog::reject();
        return;
    }
    entries_ = std::move(result.entries);
    // Computed after the move because smallest_ is an index into entries_; -1 means that no format
    // reached the target, and then no row is marked.
    smallest_ = smallestRaceEntry(entries_);
    resultsTable->setRowCount(int(entries_.size()));
    for (int row = 0; row < int(entries_.size()); ++row) {
        const RaceEntry& e = entries_[size_t(row)];
        const bool marked = row == smallest_;
        // Builds one cell of the current row and hands it to the table, which owns it from then
        // on. The winner's row gets bold text on a green background.
        auto cell = [&](int col, const QString& text, Qt::Alignment align) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(align | Qt::AlignVCenter);
            if (marked) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setBackground(QColor(0xd8, 0xf0, 0xd0));
            }
            resultsTable->setItem(row, col, item);
        };
        QString name = formatLabel(e.format);
        if (marked) name += QStringLiteral("  ◀ menor");
        cell(FormatColumn, name, Qt::AlignLeft);
        // Two kinds of row have no winning file. An encoder error puts its message in the size
        // column and dashes for quality and SSIM. A format that missed the target says so there
        // and shows the score of its highest quality.
        if (!e.error.empty() || !e.reached) {
            cell(QualityColumn, QStringLiteral("—"), Qt::AlignRight);
            cell(BytesColumn, e.error.empty() ? QStringLiteral("não chega a %1").arg(ssimNumber(target))
                                              : QString::fromStdString(e.error),
                 Qt::AlignLeft);
            cell(SsimColumn, e.error.empty() ? ssimNumber(e.ssim) : QStringLiteral("—"), Qt::AlignRight);
        } else {
            cell(QualityColumn, QString::number(e.quality), Qt::AlignRight);
            cell(BytesColumn, bytesLabel(int64_t(e.file.size())), Qt::AlignRight);
            cell(SsimColumn, ssimNumber(e.ssim), Qt::AlignRight);
        }
        cell(TimeColumn, QStringLiteral("%1 ms").arg(qRound64(e.milliseconds)), Qt::AlignRight);
        auto* save = new QPushButton(QStringLiteral("Salvar"), resultsTable);
        save->setObjectName(QStringLiteral("salvar") + QString::fromLatin1(raceFormatName(e.format)));
        save->setAccessibleName(QStringLiteral("Salvar ") + formatLabel(e.format));
        // A format that missed the target still carries the file of its highest quality, so a
        // non-empty file is not enough to offer saving.
        save->setEnabled(e.reached && !e.file.empty());
        // The button remembers its row number, which is also the index into entries_; saveRow
        // checks it again when clicked.
        connect(save, &QPushButton::clicked, this, [this, row] { saveRow(row); });
        resultsTable->setCellWidget(row, SaveColumn, save);
    }
    if (smallest_ >= 0) {
        const RaceEntry& best = entries_[size_t(smallest_)];
        statusLabel->setText(QStringLiteral("Menor: %1, qualidade %2, %3")
                              .arg(formatLabel(best.format))
                              .arg(best.quality)
                              .arg(bytesLabel(int64_t(best.file.size()))));
    } else {
        statusLabel->setText(QStringLiteral("Nenhum formato chega a SSIM %1").arg(ssimNumber(target)));
    }
    cancelButton->setText(QStringLiteral("Fechar"));
    // The argument says whether the race was cancelled, so false also covers a race in which no
    // format reached the target.
    emit raceEnded(false);
}

// Used by the worker's error handlers and by start() itself. The window is already in its closable
// state when the message goes up, and listeners hear raceEnded(false), the same signal as for a
// finished race.
void FormatRaceDialog::showFailure(const QString& message) {
    running_ = false;
    progressBar->hide();
    cancelButton->setEnabled(true);
    cancelButton->setText(QStringLiteral("Fechar"));
    statusLabel->setText(QStringLiteral("Não foi possível comparar os formatos"));
    prompts_.message(message);
    emit raceEnded(false);
}

// Writes the bytes that were measured, without encoding again, so the saved file has the size and
// SSIM shown in its row.
void FormatRaceDialog::saveRow(int row) {
    if (row < 0 || row >= int(entries_.size())) return;
    const RaceEntry& e = entries_[size_t(row)];
    if (!e.reached || e.file.empty()) return;
    const QString ext = QString::fromLatin1(raceFormatExtension(e.format));
    // The filter pairs a label with a pattern, as in "Jpeg (*.jpg)|*.jpg"; an empty answer means
    // nothing was chosen.
    const QString chosen = prompts_.saveFile(kSaveFileTitle,
                                             formatLabel(e.format) + QStringLiteral(" (*") + ext +
                                                 QStringLiteral(")|*") + ext,
                                             ext);
    if (chosen.isEmpty()) return;
    // Always the format's own extension, as the JPEG's "Salvar imagem" does.
    const QFileInfo info(chosen);
    // Replaces the last suffix or adds one: "foto.png" loses 3 + 1 characters and becomes
    // "foto.jpg", "foto" becomes "foto.jpg", and "a.b.png" becomes "a.b.jpg".
    const QString path = (info.suffix().isEmpty() ? chosen : chosen.left(chosen.size() - info.suffix().size() - 1)) + ext;
    try {
        writeFile(path.toStdString(), e.file);
    } catch (const std::exception&) {
        prompts_.message(QStringLiteral("Não foi possível gravar ") + QFileInfo(path).fileName());
    }
}

void FormatRaceDialog::cancelOrClose() {
    if (!running_) {
        QDialog::reject();
        return;
    }
    // Only asks the worker to stop. The window stays open with its button disabled until the
    // worker's posted answer reaches showResult or showFailure, which enables it again.
    shared_->cancel = true;
    cancelButton->setEnabled(false);
    statusLabel->setText(QStringLiteral("Cancelando..."));
}

// Qt sends Escape and the window's close button through reject(), so during a race they cancel
// instead of closing. The code above calls QDialog::reject() by its full name to close for real
// without coming back here.
void FormatRaceDialog::reject() { cancelOrClose(); }

} // namespace tavorn
