/*
 * Shows one held picture in a black, maximised dialog, or the workbench's two pictures in a
 * comparison view. showPicture stores the picture and present shows the window; showEvent then
 * loads what is held, so the order store, hide, show matters. The picture sits on a canvas inside
 * a scroll area: centre chooses its position, and place sizes the picture and the canvas, again
 * after each resize. No separate flag records a comparison: the checked state of compareButton is
 * that state.
 */
#include "viewer/viewer_window.h"

#include "viewer/compare_view.h"

#include "platform/qtpicture.h"
#include "workbench/workbench_access.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace tavorn {

namespace {

// Both roles are set because plain widgets fill with Window and scrolling views with Base. Without
// the auto fill a child widget would not paint its own background.
void paintBlack(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::Base, Qt::black);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// An empty bitmap becomes a null image, for which ViewerImage draws nothing.
QImage imageOf(const Picture& p) { return p.bitmap().empty() ? QImage() : toQImage(p.bitmap()); }

} // namespace

ViewerImage::ViewerImage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("Image1")); }

void ViewerImage::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void ViewerImage::setStretch(bool on) {
    stretch_ = on;
    update();
}

// Unstretched, the picture sits at the control's corner, since the control itself is moved to
// centre it. Stretched, a 200 x 100 picture in a 600 x 455 control becomes 600 x 300 and is drawn
// at (0, 77), the odd pixel being dropped.
QRect ViewerImage::drawRect() const {
    if (image_.isNull()) return {};
    if (!stretch_) return QRect(QPoint(0, 0), image_.size());
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ViewerImage::paintEvent(QPaintEvent* e) {
    if (image_.isNull()) return;
    QPainter p(this);
    const QRect target = drawRect();
    // At its own size the picture is copied pixel for pixel; smoothing is only turned on where it
    // is really scaled.
    if (target.size() == image_.size()) {
        p.drawImage(target.topLeft(), image_);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image_);
    }
}

ViewerWindow::ViewerWindow(WorkbenchAccess* workbench, QWidget* parent) : QDialog(parent), workbench_(workbench) {
    setObjectName(QStringLiteral("vis"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    paintBlack(this);

    client = new QScrollArea(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFrameShape(QFrame::NoFrame);
    // The canvas keeps the size place gives it; a resizable widget would be fitted to the viewport
    // instead.
    client->setWidgetResizable(false);
    paintBlack(client);
    paintBlack(client->viewport());
    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("canvas"));
    paintBlack(canvas_);
    pictureView = new ViewerImage(canvas_);
    // The scroll area takes ownership of the canvas, which was made without a parent, and with it
    // of the picture on it.
    client->setWidget(canvas_);

    buttonBar = new QWidget(this);
    buttonBar->setObjectName(QStringLiteral("Panel1"));
    paintBlack(buttonBar);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(9);
    font.setBold(true);
    auto makeButton = [&](const char* name, const QString& caption, int left) {
        auto* b = new QToolButton(buttonBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setAutoRaise(true); // flat
        b->setFont(font);
        b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: black; border: none; }"
                                        "QToolButton:hover { border: 1px solid #808080; }"));
        b->setGeometry(left, 2, 64, kBarHeight - 4);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    stretchButton = makeButton("SpeedButton2", QStringLiteral("estender"), 4);
    switchButton = makeButton("SpeedButton3", kCurrent, 72);
    connect(stretchButton, &QToolButton::clicked, this, [this] { toggleStretch(); });
    connect(switchButton, &QToolButton::clicked, this, [this] { switchPicture(); });
    compareButton = makeButton("comparar", QStringLiteral("comparar"), 140);
    compareButton->setCheckable(true);
    compareButton->setToolTip(QStringLiteral("Original e imagem gerada lado a lado"));
    compareButton->setStyleSheet(compareButton->styleSheet() +
                                 QStringLiteral("QToolButton:checked { border: 1px solid white; }"));
    // A checkable button flips before it emits clicked, so toggleCompare already reads the new
    // state.
    connect(compareButton, &QToolButton::clicked, this, [this] { toggleCompare(); });
    compareView = new CompareView(this);
    compareView->hide();
    // A sibling made later lies above earlier ones, so the bar is lifted back over the comparison
    // view.
    buttonBar->raise();
    resize(640, 480);
}

void ViewerWindow::showPicture(const Picture* picture, ViewerMode mode) {
    // Set before the null check so the mode is kept, and before present because showHeldPicture
    // reads this button's hidden flag.
    switchButton->setVisible(mode == ViewerMode::Workbench);
    if (!picture) return;
    held_ = *picture;
    present(mode == ViewerMode::Single);
}

void ViewerWindow::present(bool modal) {
    // Showing a visible window again would neither display the new picture
    // nor make it modal.
    if (isVisible()) hide();
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QRect desk = s->availableGeometry();
        // The window manager may maximise later; without one this is the maximised size.
        if (!isVisible()) setGeometry(desk);
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    if (modal) {
        // exec returns only when the dialog closes, while the other branch returns at once and
        // leaves the window open.
        exec();
    } else {
        show();
        raise();
        activateWindow();
    }
}

// With outer and client both 800 x 600, a 301 x 200 picture goes to 400 - 150 = 250 and 300 - 100
// = 200. One of 1000 x 580 is wider than 800 and taller than the 575 left below the bar, so it
// goes to (0, 25).
QPoint ViewerWindow::centredPosition(QSize outer, QSize client, QSize picture) {
    int left = outer.width() / 2 - picture.width() / 2;
    int top = outer.height() / 2 - picture.height() / 2;
    if (picture.width() > client.width() || left < 0) left = 0;
    if (picture.height() > client.height() - kBarHeight || top < 0) top = kBarHeight;
    return {left, top};
}

void ViewerWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // Skipping them keeps the picture on view and its scroll position.
    if (!e->spontaneous()) showHeldPicture();
}

