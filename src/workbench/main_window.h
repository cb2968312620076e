#pragma once
// TForm1: the main window and the program's shared workbench. It owns the
// original picture `old`, the generated JPEG `new_` and "preview.jpg" in the
// work folder; every other window reaches the workbench through it.

#include "picture/picture.h"
#include "platform/latest_work.h"
#include "platform/title_drag.h"
#include "settings/settings_values.h"
#include "workbench/controls.h"
#include "workbench/jpeg_generation.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace tavorn {

class Prompts;
class FormatRaceDialog;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The knob's left edge runs over these; the quality is the edge minus kKnobMin.
    static constexpr int kKnobMin = 464;
    static constexpr int kKnobMax = 564;
    static constexpr int kZoomRepeatMs = 150;
    static constexpr int kAlertMs = 500;
    // The platform's ordinary fastest timer (about 64 ticks a second), not a
    // literal millisecond: the line keeps its speed and idling costs nothing.
    static constexpr int kIndicatorMs = 16;
    static constexpr int kIndicatorBottom = 178;
    static inline const QString kWarningText = QString(54, QChar(' ')) + QString::fromUtf8(kSizeWarningText);

    // programFolder and workFolder end with '/'; systemTempFolder is where
    // "preview.jpg" and "temp.bmp" are removed on close. settings and prompts
    // must outlive the window (the settings source may be replaced later).
    TForm1(std::string programFolder, std::string workFolder, std::string systemTempFolder,
           SettingsSource* settings, Prompts* prompts, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- workbench operations ----
    void LoadPicture(const QString& path);
    // The picture named on the command line: decoded once; a file holding no
    // picture gets the start-up's own message instead of "Formato Inválido".
    void LoadCommandLinePicture(const QString& path);
    void GenerateJpeg();
    // A generation the knob started and still on its way, or a reduced
    // generated view, is replaced by a whole generation now, for commands
    // that use "preview.jpg" or the generated picture.
    void settleGeneration();
    // Whether a generation started by the knob is still on its way.
    bool generationRunning() const { return generator_->busy(); }
    // "Tamanho alvo...": the highest quality whose JPEG is not larger than a
    // size the user types; the knob moves there and the JPEG is generated.
    void TamanhoAlvoClick();
    // "Comparar formatos...": the smallest JPEG, WebP and AVIF at the SSIM of
    // the JPEG on screen, raced off the interface thread in its own dialog.
    void CompararFormatosClick();
    // The dialog of the last "Comparar formatos..." while it is open.
    QPointer<FormatRaceDialog> formatRace;
    // Why a quality above the source JPEG's own is pointless (the score's
    // tooltip and "Tamanho alvo..." say it alike).
    static QString aboveSourceAdvice(int sourceQuality);
    // Moves the knob and its read-outs to a quality (0..100) without generating.
    void setQuality(int q);
    void UpdateCompression();
    void SetScrollLockLed(bool on);
    // The keep-on-screen rule of the title bar's release (also run after the settings are confirmed).
    void formMouseUp();
    // The display options, run after their entry's check mark has toggled.
    // To choose one as the user does, trigger its entry (e.g. "estender1").
    void estender1Click();
    void centralizar1Click();
    void proporcional1Click();
    // Every image control visible again (the hover highlight's reset).
    void ShowAllImages();

    int quality() const;
    int ZoomStepX() const { return zoomStepX_; }
    int ZoomStepY() const { return zoomStepY_; }
    bool warningDone() const { return warning_.done(); }
    int alertBlinkCount() const { return warning_.count(); }

    // ---- shared state ----
    PictureView* old = nullptr;
    PictureView* new_ = nullptr;
    QString PluginCommand;
    bool DownloadCancelRequested = false;
    bool JpegGenerated = false;

    const std::string& ProgramFolder() const { return programFolder_; }
    // "erro.log" and "Download": the program folder unless it cannot be written.
    const std::string& DataFolder() const { return dataFolder_.empty() ? programFolder_ : dataFolder_; }
    void setDataFolder(std::string folder) { dataFolder_ = std::move(folder); }
    const std::string& WorkFolder() const { return workFolder_; }
    const std::string& SystemTempFolder() const { return systemTempFolder_; }
    SettingsSource* settingsSource() const { return settings_; }
    void setSettingsSource(SettingsSource* s) { settings_ = s; }
    SettingsValues settings() const { return settings_->settings(); }
    Prompts& prompts() const { return *prompts_; }

    // ---- controls other windows and the commands use ----
    QTimer* Timer2 = nullptr;
    QTimer* alerta = nullptr;
    QTimer* zoomin = nullptr;
    QTimer* zoomout = nullptr;
    QToolButton* SpeedButton8 = nullptr;
    ImageControl* Image12 = nullptr;
    QCheckBox* bw = nullptr;
    QWidget* body = nullptr; // the client area below the title bar (file drops)

    QMenu* PopupMenu1 = nullptr;
    QMenu* conf = nullptr;
    QMenu* popimg = nullptr;
    QMenu* popinfo = nullptr;
    QMenu* plugins1 = nullptr;
    QAction* PluginEntry = nullptr; // the one entry of "Plugins"

    // Menu entries: "Arquivo" (PopupMenu1), "Captura" (conf), "Imagem"
    // (popimg) with its "Opções", and "Informações" (popinfo).
    QAction *Novo1 = nullptr, *Novaimagem1 = nullptr, *Salvar1 = nullptr, *Sair1 = nullptr;
    QAction *Bitmap1 = nullptr, *Png1 = nullptr, *Pcx1 = nullptr, *Gif1 = nullptr;
    QAction *Area1 = nullptr, *ImagemdaInternet1 = nullptr;
    QAction *abrir1 = nullptr, *editar1 = nullptr, *visualizar1 = nullptr, *aplicarefeitos1 = nullptr,
            *exportar1 = nullptr, *tamanhoalvo1 = nullptr, *compararformatos1 = nullptr;
    QAction *centralizar1 = nullptr, *estender1 = nullptr, *proporcional1 = nullptr;
    QAction *Dicas1 = nullptr, *Contato1 = nullptr, *sobre1 = nullptr;

    // The button strip, left to right.
    QToolButton *SpeedButton9 = nullptr, *SpeedButton10 = nullptr, *SpeedButton11 = nullptr,
                *SpeedButton12 = nullptr, *SpeedButton13 = nullptr, *SpeedButton14 = nullptr,
                *SpeedButton1 = nullptr, *SpeedButton15 = nullptr, *JvSpeedButton1 = nullptr;

signals:
    // Every generation of "preview.jpg" (tests and the commands wait on it).
    void jpegRegenerated();
    // The quality score of the generation shown, once computed.
    void qualityScored(double ssim);
    // Every SetScrollLockLed call, with the state asked for.
    void scrollLockLedSet(bool on);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // construction, split by area
    void buildTitleBar();
    void buildMenus();
    void buildToolBar();
    void buildViews();
    void buildInfoPanel();
    void buildQuality();
    void buildButtonStrip();

    // handlers
    void formMouseDown(QMouseEvent* e);
    void formMouseMove(QMouseEvent* e);
    void Image12MouseDown(QMouseEvent* e);
    void Image12MouseMove(QMouseEvent* e);
    void Image12MouseUp(QMouseEvent* e);
    void qprogressClick();
    void finoEnter();
    void oldMouseDown(QMouseEvent* e);
    void oldMouseMove(QMouseEvent* e);
    void oldMouseUp(QMouseEvent* e);
    void lupamaisClick();
    void lupamenosClick();
    void popimgPopup();
    void bwClick();
    void alertaTimer();
    void Timer2Timer();
    void runPendingGeneration();
    // The knob's generations run off the interface thread, the newest
    // position winning: while it moves the view gets the picture at the
    // scale it shows, at rest the whole picture.
    void postGeneration(bool atRest);
    void showGeneration(int64_t bytes, Picture picture, QSize fullSize);
    // A reduced generated view becomes the whole picture (the user zooms).
    void showWholeGenerated();
    void stopBackgroundGeneration();
    void applyHandCursor(QWidget* button);
    void keyReleased(QKeyEvent* e);
    void loadPicture(const QString& path, const QString& unreadableMessage);
    void scoreGeneration();
    void showScore(double ssim);


    std::string programFolder_, workFolder_, systemTempFolder_, dataFolder_;
    SettingsSource* settings_;
    Prompts* prompts_;

    WarningState warning_;
    int64_t originalBytes_ = 0, generatedBytes_ = 0;
    // Counts generations; the score of an older one stops as soon as a newer
    // one starts (freeing its luma planes) and is never shown.
    std::shared_ptr<std::atomic<int>> generation_ = std::make_shared<std::atomic<int>>(0);
    int sourceQuality_ = 0;    // the quality a JPEG original was saved at; 0 unknown
    int zoomStepX_ = 0, zoomStepY_ = 0;
    int indicatorStep_ = 0;

    // interaction flags
    TitleDrag titleDrag_;
    bool knobDrag_ = false, pan_ = false;
    QPoint panGrab_;
    bool generationPending_ = false;
    LatestWork* generator_ = nullptr;
    Bytes reducedFile_; // the file behind a reduced generated view
    QString currentHint_;
    bool handCursorLoaded_ = false;
    // The release last acted on, by what it says (key, modifiers, scan code,
    // time); an event's address says nothing, stack events share one.
    struct KeyRecord {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode = 0;
        quint64 timestamp = 0;
        bool operator==(const KeyRecord&) const = default;
    };
    std::optional<KeyRecord> lastRelease_;
    QCursor handCursor_;

    ImageControl* form = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* indica = nullptr;
    ScrollingLabel* scroll = nullptr;
    PercentBar* qprogress = nullptr;
    PercentBar* cprogress = nullptr;
    FineEntry* fino = nullptr;
    // The information panel and the read-outs of the quality and compression.
    QLabel *oldinfoname = nullptr, *oldinfotype = nullptr, *olddim = nullptr, *oldinfobyte = nullptr;
    QLabel *newinfoname = nullptr, *newinfotype = nullptr, *newdim = nullptr, *newinfobyte = nullptr;
    QLabel *infoq = nullptr, *infoc = nullptr;
    QLabel* ssim = nullptr; // the quality score and the source-quality note
    QList<QToolButton*> strip_;
};

} // namespace tavorn
