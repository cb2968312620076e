#pragma once
// Tcapform: the screen capture. The main window's capture command hides the
// workbench, waits the configured delay and freezes the primary screen; the
// overlay shows that snapshot, the user drags out a rectangle, and the
// rectangle becomes the workbench's original through "temp.bmp" and lands on
// the clipboard.

#include "capture/capture_controls.h"
#include "capture/screen_snapshot.h"
#include "capture/shm_screen_grab.h"

#include <QLabel>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tavorn {

class SettingsSource;
class TForm1;

// Sets `autoviz` on whoever holds the settings: the settings window's check
// box of that name, or fixed values.
void setAutovizSetting(SettingsSource* source, bool on);

struct CaptureOptions {
    // The capture delay; default: the thread sleeps, nothing else runs.
    std::function<void(int ms)> wait;
    // Default: setAutovizSetting on the main window's settings at that moment.
    std::function<void(bool on)> setAutoviz;
    SnapshotSource source = SnapshotSource::Automatic;
    int portalTimeoutMs = 5000;
};

class Tcapform : public QWidget {
    Q_OBJECT
public:
    inline static const QString kCaptureFailedMessage = QStringLiteral("Não foi possível capturar a tela");
    inline static const QString kWriteFailedMessage = QStringLiteral("Não foi possível gravar a captura\r%1");
    static constexpr int kTrackMs = 5;

    explicit Tcapform(TForm1& main, CaptureOptions options = {});
    ~Tcapform() override;

    // The main window's capture command (`SpeedButton11`, "Area", Print
    // Screen). A command while a capture runs is ignored.
    void SpeedButton11Click();

    // The tracking tick: reads the pointer and moves the crosshair.
    void Timer1Timer();

    bool capturing() const { return phase_ != Phase::Idle; }
    bool selecting() const { return selecting_; }
    CapturePoint startPoint() const { return start_; }
    CapturePoint currentPoint() const { return current_; }
    const QImage& snapshot() const { return Image1->image(); }
    QString tempBmpPath() const;

    SnapshotView* Image1 = nullptr;
    CrosshairLine* e = nullptr;
    CrosshairLine* t = nullptr;
    CrosshairLine* d = nullptr;
    CrosshairLine* b = nullptr;
    QLabel* Label1 = nullptr;
    SelectionShape* line = nullptr;
    CropBuffer* img2 = nullptr;
    QTimer* Timer1 = nullptr;
    Magnifier* lupa = nullptr;

signals:
    // The overlay is on screen and its snapshot painted.
    void overlayShown();
    // The capture ended: opened in the workbench, cancelled or failed.
    void captureEnded();

protected:
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;

private:
    enum class Phase { Idle, Freezing, Shown, Finishing };

    void settleScreen();
    void takeSnapshot();
    bool viaPortal() const;
    QImage grabDirectly();
    void FormShow(QImage snapshot);
    void Image1MouseDown(CapturePoint at);
    void bMouseMove(CapturePoint at);
    void track(CapturePoint at);
    void Image1MouseUp();
    void leaveScreen();
    void endCapture(const QString& message);
    bool writeTempBmp(const QImage& crop, QString* error) const;
    CapturePoint pointerNow() const;
    CapturePoint local(QPoint global) const;
    void setAutoviz(bool on);

    TForm1& main_;
    CaptureOptions options_;
    PortalScreenshot* portal_ = nullptr;
    ShmScreenGrab shm_;
    Phase phase_ = Phase::Idle;
    bool selecting_ = false;
    bool firstPaintPending_ = false;
    bool rememberedAutoviz_ = true;
    CapturePoint start_, current_;
    QPoint origin_; // the primary screen's top-left in desktop coordinates
    int screenDepth_ = 24;
};

} // namespace tavorn
