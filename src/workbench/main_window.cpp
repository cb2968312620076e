/*
 * Builds the program's frameless, fixed-size main window on one client widget and reacts to its
 * pointer, keys and closing. The constructor creates the controls, then the two background workers
 * and the timers, and last of all an application-wide event filter. Siblings created later lie on
 * top, so the order of creation is also the order of drawing. The filter handles hover hints, the
 * hand cursor and two keys before the controls get them. The quality is read back from the
 * position of the knob, and closing stops timers and background work before it removes files and
 * empties the views.
 */
#include "workbench/main_window.h"

#include "platform/prompts.h"
#include "platform/tv_animator.h"
#include "platform/artwork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace tavorn {

namespace {

// The white client area with its soft panels; everything else sits on it.
class Body : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel offsets centre the one-pixel pen on whole pixels, so the antialiased borders
    // stay sharp. The rectangles repeat positions used in the build methods and must move with the
    // controls they frame; both end at 416.5, the left as 106.5 + 310, the right as 312.5 + 104.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        // The area under the views and the quality rows.
        QLinearGradient g(0, 104, 0, height());
        g.setColorAt(0, QColor(0xf4, 0xf7, 0xfb));
        g.setColorAt(1, QColor(0xe6, 0xec, 0xf4));
        p.setPen(QPen(QColor(0xd2, 0xda, 0xe6), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(6.5, 106.5, 404, 310), 6, 6);
        p.drawRoundedRect(QRectF(420.5, 312.5, 195, 104), 6, 6);
        p.setPen(QPen(QColor(0x9a, 0xa6, 0xb8), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
};

// The dark information panel behind the labels.
class InfoBackground : public ImageControl {
public:
    using ImageControl::ImageControl;

protected:
    // The dividing line lies at half height minus 2: for the 202 pixels set in buildInfoPanel that
    // is 99, or 205 in the client area, between the last line about the original (178 to 194) and
    // the second heading at 210.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0x2c, 0x36, 0x48));
        g.setColorAt(1, QColor(0x1b, 0x22, 0x2e));
        p.setPen(QPen(QColor(0x10, 0x14, 0x1c), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 6, 6);
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawLine(QPointF(10, height() / 2.0 - 2), QPointF(width() - 10, height() / 2.0 - 2));
    }
};

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

} // namespace

// programFolder and systemTempFolder are joined directly to file names further down, so both must
// end with a separator. The event filter is installed last, when the members it reads have been
// set up.
MainWindow::MainWindow(std::string programFolder, std::string workFolder, std::string systemTempFolder,
                       SettingsSource* settings, Prompts* prompts, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window),
      programFolder_(std::move(programFolder)),
      workFolder_(std::move(workFolder)),
      systemTempFolder_(std::move(systemTempFolder)),
      settings_(settings),
      prompts_(prompts) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tavorn Image"));
    // Needed before body takes rect(): the fixed size resizes the window at once, so body covers
    // all 622 by 424 pixels.
    setFixedSize(622, 424);
    // A hint this short works as a signal: when the pointer reaches a spot whose hint has fewer
    // than three characters, eventFilter shows all images again.
    setHint(this, QStringLiteral("a"), false);
    // Closing does not delete the window, which is why closeEvent empties the two views itself.
    setAttribute(Qt::WA_DeleteOnClose, false);

    body = new Body(this);
    body->setObjectName(QStringLiteral("body"));
    body->setGeometry(rect());

    // buildViews has to run before `old` is connected below, and the order of these calls also
    // settles which control covers which.
    buildTitleBar();
    buildMenus();
    buildToolBar();
    buildButtonStrip();
    buildViews();
    buildInfoPanel();
    buildQuality();

    generator_ = new LatestWork(this);
    scorer_ = new LatestWork(this, LatestWork::Delivery::NewestOnly);
    // A generation in the background reads the original's pixels.
    connect(old, &PictureView::aboutToChange, this, &MainWindow::stopBackgroundGeneration);

    warningBlinkTimer = new QTimer(this);
    warningBlinkTimer->setObjectName(QStringLiteral("alerta"));
    warningBlinkTimer->setInterval(kAlertMs);
    connect(warningBlinkTimer, &QTimer::timeout, this, &MainWindow::blinkWarning);
    indicatorTimer = new QTimer(this);
    indicatorTimer->setObjectName(QStringLiteral("Timer2"));
    indicatorTimer->setInterval(kIndicatorMs);
    connect(indicatorTimer, &QTimer::timeout, this, &MainWindow::moveIndicator);

    // The window sees keys and hovering before its controls do.
    qApp->installEventFilter(this);
}

// Both workers are stopped and waited for first, because a running generation still reads the
// original's pixels. qApp may already be gone at program end, hence the test before the filter is
// removed.
MainWindow::~MainWindow() {
    generator_->cancelAndWait();
    scorer_->cancelAndWait();
    if (qApp) qApp->removeEventFilter(this);
}

// Each title button is a pair of images at the same place. The normal one hides when hovered and
// uncovers its highlighted twin. Both carry hints of three or more letters, so eventFilter leaves
// the normal one hidden until the pointer reaches a spot with a shorter hint or leaves the window.
void MainWindow::buildTitleBar() {
    titleStrip = new ImageControl(QStringLiteral("form"), body);
    titleStrip->setGeometry(0, 0, 622, 20);
    titleStrip->setPixmap(art::titleBar(622, 20));
    setHint(titleStrip, QStringLiteral("a"), false);
    connect(titleStrip, &ImageControl::mousePressed, this, &MainWindow::titleBarPressed);
    connect(titleStrip, &ImageControl::mouseMoved, this, &MainWindow::titleBarDragged);
    connect(titleStrip, &ImageControl::mouseReleased, this, [this](QMouseEvent*) { keepOnScreen(); });

    // The highlighted pictures lie below; the normal ones cover them until hovered.
    auto* minimiseHighlight = new ImageControl(QStringLiteral("xminimizar2"), body);
    minimiseHighlight->setGeometry(586, 5, 14, 12);
    minimiseHighlight->setPixmap(art::titleButton(art::TitleButton::Minimise, true));
    setHint(minimiseHighlight, QStringLiteral("minimizar"), false);
    auto* closeHighlight = new ImageControl(QStringLiteral("xfechar2"), body);
    closeHighlight->setGeometry(604, 5, 14, 12);
    closeHighlight->setPixmap(art::titleButton(art::TitleButton::Close, true));
    setHint(closeHighlight, QStringLiteral("fechar"), false);
    auto* titleGap = new ImageControl(QStringLiteral("Image6"), body);
    // The gap overlaps both buttons by a pixel: it covers x 599 to 604, while the left images end
    // at 599 and the right ones begin at 604. A pointer crossing between them therefore meets the
    // hint "b", and the highlight left behind is reset.
    titleGap->setGeometry(599, 3, 6, 17);
    titleGap->hidesOnHover = true;
    setHint(titleGap, QStringLiteral("b"), false);
    auto* minimiseButton = new ImageControl(QStringLiteral("xminimizar"), body);
    minimiseButton->setGeometry(586, 5, 14, 12);
    minimiseButton->setPixmap(art::titleButton(art::TitleButton::Minimise, false));
    minimiseButton->hidesOnHover = true;
    setHint(minimiseButton, QStringLiteral("minimizar"), false);
    auto* closeButton = new ImageControl(QStringLiteral("xfechar"), body);
    closeButton->setGeometry(604, 5, 14, 12);
    closeButton->setPixmap(art::titleButton(art::TitleButton::Close, false));
    closeButton->hidesOnHover = true;
    setHint(closeButton, QStringLiteral("Fechar"), false);

    connect(minimiseHighlight, &ImageControl::clicked, this, &QWidget::showMinimized);
    connect(minimiseButton, &ImageControl::clicked, this, &QWidget::showMinimized);
    connect(closeHighlight, &ImageControl::clicked, this, &QWidget::close);
}

void MainWindow::buildViews() {
    auto caption = [this](const QString& name, const QString& text, int x, art::Icon icon, const QString& imageName) {
        auto* mark = new ImageControl(imageName, body);
        mark->setGeometry(x, 110, 16, 16);
        mark->setPixmap(art::icon(icon, 16));
        auto* l = makeLabel(body, name, text, QRect(x + 20, 110, 170, 16));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: #1c3f78;"));
    };
    caption(QStringLiteral("oldlen"), QStringLiteral("Imagem Original"), 12, art::Icon::Open, QStringLiteral("Image7"));
    caption(QStringLiteral("newlen"), QStringLiteral("Imagem Gerada"), 214, art::Icon::Save, QStringLiteral("Image8"));

    auto panel = [this](const QString& name, int x) {
        auto* p = new QWidget(body);
        p->setObjectName(name);
        p->setGeometry(x, 128, 192, 185);
        p->setAutoFillBackground(true);
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, QColor(0xfb, 0xfc, 0xfe));
        p->setPalette(pal);
        // The selector names this one panel by its object name, so the border is not passed on to
        // the view inside it.
        p->setStyleSheet(QStringLiteral("#%1 { border: 1px solid #9aa6b8; background: #fbfcfe; }").arg(name));
        p->setAttribute(Qt::WA_StyledBackground);
        p->setContentsMargins(1, 1, 1, 1);
        return p;
    };
    originalPanel = panel(QStringLiteral("Panel3"), 12);
    generatedPanel = panel(QStringLiteral("Panel2"), 214);
    old = new PictureView(QStringLiteral("old"), originalPanel);
    old->setGeometry(1, 1, 190, 183);
    new_ = new PictureView(QStringLiteral("new"), generatedPanel);
    new_->setGeometry(1, 1, 189, 182);
    // The position in the signal is relative to the widget that sent it, so the lambda has to map
    // it through that same widget. pictureMenu is read only when the signal comes.
    for (QWidget* w : {static_cast<QWidget*>(old), originalPanel}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& pos) { pictureMenu->popup(w->mapToGlobal(pos)); });
    }
    connect(old, &ImageControl::mousePressed, this, &MainWindow::originalPressed);
    connect(old, &ImageControl::mouseMoved, this, &MainWindow::originalDragged);
    connect(old, &ImageControl::mouseReleased, this, &MainWindow::originalReleased);

    // The scanning line over the original.
    class Line : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            // XOR with the pixels below keeps the line visible on light and dark pictures alike:
            // over white, 40c0ff gives bf3f00, over black it stays 40c0ff.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(rect(), QColor(0x40, 0xc0, 0xff));
        }
    };
    // Created after `old` and so above it in the same panel; the mouse attribute set below lets
    // presses pass through the line to the view.
    scanLine = new Line(originalPanel);
    scanLine->setObjectName(QStringLiteral("indica"));
    scanLine->setGeometry(0, 0, 193, 4);
    scanLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    scanLine->hide();

    auto zoomButton = [this](const QString& name, art::Icon icon, int x) {
        auto* b = new QToolButton(body);
        b->setObjectName(name);
        b->setGeometry(x, 318, 30, 30);
        b->setIcon(QIcon(art::icon(icon, 22)));
        b->setIconSize(QSize(22, 22));
        b->setAutoRaise(true);
        return b;
    };
    auto* zoomInButton = zoomButton(QStringLiteral("lupamais"), art::Icon::ZoomIn, 12);
    auto* zoomOutButton = zoomButton(QStringLiteral("lupamenos"), art::Icon::ZoomOut, 44);
    viewButton = zoomButton(QStringLiteral("SpeedButton8"), art::Icon::View, 76);
    // Icon-only buttons: what a screen reader says for them.
    zoomInButton->setAccessibleName(QStringLiteral("Aumentar zoom"));
    zoomOutButton->setAccessibleName(QStringLiteral("Diminuir zoom"));
    viewButton->setAccessibleName(QStringLiteral("Visualizar"));
    viewButton->setEnabled(false);
    zoomInRepeat = new QTimer(this);
    zoomInRepeat->setObjectName(QStringLiteral("zoomin"));
    zoomInRepeat->setInterval(kZoomRepeatMs);
    zoomOutRepeat = new QTimer(this);
    zoomOutRepeat->setObjectName(QStringLiteral("zoomout"));
    zoomOutRepeat->setInterval(kZoomRepeatMs);
    connect(zoomInRepeat, &QTimer::timeout, this, &MainWindow::zoomIn);
    connect(zoomOutRepeat, &QTimer::timeout, this, &MainWindow::zoomOut);
    // A short press zooms one step: pressed starts the timer, released stops it before its first
    // tick, and clicked makes the step. Held down, each tick adds a step and the final click one
    // more. Dragging off the button also sends released, which ends the repeat.
    connect(zoomInButton, &QToolButton::pressed, zoomInRepeat, qOverload<>(&QTimer::start));
    connect(zoomInButton, &QToolButton::released, zoomInRepeat, &QTimer::stop);
    connect(zoomInButton, &QToolButton::clicked, this, &MainWindow::zoomIn);
    connect(zoomOutButton, &QToolButton::pressed, zoomOutRepeat, qOverload<>(&QTimer::start));
    connect(zoomOutButton, &QToolButton::released, zoomOutRepeat, &QTimer::stop);
    connect(zoomOutButton, &QToolButton::clicked, this, &MainWindow::zoomOut);

    grayscaleCheck = new QCheckBox(QStringLiteral("Preto e Branco"), body);
    grayscaleCheck->setObjectName(QStringLiteral("bw"));
    grayscaleCheck->setGeometry(214, 322, 150, 22);
    // clicked, not toggled: a setChecked call from code does not run the handler.
    connect(grayscaleCheck, &QCheckBox::clicked, this, &MainWindow::grayscaleToggled);
}

