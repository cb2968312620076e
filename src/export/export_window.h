#pragma once
// The export window `ExportWindow`: the workbench's original picture encoded as
// Bitmap, PNG, PCX, GIF, WebP or AVIF, optionally brightened, darkened or inverted, its
// encoded size shown and "&Salvar" writing exactly those bytes.
//
// The working picture is always the pristine copy brightened by the applied
// value and then inverted while `invertCheck` is checked; encodings run on a
// worker thread over a snapshot of it, and only the latest request's result
// reaches the preview, so the size shown always belongs to the preview shown.

#include "export/export_brightness.h"
#include "export/export_encode.h"
#include "platform/latest_work.h"
#include "platform/title_drag.h"

#include <QDialog>
#include <QImage>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace tavorn {

class PortalColorPick;
class Prompts;

// The working picture, made by the first thread that needs it: the brightness
// and inversion pass over a large picture runs on an encoding's worker, not
// on the interface thread, and encodings asked for meanwhile wait for it.
class WorkingPicture {
public:
    // The pass: pristine picture, percent, invert, pixels to reuse (ExportAdjusted).
    using Pass = std::function<Bitmap(const Bitmap&, int, bool, Bitmap)>;
    // One already made (the pristine picture itself).
    explicit WorkingPicture(std::shared_ptr<const Bitmap> made);
    // The pristine picture brightened by percent, then inverted when asked;
    // `recycled` lends its pixels when it fits.
    WorkingPicture(std::shared_ptr<const Bitmap> pristine, int percent, bool invert, Bitmap recycled, Pass pass);
    // Makes it on the first call; throws what the pass threw (a later call tries again).
    std::shared_ptr<const Bitmap> get();
    // Made already, without waiting: for taking its pixels back once retired.
    std::shared_ptr<const Bitmap> ifMade();

private:
    std::mutex mutex_;
    std::shared_ptr<const Bitmap> made_;
    std::shared_ptr<const Bitmap> pristine_;
    int percent_ = 0;
    bool invert_ = false;
    Bitmap recycled_;
    Pass pass_;
};

// The preview `previewCanvas`: its picture at its natural size, drawn unscaled.
class PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PreviewCanvas(QWidget* parent);
    const QImage& image() const { return image_; }
    // Takes the picture's size.
    void setImage(QImage image);

