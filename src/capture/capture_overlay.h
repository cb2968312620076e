#pragma once
// CaptureOverlay: the screen capture. The main window's capture command hides the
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

class WorkbenchAccess;

struct CaptureOptions {
    SnapshotSource source = SnapshotSource::Automatic;
    int portalTimeoutMs = 5000;
};

class CaptureOverlay : public QWidget {
    Q_OBJECT
public:
    inline static const QString kCaptureFailedMessage = QStringLiteral("Não foi possível capturar a tela");
    inline static const QString kWriteFailedMessage = QStringLiteral("Não foi possível gravar a captura\r%1");
    static constexpr int kTrackMs = 5;

    explicit CaptureOverlay(WorkbenchAccess& main, CaptureOptions options = {});
    ~CaptureOverlay() override;

    // The main window's capture command (`captureButton`, "Area", Print
    // Screen). A command while a capture runs is ignored.
    void startCapture();

    // The tracking tick: reads the pointer and moves the crosshair.
    void trackPointer();

    bool capturing() const { return phase_ != Phase::Idle; }
    bool selecting() const { return selecting_; }
    CapturePoint startPoint() const { return start_; }
    CapturePoint currentPoint() const { return current_; }
    const QImage& snapshot() const { return snapshotView->image(); }
    QString tempBmpPath() const;

    SnapshotView* snapshotView = nullptr;
    CrosshairLine* startVerticalLine = nullptr;
    CrosshairLine* startHorizontalLine = nullptr;
    CrosshairLine* endVerticalLine = nullptr;
    CrosshairLine* endHorizontalLine = nullptr;
    QLabel* sizeReadout = nullptr;
    SelectionShape* line = nullptr;
    CropBuffer* cropBuffer = nullptr;
    QTimer* trackTimer = nullptr;
    // The capture delay: the screen is read when it runs out, the windows
    // (and everything else of the program) going on meanwhile.
    QTimer* delayTimer = nullptr;
    Magnifier* magnifier = nullptr;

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
    void showSnapshot(QImage snapshot);
    void beginSelection(CapturePoint at);
    void pointerMoved(CapturePoint at);
    void track(CapturePoint at);
    void finishSelection();
    void leaveScreen();
    void endCapture(const QString& message);
    bool writeTempBmp(const QImage& crop, QString* error) const;
    CapturePoint pointerNow() const;
    CapturePoint local(QPoint global) const;
    void setAutoviz(bool on);

    WorkbenchAccess& main_;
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