// The background image is created first so that the labels lie on top of it. All are children of
// body, so their positions are client-area positions, not offsets within the panel. The text lines
// start empty.
void MainWindow::buildInfoPanel() {
    auto* infoBackground = new InfoBackground(QStringLiteral("Image3"), body);
    infoBackground->setGeometry(420, 106, 196, 202);
    const QString white = QStringLiteral("color: white;");
    auto head = [&](const QString& text, int y, const QString& name) {
        auto* l = makeLabel(body, name, text, QRect(430, y, 176, 16));
        l->setStyleSheet(QStringLiteral("color: #8fc1ff; font-weight: bold;"));
    };
    auto line = [&](const QString& name, int y) {
        auto* l = makeLabel(body, name, QString(), QRect(430, y, 178, 16));
        l->setStyleSheet(white);
        return l;
    };
    head(QStringLiteral("Original"), 112, QStringLiteral("Label2"));
    originalNameLabel = line(QStringLiteral("oldinfoname"), 130);
    originalTypeLabel = line(QStringLiteral("oldinfotype"), 146);
    originalDimensionsLabel = line(QStringLiteral("olddim"), 162);
    originalBytesLabel = line(QStringLiteral("oldinfobyte"), 178);
    head(QStringLiteral("Gerada"), 210, QStringLiteral("Label3"));
    generatedNameLabel = line(QStringLiteral("newinfoname"), 228);
    generatedTypeLabel = line(QStringLiteral("newinfotype"), 244);
    generatedDimensionsLabel = line(QStringLiteral("newdim"), 260);
    generatedBytesLabel = line(QStringLiteral("newinfobyte"), 276);

    auto* logoMark = new ImageControl(QStringLiteral("Image1"), body);
    logoMark->setGeometry(560, 52, 48, 48);
    logoMark->setPixmap(art::logo(48, 48));
    auto* ribbonLine = new ImageControl(QStringLiteral("Image2"), body);
    ribbonLine->setGeometry(8, 100, 606, 4);
    ribbonLine->setPixmap(art::ribbon(606, 4));
}

