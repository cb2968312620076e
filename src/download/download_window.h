#pragma once
// DownloadWindow: fetches a picture from a typed web address into the "Download"
// folder beside "erro.log" (the program folder, or the user's data folder when
// the program folder cannot be written) and opens it in the workbench. Not modal: the
// main window stays usable while the transfer runs, except for the commands
// that would replace the picture (see transferring()).

#include "download/transfer.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

namespace tavorn {

class WorkbenchAccess;

class DownloadWindow : public QDialog {
    Q_OBJECT
public:
    inline static const QString kFailedMessage = QStringLiteral("Não foi possível efetuar o download");
    inline static const QString kWaitText = QStringLiteral("Aguarde, baixando a imagem");
    inline static const QString kTooLargeMessage =
        QStringLiteral("Não foi possível efetuar o download\rA imagem passa de %1.");
    // A complete download that is no picture of its kind: the workbench's own word.
    inline static const QString kExampleAddress = QStringLiteral("https://www.tavorn.com.br/imagens/exemplo.jpg");

    explicit DownloadWindow(WorkbenchAccess& form, QWidget* parent = nullptr);
    ~DownloadWindow() override;

    // "Imagem da Internet": shows the window, or brings it to the front.
    void showWindow();
    // True from "&Ok" until the transfer has ended.
    bool transferring() const { return transfer_ != nullptr; }
    // A cancel asked for and not yet acted on.
    bool cancelRequested() const { return cancelRequested_; }

    // Handlers.
    void startDownload();
    void cancelDownload();

    // The folder the pictures go to: "Download" in the data folder.
    QString downloadFolder() const;
    // Tests lower these to try the limits with small transfers.
    void setLimits(UrlTransfer::Limits limits) { limits_ = limits; }
    // "512 MB", "64 KB": the size limit as the message names it.
    static QString limitText(qint64 bytes);

signals:
    // After every download attempt, whatever its end (tests wait on it).
    void downloadEnded(tavorn::UrlTransfer::Outcome outcome);

public slots:
    // Escape and the close box: the same as "&Cancelar".
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    void actOnCancelRequest();
    void transferProgress(qint64 received, qint64 total);
    void transferFinished(UrlTransfer::Outcome outcome);
    void endDownload();
    void showMainWindow();

    WorkbenchAccess& form_;
    bool cancelRequested_ = false;
    QNetworkAccessManager* network_;
    UrlTransfer::Limits limits_;
    QPointer<UrlTransfer> transfer_;

    QLabel* addressLabel = nullptr;
    QLineEdit* url = nullptr;
    QLabel* waitLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};

} // namespace tavorn
