/*
 * Runs one capture at a time as a small state machine: Idle, Freezing while the screen is settled
 * and read, Shown while the user selects, Finishing while the crop is stored, then Idle again. The
 * picture arrives either directly or later through the portal's callback, and both ways meet in
 * showSnapshot(). Timer ticks, mouse moves and arrow keys all feed track(), which keeps the
 * current corner that finishSelection() crops with. Every way out goes through endCapture(), which
 * restores the autoviz setting and brings the main window back.
 */
#include "capture/capture_overlay.h"

#include "picture/codecs.h"
#include "picture/file_write.h"
#include "platform/prompts.h"
#include "platform/qtpicture.h"
#include "settings/settings_values.h"
#include "workbench/workbench_access.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

namespace tavorn {

CaptureOverlay::CaptureOverlay(WorkbenchAccess& main, CaptureOptions options)
    : QWidget(nullptr),
      main_(main),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("capform"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events would arrive only while a button is held, and the crosshair
    // also follows the pointer before the drag.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);

    // Creation order is stacking order: the snapshot at the bottom, the
    // lines over it, the read-out and the magnifier on top.
    snapshotView = new SnapshotView(this);
    startVerticalLine = new CrosshairLine(QStringLiteral("e"), snapshotView, this);
    startHorizontalLine = new CrosshairLine(QStringLiteral("t"), snapshotView, this);
    endVerticalLine = new CrosshairLine(QStringLiteral("d"), snapshotView, this);
    endHorizontalLine = new CrosshairLine(QStringLiteral("b"), snapshotView, this);
    sizeReadout = new QLabel(this);
    sizeReadout->setObjectName(QStringLiteral("Label1"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(9);
    sizeReadout->setFont(arial);
    sizeReadout->setAutoFillBackground(true);
    QPalette pal = sizeReadout->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    sizeReadout->setPalette(pal);
    sizeReadout->setAttribute(Qt::WA_TransparentForMouseEvents);
    sizeReadout->hide();
    magnifier = new Magnifier(snapshotView, this);
    line = new SelectionShape(this);
    cropBuffer = new CropBuffer(this);

    trackTimer = new QTimer(this);
    trackTimer->setObjectName(QStringLiteral("Timer1"));
    trackTimer->setTimerType(Qt::PreciseTimer);
    trackTimer->setInterval(kTrackMs);
    connect(trackTimer, &QTimer::timeout, this, &CaptureOverlay::trackPointer);

    delayTimer = new QTimer(this);
    delayTimer->setObjectName(QStringLiteral("captureDelay"));
    delayTimer->setSingleShot(true);
    connect(delayTimer, &QTimer::timeout, this, &CaptureOverlay::takeSnapshot);

    portal_ = new PortalScreenshot(this);
    connect(snapshotView, &SnapshotView::painted, this, [this] {
        // The view repaints many times during a capture; the flag lets only the first paint after
        // showSnapshot() announce the overlay.
        if (firstPaintPending_ && phase_ == Phase::Shown) {
            firstPaintPending_ = false;
            emit overlayShown();
        }
    });
}

CaptureOverlay::~CaptureOverlay() = default;

// The name is appended without a separator, so the folder string must already end in one.
QString CaptureOverlay::tempBmpPath() const {
    return QString::fromStdString(main_.SystemTempFolder()) + QStringLiteral("temp.bmp");
}

void CaptureOverlay::setAutoviz(bool on) {
    if (SettingsSource* source = main_.settingsSource()) source->setAutoviz(on);
}

void CaptureOverlay::startCapture() {
    if (phase_ != Phase::Idle) return;
    // Set before settleScreen(), which processes events: a second capture command delivered there
    // finds the phase changed and is ignored.
    phase_ = Phase::Freezing;
    const SettingsValues s = main_.settings();
    if (s.min) main_.mainWidget().hide();
    if (main_.mainWidget().isVisible()) main_.mainWidget().repaint();
    settleScreen();
    // The value comes from the settings read before the switch to true; endCapture() puts it back,
    // whichever way the capture ends.
    rememberedAutoviz_ = s.autoviz;
    setAutoviz(true);
    if (!viaPortal())
        if (const QScreen* screen = QGuiApplication::primaryScreen()) shm_.prepare(screen->geometry().size());
    if (s.ocapt)
        delayTimer->start(captureDelayMs(s));
    else
        takeSnapshot();
}

void CaptureOverlay::settleScreen() {
    // A round trip to the window system first: the exposures that hiding
    // caused are then queued, and our own windows redraw what they uncovered
    // before the screen is read. Other programs redraw in their own time,
    // which is what the capture delay is for.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
}

// Reached directly or from the delay timer. The screen is settled again here because windows may
// have changed during the delay.
void CaptureOverlay::takeSnapshot() {
    settleScreen();
    if (!viaPortal()) {
        QImage shot = grabDirectly();
        if (shot.isNull())
            endCapture(kCaptureFailedMessage);
        else
            showSnapshot(std::move(shot));
        return;
    }
    // The answer comes through the callback, and until then the phase stays Freezing, so further
    // capture commands are ignored. A picture that yields no part for the primary screen is
    // reported like a failed capture.
    portal_->start(options_.portalTimeoutMs, [this](PortalScreenshot::Outcome outcome, const QImage& picture) {
        if (outcome == PortalScreenshot::Outcome::Taken) {
            QImage shot = primaryScreenPart(picture, QGuiApplication::primaryScreen());
            if (!shot.isNull()) {
                showSnapshot(std::move(shot));
                return;
            }
        }
        // The user's own refusal needs no message.
        endCapture(outcome == PortalScreenshot::Outcome::Cancelled ? QString() : kCaptureFailedMessage);
    });
}

// An explicit Portal source wins; only Automatic asks about the session, and other sources read
// the screen directly.
bool CaptureOverlay::viaPortal() const {
    return options_.source == SnapshotSource::Portal ||
           (options_.source == SnapshotSource::Automatic && sessionNeedsPortal());
}

QImage CaptureOverlay::grabDirectly() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // Shared memory where the X server offers it; Qt's own grab otherwise
    // (also on scaled screens, whose pixels Qt maps for us).
    QImage shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen->devicePixelRatio() == 1.0)
        shot = shm_.grab(screen->geometry());
    // A null image means that shared memory was skipped or gave nothing. The fallback may be null
    // too, which takeSnapshot() reports as a failure.
    return shot.isNull() ? grabPrimaryScreen() : shot;
}

void CaptureOverlay::showSnapshot(QImage snapshot) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), snapshot.size());
    // Needed before the first track() below, since local() subtracts it from the desktop position
    // of the pointer.
    origin_ = area.topLeft();
    screenDepth_ = screen ? screen->depth() : 24;
    sizeReadout->hide();
    const SettingsValues s = main_.settings();
    const Rgb c = fromColorValue(s.captureColor);
    for (CrosshairLine* l : {startVerticalLine, startHorizontalLine, endVerticalLine, endHorizontalLine})
        l->setFill(QColor(c.r, c.g, c.b), s.invert);
    line->geometry.width = 0;
    line->geometry.height = 0;
    setGeometry(area);
    snapshotView->setGeometry(0, 0, area.width(), area.height());
    snapshotView->setImage(std::move(snapshot));
    // At -3 and 2 pixels thick, a line covers -3 and -2, outside the overlay. The end lines stay
    // there until a drag moves them, while the start lines follow the pointer from the first
    // track().
    for (CrosshairLine* v : {startVerticalLine, endVerticalLine})
        v->setGeometry(kParkedLine, 0, kLineThickness, area.height());
    for (CrosshairLine* h : {startHorizontalLine, endHorizontalLine})
        h->setGeometry(0, kParkedLine, area.width(), kLineThickness);
    selecting_ = false;
    // Must come before track(), which does nothing in other phases, and before the window is
    // shown, so that the first paint counts.
    phase_ = Phase::Shown;
    firstPaintPending_ = true;

    showFullScreen();
    raise();
    activateWindow();
    setFocus();
    // The grabs send pointer and key events here wherever they occur; leaveScreen() has to release
    // them.
    grabMouse();
    grabKeyboard();
    track(pointerNow());
    trackTimer->start();
}