void MainWindow::buildQuality() {
    // Builds caption, bar and value label for one row. It has two results: the bar is returned,
    // and the label comes back through the reference, straight into the member.
    auto row = [&](const QString& caption, const QString& captionName, const QString& barName,
                   const QString& valueName, const QString& value, int y, QLabel*& valueLabel) {
        auto* c = makeLabel(body, captionName, caption, QRect(14, y, 86, 18));
        c->setStyleSheet(QStringLiteral("color: #1c3f78; font-weight: bold;"));
        auto* bar = new PercentBar(barName, body);
        bar->setGeometry(102, y, 242, 18);
        auto* v = makeLabel(body, valueName, value, QRect(350, y, 54, 18));
        v->setAlignment(Qt::AlignCenter);
        v->setStyleSheet(QStringLiteral("font-weight: bold;"));
        valueLabel = v;
        return bar;
    };
    qualityBar = row(QStringLiteral("Qualidade"), QStringLiteral("Label1"), QStringLiteral("qprogress"),
                     QStringLiteral("infoq"), QStringLiteral("80 %"), 356, qualityLabel);
    // 80 stands in three places here, the row's text, this value and the entry field below, while
    // quality() reads the knob; a new start value has to change in all of them.
    qualityBar->setValue(80);
    qualityBar->setAccessibleName(QStringLiteral("Qualidade"));
    compressionBar = row(QStringLiteral("Compressão"), QStringLiteral("Label8"), QStringLiteral("cprogress"),
                         QStringLiteral("infoc"), QStringLiteral("?? %"), 378, compressionLabel);
    compressionBar->setValue(50);
    compressionBar->setAccessibleName(QStringLiteral("Compressão"));
    // The score belongs to the generated picture: its own line under the
    // generated picture's facts, clear of the scrolling warning at the bottom.
    scoreLabel = makeLabel(body, QStringLiteral("ssim"), QString(), QRect(430, 290, 178, 16));
    scoreLabel->setStyleSheet(QStringLiteral("QLabel#ssim { color: #b8d8ff; font-size: 11px; }"));
    const QString barStyle = QStringLiteral(
        "QProgressBar { border: 1px solid #9aa6b8; border-radius: 4px; background: white; color: #1b222e; }"
        "QProgressBar::chunk { border-radius: 3px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 %1, stop:1 %2); }");
    qualityBar->setStyleSheet(barStyle.arg(QStringLiteral("#7fb6ff"), QStringLiteral("#2f6fc9")));
    compressionBar->setStyleSheet(barStyle.arg(QStringLiteral("#9be38d"), QStringLiteral("#2e9a3e")));
    connect(qualityBar, &PercentBar::clicked, this, &MainWindow::qualityBarClicked);

    // Lies over the percentage label: same x and width, but two pixels more above and below (354
    // to 376 against 356 to 374). While it is hidden the label shows.
    fineQuality = new FineEntry(body);
    fineQuality->setGeometry(350, 354, 54, 22);
    fineQuality->setText(QStringLiteral("80"));
    setHint(fineQuality, QStringLiteral("Nível de qualidade"), true);
    fineQuality->hide();
    connect(fineQuality, &FineEntry::enterPressed, this, &MainWindow::fineQualityEntered);

    warningTicker = new ScrollingLabel(QStringLiteral("scroll"), kWarningText, body);
    warningTicker->setGeometry(12, 398, 394, 18);
    warningTicker->hide();

    auto* knobCaption =
        makeLabel(body, QStringLiteral("Label11"), QStringLiteral("Qualidade"), QRect(433, 318, 166, 16));
    knobCaption->setAlignment(Qt::AlignCenter);
    knobCaption->setStyleSheet(QStringLiteral("color: #1c3f78; font-weight: bold;"));
    auto* knobGroove = new ImageControl(QStringLiteral("Image11"), body);
    knobGroove->setGeometry(433, 334, 166, 27);
    knobGroove->setPixmap(art::knobTrack(166, 27));
    // Created after the groove so that it is drawn on it. It starts disabled, and a disabled
    // widget gets no mouse events, so the drag handlers stay idle until it is enabled.
    qualityKnob = new ImageControl(QStringLiteral("Image12"), body);
    qualityKnob->setGeometry(544, 336, 9, 13);
    qualityKnob->setPixmap(art::knob());
    qualityKnob->setEnabled(false);
    connect(qualityKnob, &ImageControl::mousePressed, this, &MainWindow::knobPressed);
    connect(qualityKnob, &ImageControl::mouseMoved, this, &MainWindow::knobDragged);
    connect(qualityKnob, &ImageControl::mouseReleased, this, &MainWindow::knobReleased);

    auto* brand = new ImageControl(QStringLiteral("Image5"), body);
    brand->setGeometry(424, 366, 188, 48);
    QPixmap pm(188, 48);
    // A new QPixmap has undefined content; without the fill, leftovers would show around the logo
    // and text.
    pm.fill(Qt::transparent);
    {
        // The painter lives only in this block, because it must have ended before the pixmap is
        // passed on below.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawPixmap(4, 8, art::logo(32, 32));
        QFont f = p.font();
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x1c, 0x3f, 0x78));
        p.drawText(QRect(44, 6, 144, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tavorn Image"));
        f.setPixelSize(9);
        f.setBold(false);
        p.setFont(f);
        p.setPen(QColor(0x5d, 0x66, 0x74));
        p.drawText(QRect(44, 24, 144, 22), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("captura, conversão e edição de imagens"));
    }
    brand->setPixmap(pm);
}

