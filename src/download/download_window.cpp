/*
 * Takes a typed address through to a picture opened in the workbench. startDownload gets a plan,
 * creates a UrlTransfer and connects it; progress and the end come back through transferProgress
 * and transferFinished. The shared state is transfer_, set while a transfer runs: it blocks a
 * second start and tells a cancel whether there is something to stop. An attempt that passes the
 * length test ends in endDownload, which resets and closes the window, and then in downloadEnded.
 */
#include "download/download_window.h"

#include "download/download_check.h"
#include "download/download_name.h"
#include "picture/picture.h"
#include "platform/messages.h"
#include "platform/prompts.h"
#include "workbench/workbench_access.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tavorn {

namespace {

constexpr int kWindowWidth = 440;
// The bar counts fixed steps instead of bytes, because QProgressBar takes int values and a byte
// count is a qint64.
constexpr int kBarSteps = 1000;

// Rounds up, so a few bytes do not show as 0 KB: 1 and 1024 bytes give 1 KB, 1025 give 2 KB.
QString sizeText(qint64 bytes) {
    const uint64_t kb = (uint64_t(bytes) + 1023) / 1024;
    return QString::fromStdString(FormatThousands(kb)) + QStringLiteral(" KB");
}

// The extension a download is checked and stored under: the address's own,
// or, when that names no kind we read, the one the content type gives.
std::string kindExtension(const std::string& fromAddress, const QString& contentType) {
    // The "x." makes the bare extension look like a file name for lowerExtension. With "jpe" and
    // image/webp the result is "webp"; with "jpe" and text/html it stays "jpe". The check and
    // transferFinished both use this function, so a file is stored under the kind it was checked
    // as.
    if (isPictureExtension(lowerExtension("x." + fromAddress))) return fromAddress;
    const std::string byType = DownloadExtensionForContentType(contentType.toStdString());
    return byType.empty() ? fromAddress : byType;
}

} // namespace