// With the primary screen at (1920, 0), the desktop point (2000, 50) becomes (80, 50). A pointer
// on a screen to the left gives a negative x, which cropRect() later clamps.
CapturePoint CaptureOverlay::local(QPoint global) const { return {global.x() - origin_.x(), global.y() - origin_.y()}; }

CapturePoint CaptureOverlay::pointerNow() const { return local(QCursor::pos()); }

void CaptureOverlay::trackPointer() { track(pointerNow()); }

void CaptureOverlay::pointerMoved(CapturePoint at) { track(at); }

// Before a selection the start lines follow the pointer; during one they stay put and mark the
// first corner while the end lines follow. For a drag from (100, 100) to (300, 250) the end lines
// lie at x 300 and y 248, the text is "200 X 150" and the read-out goes to (302, 250).
void CaptureOverlay::track(CapturePoint at) {
    if (phase_ != Phase::Shown) return;
    current_ = at;
    if (selecting_) {
        line->geometry = selectionOf(start_, current_);
        endVerticalLine->setGeometry(verticalLineLeft(at.x), 0, kLineThickness, height());
        endHorizontalLine->setGeometry(0, horizontalLineTop(at.y), width(), kLineThickness);
        sizeReadout->setText(QString::fromStdString(readOutText(line->geometry)));
        sizeReadout->adjustSize();
        // The end lines must already be moved, as the read-out position is taken from where the
        // line widgets stand.
        const CapturePoint p = readOutPosition(line->geometry, startVerticalLine->x(), startHorizontalLine->y(),
                                               endVerticalLine->x(), endHorizontalLine->y());
        sizeReadout->move(p.x, p.y);
        sizeReadout->show();
    } else {
        sizeReadout->hide();
        startVerticalLine->setGeometry(verticalLineLeft(at.x), 0, kLineThickness, height());
        startHorizontalLine->setGeometry(0, horizontalLineTop(at.y), width(), kLineThickness);
    }
    magnifier->follow(at, size());
}