// The knob's position is the quality itself: one pixel to the right is one step up, so whatever
// moves the knob changes the result.
int MainWindow::quality() const { return qualityKnob->x() - kKnobMin; }

// A reference to the picture held by the view, not a copy; do not keep it across a change of
// picture.
const Picture& MainWindow::originalPicture() const { return old->picture(); }

const Picture& MainWindow::generatedPicture() const { return new_->picture(); }

void MainWindow::showOriginal(Picture picture) { old->setPicture(std::move(picture)); }

QSize MainWindow::originalViewSize() const { return old->size(); }

void MainWindow::stretchOriginal() { old->setStretch(true); }

void MainWindow::bringToFront() {
    raise();
    activateWindow();
}

void MainWindow::setIndicatorRunning(bool on) { on ? indicatorTimer->start() : indicatorTimer->stop(); }

// Nothing to draw: body covers the whole window and paints the background.
void MainWindow::paintEvent(QPaintEvent*) {}

// Reaches every ImageControl at any depth below body, not just the title buttons. An image that is
// to stay hidden cannot rely on setVisible(false): the next reset shows it again.
void MainWindow::ShowAllImages() {
    for (ImageControl* img : body->findChildren<ImageControl*>()) img->setVisible(true);
}

void MainWindow::applyHandCursor(QWidget* button) {
    if (!handCursorLoaded_) {
        // Set before the attempt, so a missing file is looked for once and not at each hover; the
        // pointing hand then stays for good.
        handCursorLoaded_ = true;
        // Beside the program, wherever the program was started from.
        QPixmap pm(QString::fromStdString(programFolder_) + QStringLiteral("mao.cur"));
        handCursor_ = pm.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(pm, 6, 0);
    }
    button->setCursor(handCursor_);
}