signals:
    void pressed(QMouseEvent* e);
    void moved(QMouseEvent* e);
    void released(QMouseEvent* e);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override { emit pressed(e); }
    void mouseMoveEvent(QMouseEvent* e) override { emit moved(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { emit released(e); }

private:
    QImage image_;
};

// The track bar `brightnessBar`: a slider that reports every mouse-button release.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent);

signals:
    void mouseReleased();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class ExportWindow : public QDialog {
    Q_OBJECT
public:
    inline static const QString kBusyText = QStringLiteral("Aguarde, processando ...");
    inline static const QString kBadBrightnessMessage = QString::fromUtf8(kBadBrightnessText);
    inline static const QString kGifFailedMessage = QStringLiteral("Erro ao assimilar gif");
    inline static const QString kEncodeFailedMessage = QStringLiteral("Não foi possível converter a imagem\r%1");
    inline static const QString kPickFailedMessage = QStringLiteral("Não foi possível ler a cor da tela");
    static constexpr int kWidth = 722;
    static constexpr int kHeight = 402;
    static constexpr int kPickIntervalMs = 100;
    // The portal's pick waits for the user's click; past this it counts as failed.
    static constexpr int kPortalPickTimeoutMs = 120000;
    // An encoding still running after this long shows the busy banner.
    static constexpr int kBannerDelayMs = 150;
    // The quality boxes' first values, the encoders' own defaults.
    static constexpr int kWebpQuality = 80;
    static constexpr int kAvifQuality = 60;

    explicit ExportWindow(Prompts& prompts, QWidget* parent = nullptr);
    ~ExportWindow() override;

    // ---- collaborators ----
    // The workbench's original picture (`old`), read each time the window is shown.
    void setOriginal(std::function<const Picture&()> f) { original_ = std::move(f); }
    // Brings the main window to the front when the window closes.
    void setBringMainToFront(std::function<void()> f) { bringMainToFront_ = std::move(f); }
    // Shows the effects window ("&Efeitos").
    void setEffects(std::function<void()> f) { effects_ = std::move(f); }
    // The colour of the screen pixel at a global position; empty when it cannot
    // be read. Default: a 1 x 1 grab of the screen under the point.
    void setScreenColorReader(std::function<std::optional<QColor>(QPoint)> f) { screenColor_ = std::move(f); }
    // How `gifColourBox` picks a screen colour: the timer and the reader above
    // (Direct), or one click the desktop portal asks the user for (Portal);
    // Automatic takes the portal where the session needs it.
    enum class PickSource { Automatic, Direct, Portal };
    void setPickSource(PickSource s, int portalTimeoutMs = kPortalPickTimeoutMs) {
        pickSource_ = s;
        portalTimeoutMs_ = portalTimeoutMs;
    }
    // The encoder, run on a worker thread (default: the core's). Tests put a failing one here.
    using Encoder = std::function<ExportResult(const Bitmap&, ExportFormat, const ExportOptions&)>;
    void setEncoder(Encoder f) { encoder_ = std::move(f); }
    // The brightness and inversion pass, run where the encoder runs (default: ExportAdjusted).
    void setPass(WorkingPicture::Pass f) { pass_ = std::move(f); }
    // The display's bits per pixel for "Automática" (default: the primary screen's depth).
    void setDisplayBpp(int bpp) { displayBpp_ = bpp; }

    // Chooses entry 0..5 of `format` ("Bitmap", "Png", "Pcx", "Gif", "WebP", "Avif") without running its handler.
    void selectFormat(int index);

    // ---- state ----
    int MinusCount = 0;
    bool Dragging = false;
    int DragStartX = 0, DragStartY = 0;
    // An encoding has been asked for and its result is not shown yet.
    bool encoding() const { return encoding_; }
    // The working picture (made now if no encoding has made it yet); null when its pass failed.
    const Bitmap* workingPicture() const;
    // The bytes the preview was encoded to ("&Salvar" writes them) and their format.
    const Bytes& previewBytes() const { return previewBytes_; }
    std::optional<ExportFormat> previewFormat() const { return previewFormat_; }
    const QImage& previewImage() const;
    // A screen colour pick is running (the timer, or a portal request).
    bool pickingColor() const;
    QColor gifColor() const;
    QColor pngColor() const;

    // ---- operations and handlers ----
    void SetBusy(bool visible);
    void ApplyBrightness();
    void takeOriginal();
    void windowResized();
    void abandonWork();
    void formatChosen();
    void bmpDepthClicked();
    void pngTransparentToggled();
    void pngLevelChosen();
    void pngFilterChosen();
    void pickPngColour();
    void gifInterlaceToggled();
    void gifTransparentToggled();
    void pickGifColour();
    void webpQualityChanged();
    void webpLosslessToggled();
    void avifQualityChanged();
    void pickScreenColour();
    void brightnessBarMoved(int position);
    void brightnessBarReleased();
    void brightnessConfirmed();
    void bmpDepthChosen();
    void saveClicked();
    void closeWindow();
    void closeBoxClicked();
    void openEffects();

    void done(int result) override;

signals:
    // An encoding's result (or its failure) has reached the preview and the size.
    void encoded();
    // A file has been written by "&Salvar".
    void saved(const QString& path);

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Outcome;

    void buildControls();
    void buildTitleBar();
    QFont buildFormatChoice(QWidget* column);
    void buildOptionPanels(QWidget* column);
    void buildSizePanel(QWidget* column, const QFont& bold);
    void buildBrightness(QWidget* column);
    void buildButtons(QWidget* column, const QFont& bold);
    void buildPreviewPanel(const QFont& bold);
    void showSelectedPanel();
    ExportFormat selectedFormat() const;
    ExportOptions currentOptions() const;
    // Starts encoding the working picture; the latest request wins.
    void encode(ExportFormat format);
    void encodeFinished(std::shared_ptr<Outcome> outcome);
    void rebuildWorkingPicture();
    void centrePreview();
    void saveFile();
    bool brightnessKeyPress(QKeyEvent* e); // true: the key is discarded
    void previewPressed(QMouseEvent* e);
    void previewDragged(QMouseEvent* e);
    void previewReleased(QMouseEvent* e);
    void setColorBox(QLabel* box, const QColor& c);
    bool pickViaPortal() const;
    void startPortalPick();
    void clearFocus();

    Prompts& prompts_;
    std::function<const Picture&()> original_;
    std::function<void()> bringMainToFront_;
    std::function<void()> effects_;
    std::function<std::optional<QColor>(QPoint)> screenColor_;
    PickSource pickSource_ = PickSource::Automatic;
    int portalTimeoutMs_ = kPortalPickTimeoutMs;
    PortalColorPick* portalPick_ = nullptr;
    Encoder encoder_ = encodeExportForPreview;
    WorkingPicture::Pass pass_;
    int displayBpp_ = 0;

    // The working picture and the pristine copy; encodings hold snapshots.
    std::shared_ptr<const Bitmap> pristine_;
    std::shared_ptr<WorkingPicture> work_;
    std::vector<std::shared_ptr<const Bitmap>> retired_; // earlier working pictures, for their pixels
    int appliedBrightness_ = 0;

    // One encoding at a time; only the latest request's result is shown.
    LatestWork encodings_{nullptr, LatestWork::Delivery::NewestOnly};
    bool encoding_ = false;
    bool centreWhenShown_ = false;
    bool saveWhenEncoded_ = false;
    QTimer bannerDelay_;
    Bytes previewBytes_;
    std::optional<ExportFormat> previewFormat_;
    TitleDrag titleDrag_;

    // controls
    QFrame* titlePanel = nullptr;
    QLabel* titleImage = nullptr;
    QLabel* closeBox = nullptr;
    QFrame* optionsColumn = nullptr;
    QComboBox* format = nullptr;
    QFrame* bmpPanel = nullptr;
    QComboBox* bmpDepthList = nullptr;
    QFrame* pngPanel = nullptr;
    QCheckBox* pngTransparentCheck = nullptr;
    QLabel* pngColourBox = nullptr;
    QComboBox* pngLevelList = nullptr;
    QComboBox* pngFilterList = nullptr;
    QCheckBox* pngInterlaceCheck = nullptr;
    QFrame* pcxPanel = nullptr;
    QFrame* gifPanel = nullptr;
    QCheckBox* gifInterlaceCheck = nullptr;
    QCheckBox* gifTransparentCheck = nullptr;
    QLabel* gifColourBox = nullptr;
    QFrame* webpPanel = nullptr;
    QSpinBox* webpQualityBox = nullptr;
    QCheckBox* webpLosslessCheck = nullptr;
    QFrame* avifPanel = nullptr;
    QSpinBox* avifQualityBox = nullptr;
    QLabel* sizePanel = nullptr; // `size`
    QFrame* brightnessPanel = nullptr;
    QLineEdit* brightnessEdit = nullptr;
    QToolButton* brightnessOkButton = nullptr;
    TrackBar* brightnessBar = nullptr;
    QCheckBox* invertCheck = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* closeButton = nullptr;
    QToolButton* effectsButton = nullptr;
    QFrame* previewPanel = nullptr;
    QWidget* previewBackground = nullptr;
    PreviewCanvas* previewCanvas = nullptr;
    QLabel* busyBanner = nullptr;
    QTimer* colourPickTimer = nullptr;
};

} // namespace tavorn
