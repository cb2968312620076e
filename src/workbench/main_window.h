#pragma once
// MainWindow: the main window and the program's shared workbench. It owns the
// original picture `old`, the generated JPEG `new_` and "preview.jpg" in the
// work folder; every other window reaches the workbench through
// WorkbenchAccess, and its controls are its own.

#include "picture/picture.h"
#include "platform/latest_work.h"
#include "platform/title_drag.h"
#include "settings/settings_values.h"
#include "workbench/controls.h"
#include "workbench/jpeg_generation.h"
#include "workbench/workbench_access.h"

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

class MainWindow : public QWidget, public WorkbenchAccess {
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
    MainWindow(std::string programFolder, std::string workFolder, std::string systemTempFolder,
               SettingsSource* settings, Prompts* prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- workbench operations ----
    void LoadPicture(const QString& path) override;
    // The picture named on the command line: decoded once; a file holding no
    // picture gets the start-up's own message instead of "Formato Inválido".
    void LoadCommandLinePicture(const QString& path);
    void GenerateJpeg();
    // A generation the knob started and still on its way, or a reduced
    // generated view, is replaced by a whole generation now, for commands
    // that use "preview.jpg" or the generated picture.
    void settleGeneration() override;
    // Whether a generation started by the knob is still on its way.
    bool generationRunning() const { return generator_->busy(); }
    // "Tamanho alvo...": the highest quality whose JPEG is not larger than a
    // size the user types; the knob moves there and the JPEG is generated.
    void chooseTargetSize();
    // "Comparar formatos...": the smallest JPEG, WebP and AVIF at the SSIM of
    // the JPEG on screen, raced off the interface thread in its own dialog.
    void compareFormats();
    // The dialog of the last "Comparar formatos..." while it is open.
    FormatRaceDialog* formatRaceDialog() const;
    // Why a quality above the source JPEG's own is pointless (the score's
    // tooltip and "Tamanho alvo..." say it alike).
    static QString aboveSourceAdvice(int sourceQuality);
    // Moves the knob and its read-outs to a quality (0..100) without generating.
    void setQuality(int q);
    void UpdateCompression();
    void SetScrollLockLed(bool on);
    // The keep-on-screen rule of the title bar's release (also run after the settings are confirmed).
    void keepOnScreen();
    // The display options, run after their entry's check mark has toggled.
    // To choose one as the user does, trigger its entry (e.g. "estender1").
    void applyStretchOption();
    void applyCentreOption();
    void applyProportionalOption();
    // Every image control visible again (the hover highlight's reset).
    void ShowAllImages();

    int quality() const override;
    int ZoomStepX() const { return zoomStepX_; }
    int ZoomStepY() const { return zoomStepY_; }
    bool warningDone() const { return warning_.done(); }
    int alertBlinkCount() const { return warning_.count(); }

    // ---- what other windows use ----
    const Picture& originalPicture() const override;
    const Picture& generatedPicture() const override;
    void showOriginal(Picture picture) override;
    QSize originalViewSize() const override;
    void stretchOriginal() override;
    QWidget& mainWidget() override { return *this; }
    void bringToFront() override;
    // The scanning line `indicatorTimer` runs (the settings' "Animar aplicativo").
    void setIndicatorRunning(bool on);
    // Whether `new` holds a JPEG generated from the current original.
    bool jpegGenerated() const { return JpegGenerated; }

    const std::string& ProgramFolder() const { return programFolder_; }
    // "erro.log" and "Download": the program folder unless it cannot be written.
    const std::string& DataFolder() const override { return dataFolder_.empty() ? programFolder_ : dataFolder_; }
    void setDataFolder(std::string folder) { dataFolder_ = std::move(folder); }
    const std::string& WorkFolder() const override { return workFolder_; }
    const std::string& SystemTempFolder() const override { return systemTempFolder_; }
    SettingsSource* settingsSource() const override { return settings_; }
    void setSettingsSource(SettingsSource* s) { settings_ = s; }
    SettingsValues settings() const override { return settings_->settings(); }
    Prompts& prompts() const override { return *prompts_; }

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
    friend class MainCommands;
    friend struct MainWindowTestAccess;

    QPointer<FormatRaceDialog> formatRace;
    PictureView* old = nullptr;
    PictureView* new_ = nullptr;
    QString PluginCommand;
    bool JpegGenerated = false;

    // ---- controls; the commands and the tests' accessor reach them ----
    QTimer* indicatorTimer = nullptr;
    QTimer* warningBlinkTimer = nullptr;
    QTimer* zoomInRepeat = nullptr;
    QTimer* zoomOutRepeat = nullptr;
    QToolButton* viewButton = nullptr;
    ImageControl* qualityKnob = nullptr;
    QCheckBox* grayscaleCheck = nullptr;
    QWidget* body = nullptr; // the client area below the title bar (file drops)

    QMenu* fileMenu = nullptr;
    QMenu* captureMenu = nullptr;
    QMenu* pictureMenu = nullptr;
    QMenu* infoMenu = nullptr;
    QMenu* pluginsMenu = nullptr;
    QAction* pluginAction = nullptr; // the one entry of "Plugins"

    // Menu entries: "Arquivo" (fileMenu), "Captura" (captureMenu), "Imagem"
    // (pictureMenu) with its "Opções", and "Informações" (infoMenu).
    QAction *newCopyAction = nullptr, *newPictureAction = nullptr, *saveAction = nullptr, *quitAction = nullptr;
    QAction *exportBitmapAction = nullptr, *exportPngAction = nullptr, *exportPcxAction = nullptr,
            *exportGifAction = nullptr;
    QAction *captureAreaAction = nullptr, *downloadAction = nullptr;
    QAction *openAction = nullptr, *editAction = nullptr, *viewAction = nullptr, *effectsAction = nullptr,
            *exportAction = nullptr, *targetSizeAction = nullptr, *compareFormatsAction = nullptr;
    QAction *centreAction = nullptr, *stretchAction = nullptr, *proportionalAction = nullptr;
    QAction *webSiteAction = nullptr, *contactAction = nullptr, *aboutAction = nullptr;

    // The button strip, left to right.
    QToolButton *openButton = nullptr, *saveButton = nullptr, *captureButton = nullptr,
                *mailButton = nullptr, *explorerButton = nullptr, *settingsButton = nullptr,
                *exportButton = nullptr, *aboutButton = nullptr, *effectsButton = nullptr;

    // construction, split by area
    void buildTitleBar();
    void buildMenus();
    void buildToolBar();
    void buildViews();
    void buildInfoPanel();
    void buildQuality();
    void buildButtonStrip();

    // handlers
    void titleBarPressed(QMouseEvent* e);
    void titleBarDragged(QMouseEvent* e);
    void knobPressed(QMouseEvent* e);
    void knobDragged(QMouseEvent* e);
    void knobReleased(QMouseEvent* e);
    void qualityBarClicked();
    void fineQualityEntered();
    void originalPressed(QMouseEvent* e);
    void originalDragged(QMouseEvent* e);
    void originalReleased(QMouseEvent* e);
    void zoomIn();
    void zoomOut();
    void pictureMenuAboutToShow();
    void grayscaleToggled();
    void blinkWarning();
    void moveIndicator();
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
    void showGenerationFacts();
    void showScore(double ssim);


    std::string programFolder_, workFolder_, systemTempFolder_, dataFolder_;
    SettingsSource* settings_;
    Prompts* prompts_;

    WarningState warning_;
    int64_t originalBytes_ = 0, generatedBytes_ = 0;
    int sourceQuality_ = 0;    // the quality a JPEG original was saved at; 0 unknown
    int zoomStepX_ = 0, zoomStepY_ = 0;
    int indicatorStep_ = 0;

    // interaction flags
    TitleDrag titleDrag_;
    bool knobDrag_ = false, pan_ = false;
    // While the knob is held, the encoder keeps its memory between generations.
    std::unique_ptr<JpegEncoderHold> encoderHold_;
    QPoint panGrab_;
    bool generationPending_ = false;
    LatestWork* generator_ = nullptr;
    // The score of an older generation stops as soon as a newer one starts
    // (freeing its luma planes) and is never shown.
    LatestWork* scorer_ = nullptr;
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

    ImageControl* titleStrip = nullptr;
    QWidget* originalPanel = nullptr;
    QWidget* generatedPanel = nullptr;
    QWidget* scanLine = nullptr;
    ScrollingLabel* warningTicker = nullptr;
    PercentBar* qualityBar = nullptr;
    PercentBar* compressionBar = nullptr;
    FineEntry* fineQuality = nullptr;
    // The information panel and the read-outs of the quality and compression.
    QLabel *originalNameLabel = nullptr, *originalTypeLabel = nullptr, *originalDimensionsLabel = nullptr,
           *originalBytesLabel = nullptr;
    QLabel *generatedNameLabel = nullptr, *generatedTypeLabel = nullptr, *generatedDimensionsLabel = nullptr,
           *generatedBytesLabel = nullptr;
    QLabel *qualityLabel = nullptr, *compressionLabel = nullptr;
    QLabel* scoreLabel = nullptr; // the quality score and the source-quality note
    QList<QToolButton*> strip_;
};

} // namespace tavorn