// Sees the events of the whole application, so it first drops objects that are no widgets and
// widgets of other windows, such as dialogs. It returns false to let events go on to their
// targets; the press of Print is the one it holds back.
bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this) return false;
    switch (e->type()) {
    case QEvent::Enter: {
        // The application's hint: the control's own, else the nearest parent's.
        QString hint;
        for (QWidget* p = w; p; p = p->parentWidget()) {
            hint = hintOf(p);
            if (!hint.isEmpty() || p == this) break;
        }
        if (hint != currentHint_) {
            currentHint_ = hint;
            // The part after the last '|' counts, or the whole hint if there is none. "a" has one
            // character and resets the images; "fechar" has six and leaves the highlight alone.
            const QString longPart = hint.section(QChar('|'), -1);
            if (longPart.size() < 3) ShowAllImages();
        }
        if (auto* b = qobject_cast<QToolButton*>(w); b && strip_.contains(b)) applyHandCursor(b);
        break;
    }
    case QEvent::KeyRelease: {
        // The filter sees a key again for each parent it propagates to: act once.
        auto* k = static_cast<QKeyEvent*>(e);
        // A propagated release carries the same key, modifiers, scan code and timestamp, so it
        // equals the record and is skipped.
        const KeyRecord seen{k->key(), k->modifiers(), k->nativeScanCode(), k->timestamp()};
        if (k->isAutoRepeat() || lastRelease_ == seen) break;
        lastRelease_ = seen;
        keyReleased(k);
        break;
    }
    case QEvent::Leave:
    case QEvent::Show:
    case QEvent::Hide:
        // The pointer left the window (upward off a title-bar button, say)
        // or the window came or went: no highlight may stay behind.
        if (w == this) ShowAllImages();
        break;
    case QEvent::KeyPress:
        lastRelease_.reset(); // a new key: its release is acted on once more
        // Capture happens on release, in keyReleased, so the press is swallowed here and reaches
        // no control.
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Print) return true;
        break;
    default:
        break;
    }
    return false;
}

