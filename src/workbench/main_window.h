#pragma once
// TForm1: the main window and the program's shared workbench. It owns the
// original picture `old`, the generated JPEG `new_` and "preview.jpg" in the
// work folder; every other window reaches the workbench through it.

#include "picture/picture.h"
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

#include <string>

namespace tavorn {

class Prompts;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // The knob's left edge runs over these; the quality is the edge minus kKnobMin.
    static constexpr int kKnobMin = 464;
    static constexpr int kKnobMax = 564;
    static constexpr int kZoomRepeatMs = 150;
    static constexpr int kAlertMs = 500;
    static constexpr int kIndicatorMs = 1;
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
    void GenerateJpeg();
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

    // A control or menu entry by its name (nullptr when there is none).
    template <class T> T* control(const QString& name) const { return findChild<T*>(name); }

signals:
    // Every generation of "preview.jpg" (tests and the commands wait on it).
    void jpegRegenerated();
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
    void applyHandCursor(QWidget* button);
    void keyReleased(QKeyEvent* e);

    void setLabel(const char* name, const QString& text);
    QLabel* label(const char* name) const;

    std::string programFolder_, workFolder_, systemTempFolder_;
    SettingsSource* settings_;
    Prompts* prompts_;

    WarningState warning_;
    int64_t originalBytes_ = 0, generatedBytes_ = 0;
    int zoomStepX_ = 0, zoomStepY_ = 0;
    int indicatorStep_ = 0;

    // interaction flags
    TitleDrag titleDrag_;
    bool knobDrag_ = false, pan_ = false;
    QPoint panGrab_;
    bool generationPending_ = false;
    QString currentHint_;
    bool handCursorLoaded_ = false;
    const QEvent* lastKey_ = nullptr;
    QCursor handCursor_;

    ImageControl* form = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* indica = nullptr;
    ScrollingLabel* scroll = nullptr;
    PercentBar* qprogress = nullptr;
    PercentBar* cprogress = nullptr;
    FineEntry* fino = nullptr;
    QLabel* newinfobyte = nullptr;
    QList<QToolButton*> strip_;
};

} // namespace tavorn