void ViewerWindow::showHeldPicture() {
    // Comparing needs the workbench's two pictures: offered where "atual" is.
    compareButton->setVisible(workbench_ && !switchButton->isHidden());
    if (comparing()) {
        if (compareButton->isHidden()) setComparing(false);
        else fillCompare();
    }
    showImage(imageOf(held_));
    // The scroll position of the previous picture would otherwise carry over to this one.
    client->horizontalScrollBar()->setValue(0);
    client->verticalScrollBar()->setValue(0);
    if (!pictureView->stretch()) centre();
}

void ViewerWindow::showImage(const QImage& image) {
    pictureView->setImage(image);
    place();
}

void ViewerWindow::centre() {
    if (pictureView->stretch()) return;
    // The move comes first because place reads the picture's position to work out the canvas size.
    pictureView->move(centredPosition(frameGeometry().size(), size(), pictureView->naturalSize()));
    place();
}

// Stretched, the canvas is as large as the window and there is nothing to scroll. Otherwise the
// canvas reaches from its origin to the picture's far corner: a 1000 x 580 picture at (0, 25)
// needs 1000 x 605.
void ViewerWindow::place() {
    if (pictureView->stretch()) {
        client->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        client->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        canvas_->resize(size());
        pictureView->setGeometry(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
        return;
    }
    client->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    client->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pictureView->resize(pictureView->naturalSize());
    const QRect r = pictureView->geometry();
    canvas_->resize(std::max(1, r.x() + r.width()), std::max(1, r.y() + r.height()));
}

void ViewerWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    client->setGeometry(rect());
    buttonBar->setGeometry(0, 0, width(), kBarHeight);
    compareView->setGeometry(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
    // Keeps the picture centred when the window manager maximises after showing.
    if (pictureView->stretch()) place();
    else centre();
}

// Leaving the stretched mode needs centre, not just place, because place keeps the current
// position and stretching had moved the picture to (0, 25).
void ViewerWindow::toggleStretch() {
    setComparing(false);
    pictureView->setStretch(!pictureView->stretch());
    if (pictureView->stretch()) place();
    else centre();
}

// The caption decides the step: a click on "atual" shows the original and changes the caption to
// "original", the next click does the reverse. held_ is not touched, so the next showing starts
// from the held picture again.
void ViewerWindow::switchPicture() {
    setComparing(false);
    const bool showGenerated = switchButton->text() != kCurrent;
    if (workbench_ && showGenerated) workbench_->settleGeneration();
    if (workbench_) showImage(imageOf(showGenerated ? workbench_->generatedPicture() : workbench_->originalPicture()));
    switchButton->setText(showGenerated ? kCurrent : kOriginal);
}

bool ViewerWindow::comparing() const { return compareButton->isChecked(); }

void ViewerWindow::toggleCompare() {
    // Both pictures are filled in before the view becomes visible.
    if (compareButton->isChecked()) fillCompare();
    setComparing(compareButton->isChecked());
}

void ViewerWindow::fillCompare() {
    if (!workbench_) return;
    workbench_->settleGeneration();
    compareView->setImages(imageOf(workbench_->originalPicture()), imageOf(workbench_->generatedPicture()));
    compareView->setLabels(QStringLiteral("original"),
                           QStringLiteral("atual (q %1)").arg(workbench_->quality()));
}

void ViewerWindow::setComparing(bool on) {
    // setChecked does not emit clicked, so this cannot call toggleCompare again; callers may pass
    // false when no comparison is on.
    compareButton->setChecked(on);
    compareView->setVisible(on);
    client->setVisible(!on);
    if (on) {
        compareView->raise();
        buttonBar->raise();
        compareView->setFocus();
    } else {
        // The two copies of the pictures are not needed until the next comparison.
        compareView->setImages({}, {});
    }
}

} // namespace tavorn