void MainWindow::keyReleased(QKeyEvent* e) {
    // Ctrl must still be held when A is let go. The keypad bit is masked out, but a further
    // modifier such as Shift breaks the match, so Ctrl+Shift+A does nothing here.
    if (e->key() == Qt::Key_A && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        openAction->trigger();
    } else if (e->key() == Qt::Key_Print) {
        // Goes through the button, so a disabled button blocks the key as well.
        captureButton->click();
        e->accept();
    }
}

// Timers and background work stop first, then the closing animation may run its event loop, and
// only after that are the files removed and the pictures dropped. MainCommands::quit with its
// default exitProgram ends the event loop directly and does not come through here.
void MainWindow::closeEvent(QCloseEvent* e) {
    // Nothing ticks during the closing animation's event loop or after it.
    for (QTimer* t : {warningBlinkTimer, indicatorTimer, zoomInRepeat, zoomOutRepeat}) t->stop();
    stopBackgroundGeneration(); // it would write "preview.jpg" again
    scanLine->hide();
    SetScrollLockLed(false);
    if (settings().oani && isVisible()) TelevisionAnimator::playClose(this);
    // Removed from the system temporary folder, which holds them unless the
    // work folder is the program folder.
    for (const char* name : {"preview.jpg", "temp.bmp"})
        QFile::remove(QString::fromStdString(systemTempFolder_) + QString::fromLatin1(name));
    old->setPicture(Picture());
    new_->setPicture(Picture());
    e->accept();
}

} // namespace tavorn