void CaptureOverlay::mousePressEvent(QMouseEvent* ev) {
    if (ev->button() == Qt::LeftButton || ev->button() == Qt::MiddleButton)
        beginSelection(local(ev->globalPosition().toPoint()));
}

void CaptureOverlay::mouseMoveEvent(QMouseEvent* ev) { pointerMoved(local(ev->globalPosition().toPoint())); }

void CaptureOverlay::mouseReleaseEvent(QMouseEvent*) { finishSelection(); }

// Another press during a selection starts it over from the new point.
void CaptureOverlay::beginSelection(CapturePoint at) {
    if (phase_ != Phase::Shown) return;
    selecting_ = true;
    start_ = at;
    current_ = at;
    line->geometry = {at.x, at.y, 0, 0};
    // The start lines stay where the selection begins.
    startVerticalLine->move(verticalLineLeft(at.x), 0);
    startHorizontalLine->move(0, horizontalLineTop(at.y));
    // The label may still hold the text of an earlier selection, so it stays out of view until
    // track() gives it new text and a place.
    sizeReadout->move(-100, -100);
    sizeReadout->show();
}

// A release without a selection under way is ignored, so the phase check and the flag also stop a
// second release from cropping twice.
void CaptureOverlay::finishSelection() {
    if (phase_ != Phase::Shown || !selecting_) return;
    sizeReadout->hide();
    selecting_ = false;
    phase_ = Phase::Finishing;
    // The corners are the start and the last tick's point, not the release's.
    const QImage& shot = snapshotView->image();
    // Dragging from (300, 200) up to (100, 50) gives left 100, top 50, width 200 and height 150.
    const CaptureRect r = cropRect(start_, current_, shot.width(), shot.height());
    cropBuffer->image = shot.copy(r.left, r.top, r.width, r.height);
    // Off the screen before anything can ask the user a question: a message
    // under a full-screen window that holds the pointer cannot be answered.
    leaveScreen();

    QString error;
    if (!writeTempBmp(cropBuffer->image, &error)) {
        endCapture(kWriteFailedMessage.arg(error));
        return;
    }
    try {
        // Loading runs with autoviz still switched on; the remembered value returns only
        // afterwards.
        main_.LoadPicture(tempBmpPath());
    } catch (...) {
        endCapture(QString());
        throw; // to the unexpected-error handler, with the workbench back
    }
    setAutoviz(rememberedAutoviz_);
    main_.stretchOriginal();
    // The clipboard has to be filled before endCapture(), which empties the crop buffer.
    QGuiApplication::clipboard()->setImage(cropBuffer->image);
    endCapture(QString());
}