// The form is kept by reference and must outlive this window. The network manager is a child of
// the window and goes with it.
DownloadWindow::DownloadWindow(WorkbenchAccess& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      form_(form), network_(UrlTransfer::makeNetworkAccess(this)) {
    setObjectName(QStringLiteral("downloader"));
    setWindowTitle(QStringLiteral("Imagem da Internet"));
    setModal(false);
    // The program ends with its main window, even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    buildControls();
}

DownloadWindow::~DownloadWindow() = default;

void DownloadWindow::buildControls() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    addressLabel = new QLabel(QStringLiteral("Informe o endereço da imagem:\nexemplo: ") + kExampleAddress, this);
    addressLabel->setObjectName(QStringLiteral("Label1"));
    column->addWidget(addressLabel);

    url = new QLineEdit(this);
    url->setObjectName(QStringLiteral("url"));
    url->setAccessibleName(QStringLiteral("Endereço da imagem"));
    column->addWidget(url);

    waitLabel = new QLabel(this);
    waitLabel->setObjectName(QStringLiteral("Label2"));
    // Reserves a line of text while the label is empty, since the window's size is fixed below and
    // could not grow for the progress text.
    waitLabel->setMinimumHeight(waitLabel->fontMetrics().height());
    column->addWidget(waitLabel);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progresso"));
    progressBar->setTextVisible(false);
    progressBar->setMaximumHeight(12);
    // Hidden while idle without the window changing size.
    QSizePolicy keep = progressBar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progressBar->setSizePolicy(keep);
    progressBar->hide();
    column->addWidget(progressBar);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton = new QPushButton(QStringLiteral("&Ok"), this);
    okButton->setObjectName(QStringLiteral("OKButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("&Cancelar"), this);
    cancelButton->setObjectName(QStringLiteral("Button1"));
    // Push buttons in a dialog are auto-default, so this one would take over the Enter key on
    // getting the focus; Ok keeps it instead.
    cancelButton->setAutoDefault(false);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    column->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, [this] { startDownload(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelDownload(); });

    // Comes last because sizeHint depends on all the controls being in the layout.
    setFixedSize(std::max(kWindowWidth, sizeHint().width()), sizeHint().height());
}

// Whole megabytes are named as such; anything else falls back to kilobytes. 65,536 bytes give 64
// KB, and a megabyte and a half is also given in KB.
QString DownloadWindow::limitText(qint64 bytes) {
    constexpr qint64 mb = 1024 * 1024;
    return bytes >= mb && bytes % mb == 0 ? QStringLiteral("%1 MB").arg(bytes / mb) : sizeText(bytes);
}

// The name is appended directly, so DataFolder() has to end with a separator.
QString DownloadWindow::downloadFolder() const {
    // Where "erro.log" goes: an installed program cannot write its own folder.
    return QString::fromStdString(form_.DataFolder()) + QStringLiteral("Download/");
}

void DownloadWindow::showWindow() {
    show();
    raise();
    activateWindow();
    url->setFocus();
}

void DownloadWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous events come from the window system, for example on restoring a minimised window;
    // centring then would undo a move made by the user.
    if (e->spontaneous()) return;
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void DownloadWindow::startDownload() {
    if (transfer_) return; // one transfer at a time
    const DownloadPlan plan = PlanDownload(url->text().toStdString());
    // Leaves the window open and emits nothing, unlike a refused address, which shows a message,
    // closes the window and emits downloadEnded.
    if (plan.status == DownloadPlanStatus::TooShort) return;

    // A folder that cannot be made shows up when the file is created.
    QDir().mkpath(downloadFolder());
    if (plan.status == DownloadPlanStatus::Refused) {
        form_.prompts().message(kFailedMessage);
        endDownload();
        emit downloadEnded(UrlTransfer::Outcome::Failed);
        return;
    }

    waitLabel->setText(kWaitText);
    // Paints the text at once instead of waiting for control to return to the event loop.
    waitLabel->repaint();
    const QString path = downloadFolder() + QString::fromStdString(plan.fileName);
    auto* transfer = new UrlTransfer(*network_, QUrl(QString::fromStdString(plan.url)), path, limits_, this);
    transfer_ = transfer;
    connect(transfer, &UrlTransfer::progress, this, &DownloadWindow::transferProgress);
    connect(transfer, &UrlTransfer::finished, this, &DownloadWindow::transferFinished);
    // Nothing that is not a picture of its kind replaces an earlier download.
    // An address whose extension names no kind we read takes the kind the
    // answer's content type names, when it is one read through its own library.
    transfer->setCheck([transfer, extension = plan.extension](const QString& part) {
        // Runs when the transfer is ending, so the content type has arrived by then. The extension
        // is captured by value because the plan is local to startDownload. The raw pointer is
        // valid because the transfer itself makes the call.
        return DownloadIsPictureOfItsKind(part.toStdString(), kindExtension(extension, transfer->contentType()));
    });
    // False means the partial file could not be opened. No request was made and no finished signal
    // will follow, so the clean-up of transferFinished is done here, and the object can be deleted
    // directly.
    if (!transfer->start()) {
        transfer_ = nullptr;
        delete transfer;
        form_.prompts().message(kFailedMessage);
        endDownload();
        emit downloadEnded(UrlTransfer::Outcome::Failed);
        return;
    }
    url->setReadOnly(true);
    // An empty range shows a busy bar until transferProgress learns a total.
    progressBar->setRange(0, 0);
    progressBar->show();
}

void DownloadWindow::cancelDownload() {
    cancelRequested_ = true;
    actOnCancelRequest();
}

// Replaces QDialog's own reject, so Escape or the close box stops a running transfer instead of
// hiding the window over it.
void DownloadWindow::reject() { cancelDownload(); }

void DownloadWindow::actOnCancelRequest() {
    if (!cancelRequested_) return;
    // Cleared before acting, because cancel() reaches transferFinished before it returns, and the
    // request must not be found still pending.
    cancelRequested_ = false;
    if (transfer_)
        transfer_->cancel(); // ends in transferFinished(Cancelled)
    else
        endDownload(); // nothing runs: the request is not left pending
}

void DownloadWindow::transferProgress(qint64 received, qint64 total) {
    waitLabel->setText(total > 0 ? QStringLiteral("%1 (%2 de %3)").arg(kWaitText, sizeText(received), sizeText(total))
                              : QStringLiteral("%1 (%2)").arg(kWaitText, sizeText(received)));
    if (total > 0) {
        progressBar->setRange(0, kBarSteps);
        // Multiplied before dividing to keep the fraction: 250 of 1000 bytes gives step 250 of
        // 1000. The cap covers an answer longer than its announced size.
        progressBar->setValue(int(std::min<qint64>(kBarSteps, received * kBarSteps / total)));
    }
    // Last, since a pending cancel ends the transfer and closes the window.
    actOnCancelRequest();
}

void DownloadWindow::transferFinished(UrlTransfer::Outcome outcome) {
    UrlTransfer* transfer = transfer_;
    // Cleared first, so transferring() is already false while LoadPicture or a message runs.
    transfer_ = nullptr;
    QString path = transfer ? transfer->path() : QString();
    // This runs inside the transfer's own signal, so deleting it now would destroy an object still
    // in use. It also has to survive for contentType() below.
    if (transfer) transfer->deleteLater();

    switch (outcome) {
    case UrlTransfer::Outcome::Done:
        try {
            // Stored under the kind's own extension when the content type gave it.
            const std::string given = lowerExtension(path.toStdString());
            const std::string kind = transfer ? kindExtension(given, transfer->contentType()) : given;
            if (kind != given) {
                const QString renamed = downloadFolder() + QString::fromStdString(DownloadFileName(kind));
                // QFile::rename does not overwrite, so an earlier file of that name has to go
                // first. If the rename fails, path is unchanged and the picture opens under its
                // first name.
                QFile::remove(renamed);
                if (QFile::rename(path, renamed)) path = renamed;
            }
            form_.LoadPicture(path);
        } catch (const std::exception&) {
            form_.prompts().message(kFailedMessage);
        }
        break;
    case UrlTransfer::Outcome::Failed:
        form_.prompts().message(kFailedMessage);
        break;
    case UrlTransfer::Outcome::TooLarge:
        form_.prompts().message(kTooLargeMessage.arg(limitText(limits_.maxBytes)));
        break;
    case UrlTransfer::Outcome::NotAccepted:
        form_.prompts().message(kInvalidFormatMessage);
        break;
    case UrlTransfer::Outcome::Cancelled:
        break;
    }
    endDownload();
    if (outcome == UrlTransfer::Outcome::Cancelled) showMainWindow();
    // Emitted last, so listeners find the window closed and ready for another download.
    emit downloadEnded(outcome);
}

void DownloadWindow::endDownload() {
    waitLabel->clear();
    progressBar->hide();
    progressBar->reset();
    url->setReadOnly(false);
    // Calls done directly because reject() is overridden here and would lead back into endDownload
    // without end. The dialog result is Rejected even after a success; the real outcome travels in
    // downloadEnded.
    QDialog::done(QDialog::Rejected);
}

void DownloadWindow::showMainWindow() {
    // show() alone would leave a minimised window minimised.
    if (form_.mainWidget().isMinimized())
        form_.mainWidget().showNormal();
    else
        form_.mainWidget().show();
    form_.mainWidget().raise();
    form_.mainWidget().activateWindow();
}

} // namespace tavorn