// The path goes into error before anything is tried, so it is filled on success too and only the
// return value tells the outcome.
bool CaptureOverlay::writeTempBmp(const QImage& crop, QString* error) const {
    const QString path = tempBmpPath();
    *error = QDir::toNativeSeparators(path);
    Bitmap bmp = fromQImage(crop);
    // Depths up to 24 keep the bitmap as converted; a 30 or 32 bit screen gets 32 bits per pixel.
    if (captureBmpBits(screenDepth_) == 32) bmp = bmp.convertedTo(32);
    try {
        writeFile(path.toStdString(), encodeBmp(bmp));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void CaptureOverlay::keyPressEvent(QKeyEvent* ev) {
    if (phase_ != Phase::Shown) return;
    const int step = (ev->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    QPoint delta;
    switch (ev->key()) {
    case Qt::Key_Escape: endCapture(QString()); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts as the button: it starts a selection, then ends it.
        if (selecting_)
            finishSelection();
        else
            beginSelection(pointerNow());
        return;
    case Qt::Key_Left: delta = QPoint(-step, 0); break;
    case Qt::Key_Right: delta = QPoint(step, 0); break;
    case Qt::Key_Up: delta = QPoint(0, -step); break;
    case Qt::Key_Down: delta = QPoint(0, step); break;
    default: QWidget::keyPressEvent(ev); return;
    }
    // Moves the real pointer, by 10 pixels with Shift, and tracks at once instead of waiting for
    // the next tick. Holding to the real pointer matters because that tick reads its position
    // again.
    QCursor::setPos(QCursor::pos() + delta);
    track(pointerNow());
}

void CaptureOverlay::closeEvent(QCloseEvent* ev) {
    // Closing is always allowed; without a selection it cancels the capture.
    ev->accept();
    // In the other phases there is nothing on screen to cancel, so the close is accepted and the
    // capture goes on.
    if (phase_ == Phase::Shown) endCapture(QString());
}

// Runs twice on a finished selection, once before the crop is written and again from endCapture(),
// so each step must bear repeating.
void CaptureOverlay::leaveScreen() {
    trackTimer->stop();
    releaseKeyboard();
    releaseMouse();
    sizeReadout->hide();
    hide();
}

void CaptureOverlay::endCapture(const QString& message) {
    leaveScreen();
    selecting_ = false;
    cropBuffer->image = QImage();
    // Drops the full-screen picture between captures; snapshot() returns a null image from here
    // on.
    snapshotView->setImage(QImage());
    setAutoviz(rememberedAutoviz_);
    main_.mainWidget().show();
    main_.mainWidget().raise();
    main_.mainWidget().activateWindow();
    // Idle before the message and the signal, so whoever reacts to either may start a new capture.
    phase_ = Phase::Idle;
    if (!message.isEmpty()) main_.prompts().message(message);
    emit captureEnded();
}

} // namespace tavorn
