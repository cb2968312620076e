/*
 * Builds the export dialog and keeps a preview made from the encoded file itself. Showing the
 * window turns the original into a pristine bitmap; brightness and inversion are applied to that,
 * giving a working picture, and encode() posts a job that takes copies of the picture and the
 * options. The job's bytes, image and size return together through encodeFinished(), and saving
 * writes those same bytes. Option handlers therefore just ask for a new encoding. Widgets belong
 * to the window's thread, so options are read before a job is posted, and closing cancels jobs
 * before the pictures are dropped.
 */
#include "export/export_window.h"

#include "export/export_brightness.h"
#include "picture/file_write.h"
#include "platform/accessibility.h"
#include "platform/artwork.h"
#include "platform/desktop_portal.h"
#include "platform/error_handler.h"
#include "platform/messages.h"
#include "platform/prompts.h"
#include "platform/qtpicture.h"
#include "platform/signed_edit.h"
#include "platform/window_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

namespace tavorn {

namespace {

constexpr int kTitleHeight = frame::kTitleHeight;
constexpr int kColumnWidth = 192;
const QColor kBlue(0, 128, 192);
const QColor kCaption(0, 64, 128);

QPixmap titlePicture(int width) {
    return frame::titlePicture(width, QStringLiteral("Exportar imagem"),
                               [](QPainter& p) { p.drawPixmap(4, 2, art::icon(art::Icon::Export, 16)); }, 26);
}

// The left column's decoration: a pale band with a soft blue edge and a few
// faint diagonal strokes at the foot.
QPixmap menuPicture(int w, int h) {
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0xf4, 0xf9, 0xfd));
    g.setColorAt(1, QColor(0xd8, 0xea, 0xf6));
    p.fillRect(pm.rect(), g);
    p.setPen(QPen(QColor(0, 128, 192, 40), 10));
    // Strokes at 45 degrees, 45 pixels apart: the first runs from (-40, h+10) to (40, h-70), the
    // sixth from x 185 to 265. Both ends may lie outside the pixmap; the painter clips them, so
    // the pattern reaches the edges without gaps.
    for (int i = 0; i < 6; ++i) p.drawLine(QPointF(-40 + i * 45, h + 10), QPointF(40 + i * 45, h - 70));
    p.setPen(QPen(kBlue, 1));
    p.drawLine(w - 1, 0, w - 1, h);
    return pm;
}

// Labels and check boxes paint their text with WindowText, buttons with ButtonText, so setting
// both lets one helper serve all of them. The widget's own palette is copied and changed, which
// keeps the other roles as they were.
void setTextColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geo) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geo);
    setTextColor(l, kCaption);
    return l;
}

// Caption on the left of the box.
QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& caption, const QRect& geo) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setLayoutDirection(Qt::RightToLeft);
    c->setGeometry(geo);
    setTextColor(c, kCaption);
    return c;
}

QComboBox* makeList(QWidget* parent, const char* name, const QStringList& entries, int current, const QRect& geo) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(entries);
    // Set before the callers connect anything. They listen to activated, which a user's choice
    // emits and setCurrentIndex does not, so building or presetting a list starts no encoding.
    c->setCurrentIndex(current);
    c->setGeometry(geo);
    return c;
}

// A number box for a quality 0..100, in the window's colours; its value
// counts once typed and confirmed (Enter or leaving it) or stepped with the
// arrows, so each keystroke of "75" does not start an encoding of its own.
QSpinBox* makeQualityBox(QWidget* parent, const char* name, int value, const QString& spokenName, const QRect& geo) {
    auto* b = new QSpinBox(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setRange(0, 100);
    // This has to come before the caller connects valueChanged, because unlike a list's activated
    // it also fires for values set by code. Connected earlier, building the window would ask for
    // an encoding.
    b->setValue(value);
    b->setKeyboardTracking(false);
    b->setAccessibleName(spokenName);
    b->setGeometry(geo);
    setTextColor(b, kCaption);
    return b;
}

QFrame* makePanel(QWidget* parent, const char* name, const QRect& geo) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(geo);
    return f;
}

// The colour box of `pngColourBox` and `gifColourBox`: a swatch with a hand cursor,
// clicked like a button, so a screen reader calls it one.
QLabel* makeColorBox(QWidget* parent, const char* name, const QString& caption, const QString& spokenName,
                     const QRect& geo) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    setClickableName(l, spokenName);
    l->setAccessibleName(spokenName);
    l->setGeometry(geo);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameShape(QFrame::Box);
    l->setAutoFillBackground(true);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

// The preview area's background, white at the top to blue at the foot.
class Gradient : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, kBlue);
        p.fillRect(rect(), g);
    }
};

// Reads the colour of one pixel of the desktop. A point outside all screens falls back to the
// primary one; without any screen, or when the grab yields no image, the result is empty and the
// caller keeps its colour.
std::optional<QColor> grabScreenColor(QPoint global) {
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // The grab takes coordinates relative to its screen. With a second screen starting at x 1920,
    // a global x of 2000 becomes 80.
    const QPoint local = global - screen->geometry().topLeft();
    const QImage one = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (one.isNull()) return std::nullopt;
    return QColor(one.pixel(0, 0));
}

// The preview as drawn. Without holes, the picture's own rows are drawn in
// place (the image keeps the bitmap alive), so a new preview of a large
// picture costs no copy; a repaint converts only the part on the screen.
QImage previewImageOf(const std::shared_ptr<const Bitmap>& shown, std::optional<Rgb> unpainted) {
    const Bitmap& b = *shown;
    // Depths whose memory layout a QImage format can describe are drawn straight from the bitmap's
    // rows. Other depths, and pictures with holes, go through the converted copy below, since
    // holes need an alpha channel that these formats lack.
    const QImage::Format inPlace = b.bpp() == 24 ? QImage::Format_RGB888
                                   : b.bpp() == 8 ? QImage::Format_Indexed8
                                   : b.bpp() == 15 ? QImage::Format_RGB555
                                   : b.bpp() == 16 ? QImage::Format_RGB16
                                                   : QImage::Format_Invalid;
    if (!unpainted && inPlace != QImage::Format_Invalid && !b.empty()) {
        // A heap copy of the shared pointer travels with the image and is deleted when the last
        // QImage sharing these pixels goes. Until then the preview counts as an owner, and
        // rebuildWorkingPicture() relies on that count before it reuses a bitmap's memory.
        auto* keep = new std::shared_ptr<const Bitmap>(shown);
        // Never written through: the view only draws it.
        QImage image(const_cast<uchar*>(b.data()), b.width(), b.height(), qsizetype(b.stride()), inPlace,
                     [](void* p) { delete static_cast<std::shared_ptr<const Bitmap>*>(p); }, keep);
        if (inPlace == QImage::Format_Indexed8) {
            // The table is filled up to 256 entries because a pixel byte may hold any value from 0
            // to 255. A 16-colour palette gets 240 black entries, so an index beyond the palette
            // draws black instead of falling outside the table.
            QList<QRgb> table;
            for (const Rgb& c : b.palette()) table << qRgb(c.r, c.g, c.b);
            while (table.size() < 256) table << qRgb(0, 0, 0);
            image.setColorTable(table);
        }
        return image;
    }
    QImage image = toQImage(b);
    if (unpainted) {
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
        // qRgb sets alpha to 255, matching the opaque pixels of the converted image. With yellow
        // as the colour, the pixels equal to 0xFFFFFF00 become 0, fully transparent, and the
        // gradient behind the canvas shows through. The match is exact: a yellow off by one stays
        // painted.
        const QRgb key = qRgb(unpainted->r, unpainted->g, unpainted->b);
        for (int y = 0; y < image.height(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (d[x] == key) d[x] = 0;
        }
    }
    return image;
}

} // namespace

// ---- the preview and the track bar ----

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("img")); }

void PreviewCanvas::setImage(QImage image) {
    image_ = std::move(image);
    // The widget takes the picture's size, so it is drawn one to one and dragging moves the whole
    // widget. A null image shrinks it to nothing. The position is left alone; centring is up to
    // centrePreview().
    resize(image_.size());
    update();
}

void PreviewCanvas::paintEvent(QPaintEvent* e) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), image_);
}

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TrackBar::mouseReleaseEvent(QMouseEvent* e) {
    // The base class goes first so the slider has finished handling the release when the signal
    // goes out; the listener reads value() to apply the brightness. Steps made with the keyboard
    // emit no such signal and just update the edit until the value is confirmed.
    QSlider::mouseReleaseEvent(e);
    emit mouseReleased();
}

// ---- the window ----

struct ExportWindow::Outcome {
    // Filled by the encoding job and handed over whole to encodeFinished(). An empty error means
    // bytes and image are valid; otherwise they are not used. The format is the one asked for when
    // the job was posted, which the list may have left since.
    ExportFormat format = ExportFormat::Bitmap;
    Bytes bytes;
    QImage image;
    QString error;
};

ExportWindow::ExportWindow(Prompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), prompts_(prompts), screenColor_(grabScreenColor) {
    setObjectName(QStringLiteral("preview"));
    setWindowTitle(QStringLiteral("Exportar"));
    setModal(true);
    frame::setUpFrameless(this, QSize(kWidth, kHeight));
    // The banner waits one interval and appears only if an encoding is still running then, so a
    // quick encoding does not make it flash.
    bannerDelay_.setSingleShot(true);
    bannerDelay_.setInterval(kBannerDelayMs);
    connect(&bannerDelay_, &QTimer::timeout, this, [this] {
        if (encoding()) SetBusy(true);
    });
    buildControls();
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    // FormCreate
    MinusCount = 0;
}

ExportWindow::~ExportWindow() {
    // Posted jobs capture this for their completion, so they are settled before any member is
    // destroyed. Closing merely cancels them, because the window object lives on and can be shown
    // again.
    encodings_.cancelAndWait();
}

// Creation order is the stacking and focus order: title bar, the options
// column from top to bottom, the preview.
void ExportWindow::buildControls() {
    buildTitleBar();
    optionsColumn = makePanel(this, "Panel1", QRect(0, kTitleHeight, kColumnWidth, kHeight - kTitleHeight));
    const QFont bold = buildFormatChoice(optionsColumn);
    buildOptionPanels(optionsColumn);
    buildSizePanel(optionsColumn, bold);
    buildBrightness(optionsColumn);
    buildButtons(optionsColumn, bold);
    buildPreviewPanel(bold);

    // The working picture is held as data; its view is never shown.
    auto* buffer = new QWidget(this);
    buffer->setObjectName(QStringLiteral("buffer"));
    buffer->hide();

    // Samples the colour under the cursor while a GIF colour is being picked. pickGifColour()
    // starts it; releasing the mouse over the preview stops it, and so does closing the window.
    colourPickTimer = new QTimer(this);
    colourPickTimer->setObjectName(QStringLiteral("pegacor"));
    colourPickTimer->setInterval(kPickIntervalMs);
    connect(colourPickTimer, &QTimer::timeout, this, [this] { pickScreenColour(); });
    portalPick_ = new PortalColorPick(this);
}

void ExportWindow::buildTitleBar() {
    titlePanel = makePanel(this, "Panel3", QRect(0, 0, kWidth, kTitleHeight));
    titleImage = new QLabel(titlePanel);
    titleImage->setObjectName(QStringLiteral("Image1"));
    titleImage->setGeometry(titlePanel->rect());
    titleImage->setPixmap(titlePicture(kWidth));
    titleImage->installEventFilter(this);
    closeBox = new QLabel(titlePanel);
    closeBox->setObjectName(QStringLiteral("JvImage1"));
    closeBox->setPixmap(art::titleButton(art::TitleButton::Close, false));
    closeBox->setGeometry(kWidth - 18, 4, 14, 12);
    closeBox->setCursor(Qt::PointingHandCursor);
    closeBox->installEventFilter(this);
}

// The column's background and "FORMATO:" with its list; the caption's bold
// face is the one the other captions of the window take.
QFont ExportWindow::buildFormatChoice(QWidget* column) {
    // Covers the whole column, so it has to be the first child made: siblings created later are
    // stacked above it, while made last it would hide the controls.
    auto* menu = new QLabel(column);
    menu->setObjectName(QStringLiteral("menu"));
    menu->setGeometry(column->rect());
    menu->setPixmap(menuPicture(column->width(), column->height()));

    auto* formatCaption = makeLabel(column, "Label8", QStringLiteral("FORMATO:"), QRect(10, 6, 172, 16));
    QFont bold = formatCaption->font();
    bold.setBold(true);
    formatCaption->setFont(bold);
    // The entries must keep the order of ExportFormat, because selectedFormat() casts the index.
    // Index 3, for example, is both "Gif" here and ExportFormat::Gif.
    format = makeList(column, "format",
                      {QStringLiteral("Bitmap"), QStringLiteral("Png"), QStringLiteral("Pcx"), QStringLiteral("Gif"),
                       QStringLiteral("WebP"), QStringLiteral("Avif")},
                      0, QRect(10, 23, 172, 22));
    // activated follows a user's choice, even of the entry already shown. A change made through
    // selectFormat() therefore moves the list without encoding.
    connect(format, &QComboBox::activated, this, [this] { formatChosen(); });
    return bold;
}

void ExportWindow::buildSizePanel(QWidget* column, const QFont& bold) {
    sizePanel = new QLabel(QStringLiteral("Tamanho:"), column);
    sizePanel->setObjectName(QStringLiteral("size"));
    sizePanel->setGeometry(6, 160, 180, 22);
    sizePanel->setAlignment(Qt::AlignCenter);
    sizePanel->setAutoFillBackground(true);
    QPalette sp = sizePanel->palette();
    sp.setColor(QPalette::Window, kBlue);
    sp.setColor(QPalette::WindowText, Qt::white);
    sizePanel->setPalette(sp);
    sizePanel->setFont(bold);
}

// "&Salvar", "&Efeitos" and "&Fechar".
void ExportWindow::buildButtons(QWidget* column, const QFont& bold) {
    saveButton = new QPushButton(QStringLiteral("&Salvar"), column);
    saveButton->setObjectName(QStringLiteral("salvar"));
    saveButton->setGeometry(6, 290, 180, 26);
    saveButton->setFont(bold);
    effectsButton = new QToolButton(column);
    effectsButton->setObjectName(QStringLiteral("SpeedButton2"));
    effectsButton->setText(QStringLiteral("&Efeitos"));
    effectsButton->setAutoRaise(true);
    effectsButton->setIcon(art::icon(art::Icon::Effects, 16));
    effectsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    effectsButton->setGeometry(6, 320, 180, 24);
    setTextColor(effectsButton, kCaption);
    closeButton = new QPushButton(QStringLiteral("&Fechar"), column);
    closeButton->setObjectName(QStringLiteral("fechar"));
    closeButton->setGeometry(6, 348, 180, 26);
    for (QPushButton* b : {saveButton, closeButton}) {
        // Enter belongs to the brightness edit, never to a default button.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(saveButton, &QPushButton::clicked, this, [this] { saveClicked(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });
    connect(effectsButton, &QToolButton::clicked, this, [this] { openEffects(); });
}

// The preview on its gradient, and the banner shown over it while encoding.
void ExportWindow::buildPreviewPanel(const QFont& bold) {
    previewPanel =
        makePanel(this, "prev", QRect(kColumnWidth, kTitleHeight, kWidth - kColumnWidth, kHeight - kTitleHeight));
    previewPanel->setFrameShape(QFrame::Box);
    previewPanel->setAutoFillBackground(true);
    QPalette pp = previewPanel->palette();
    pp.setColor(QPalette::Window, Qt::white);
    pp.setColor(QPalette::WindowText, kBlue);
    previewPanel->setPalette(pp);
    previewBackground = new Gradient(previewPanel);
    previewBackground->setObjectName(QStringLiteral("grade"));
    previewBackground->setGeometry(previewPanel->contentsRect());
    // Being a child of the panel, the canvas is clipped to it, so a picture larger than the panel
    // shows a part and is dragged to reach the rest. The gradient made before it lies below, the
    // banner made after it above.
    previewCanvas = new PreviewCanvas(previewPanel);
    connect(previewCanvas, &PreviewCanvas::pressed, this, &ExportWindow::previewPressed);
    connect(previewCanvas, &PreviewCanvas::moved, this, &ExportWindow::previewDragged);
    connect(previewCanvas, &PreviewCanvas::released, this, &ExportWindow::previewReleased);
    busyBanner = new QLabel(kBusyText, previewPanel);
    busyBanner->setObjectName(QStringLiteral("loader"));
    busyBanner->setGeometry(1, 1, previewPanel->width() - 2, 22);
    busyBanner->setAlignment(Qt::AlignCenter);
    busyBanner->setAutoFillBackground(true);
    QPalette lp = busyBanner->palette();
    lp.setColor(QPalette::Window, Qt::red);
    lp.setColor(QPalette::WindowText, Qt::cyan);
    busyBanner->setPalette(lp);
    busyBanner->setFont(bold);
    busyBanner->hide();
}

void ExportWindow::buildOptionPanels(QWidget* column) {
    // The six panels share this rectangle, and one at a time is visible. The Bitmap panel stays
    // shown after building because the format list starts at index 0.
    const QRect place(6, 50, 180, 106);
    bmpPanel = makePanel(column, "Pbmp", place);
    makeLabel(bmpPanel, "Label1", QStringLiteral("Profundidade:"), QRect(4, 6, 172, 16));
    // currentOptions() casts the index to BmpDepth, so inserting or moving an entry here needs the
    // same change in that enum. The PNG method list below depends on PngFilter in the same way.
    bmpDepthList =
        makeList(bmpPanel, "bmpformat",
                 {QStringLiteral("Automática"), QStringLiteral("1bit"), QStringLiteral("4bit"), QStringLiteral("8bit"),
                  QStringLiteral("15bit"), QStringLiteral("16bit"), QStringLiteral("24bit"), QStringLiteral("32bit")},
                 0, QRect(4, 23, 172, 22));
    connect(bmpDepthList, &QComboBox::activated, this, [this] { bmpDepthClicked(); });

    pngPanel = makePanel(column, "Ppng", place);
    pngTransparentCheck = makeCheck(pngPanel, "pngtrans", QStringLiteral("Transparência:"), QRect(4, 4, 112, 20));
    pngColourBox = makeColorBox(pngPanel, "pngcor", QStringLiteral("cor"), QStringLiteral("Cor transparente do PNG"),
                                QRect(124, 5, 40, 18));
    setColorBox(pngColourBox, Qt::white);
    pngColourBox->installEventFilter(this);
    makeLabel(pngPanel, "Label3", QStringLiteral("Nível de compressão:"), QRect(4, 30, 118, 16));
    QStringList levels;
    // Ten entries from 0 to 9, so an entry's index equals its level and currentOptions() can use
    // the index directly as the compression level.
    for (int i = 0; i <= 9; ++i) levels << QString::number(i);
    pngLevelList = makeList(pngPanel, "pngcompress", levels, 9, QRect(124, 27, 52, 22));
    makeLabel(pngPanel, "Label5", QStringLiteral("Método:"), QRect(4, 56, 60, 16));
    pngFilterList = makeList(pngPanel, "pngtipo",
                             {QStringLiteral("Nenhum"), QStringLiteral("Sub"), QStringLiteral("Up"),
                              QStringLiteral("Average"), QStringLiteral("Paeth")},
                             4, QRect(70, 53, 106, 22));
    pngInterlaceCheck = makeCheck(pngPanel, "pngentre", QStringLiteral("Entrelaçado"), QRect(4, 80, 112, 20));
    connect(pngTransparentCheck, &QCheckBox::clicked, this, [this] { pngTransparentToggled(); });
    // Interlacing shares the transparency handler, which does no more than ask for a PNG encoding;
    // the state of both boxes is read in currentOptions().
    connect(pngInterlaceCheck, &QCheckBox::clicked, this, [this] { pngTransparentToggled(); });
    // A chosen entry encodes first; the change handler's level-0 rule comes after.
    connect(pngLevelList, &QComboBox::activated, this, [this] {
        pngTransparentToggled();
        pngLevelChosen();
    });
    connect(pngFilterList, &QComboBox::activated, this, [this] {
        pngTransparentToggled();
        pngFilterChosen();
    });

    pcxPanel = makePanel(column, "PPcx", place);
    auto* label2 = makeLabel(pcxPanel, "Label2", QStringLiteral("Nenhuma opção extra"), QRect(0, 30, 180, 16));
    label2->setAlignment(Qt::AlignCenter);

    gifPanel = makePanel(column, "PGif", place);
    gifInterlaceCheck = makeCheck(gifPanel, "gifentre", QStringLiteral("Entrelaçado:"), QRect(4, 6, 112, 20));
    gifTransparentCheck = makeCheck(gifPanel, "giftrans", QStringLiteral("Transparente:"), QRect(4, 32, 112, 20));
    gifColourBox =
        makeColorBox(gifPanel, "gifcor", QString(), QStringLiteral("Cor transparente do GIF"), QRect(124, 33, 40, 18));
    setColorBox(gifColourBox, Qt::yellow);
    // The transparency box starts unticked and the swatch is visible only while it is ticked, so
    // it starts hidden. gifTransparentToggled() keeps the two in step.
    gifColourBox->hide();
    gifColourBox->installEventFilter(this);
    connect(gifInterlaceCheck, &QCheckBox::clicked, this, [this] { gifInterlaceToggled(); });
    connect(gifTransparentCheck, &QCheckBox::clicked, this, [this] { gifTransparentToggled(); });

    // WebP and AVIF: a quality box laid out as the PNG level's list, and for
    // WebP the lossless box under it as the GIF panel's boxes are.
    webpPanel = makePanel(column, "PWebp", place);
    makeLabel(webpPanel, "Label9", QStringLiteral("Qualidade:"), QRect(4, 6, 118, 16));
    webpQualityBox = makeQualityBox(webpPanel, "webpqualidade", kWebpQuality, QStringLiteral("Qualidade do WebP"),
                                    QRect(124, 3, 52, 22));
    webpLosslessCheck = makeCheck(webpPanel, "webpsemperdas", QStringLiteral("Sem perdas"), QRect(4, 32, 112, 20));
    connect(webpQualityBox, &QSpinBox::valueChanged, this, [this] { webpQualityChanged(); });
    connect(webpLosslessCheck, &QCheckBox::clicked, this, [this] { webpLosslessToggled(); });

    avifPanel = makePanel(column, "PAvif", place);
    makeLabel(avifPanel, "Label10", QStringLiteral("Qualidade:"), QRect(4, 6, 118, 16));
    avifQualityBox = makeQualityBox(avifPanel, "avifqualidade", kAvifQuality, QStringLiteral("Qualidade do Avif"),
                                    QRect(124, 3, 52, 22));
    connect(avifQualityBox, &QSpinBox::valueChanged, this, [this] { avifQualityChanged(); });

    for (QFrame* p : {pngPanel, pcxPanel, gifPanel, webpPanel, avifPanel}) p->hide();
}

void ExportWindow::buildBrightness(QWidget* column) {
    brightnessPanel = makePanel(column, "Panel2", QRect(6, 188, 180, 96));
    brightnessPanel->setFrameShape(QFrame::Box);
    QPalette pal = brightnessPanel->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 128, 192, 120));
    brightnessPanel->setPalette(pal);
    makeLabel(brightnessPanel, "Label4", QStringLiteral("Brilho:"), QRect(8, 8, 44, 16));
    brightnessEdit = new QLineEdit(QStringLiteral("0"), brightnessPanel);
    brightnessEdit->setObjectName(QStringLiteral("brilho"));
    brightnessEdit->setGeometry(56, 6, 44, 20);
    brightnessEdit->installEventFilter(this);
    brightnessOkButton = new QToolButton(brightnessPanel);
    brightnessOkButton->setObjectName(QStringLiteral("SpeedButton1"));
    brightnessOkButton->setText(QStringLiteral("ok"));
    brightnessOkButton->setAutoRaise(true);
    brightnessOkButton->setGeometry(104, 6, 32, 20);
    setTextColor(brightnessOkButton, kCaption);
    connect(brightnessOkButton, &QToolButton::clicked, this, [this] { brightnessConfirmed(); });

    makeLabel(brightnessPanel, "Label7", QStringLiteral("-"), QRect(8, 34, 8, 16));
    brightnessBar = new TrackBar(brightnessPanel);
    brightnessBar->setObjectName(QStringLiteral("darke"));
    brightnessBar->setRange(-100, 100);
    brightnessBar->setPageStep(1);
    // Range and value are set before valueChanged is connected below, so building the bar does not
    // write to the edit.
    brightnessBar->setValue(0);
    brightnessBar->setGeometry(18, 32, 146, 22);
    brightnessBar->setAccessibleName(QStringLiteral("Brilho:")); // not the "-" at its left end
    brightnessBar->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 8px; border: 1px solid #406080;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 black, stop:1 white); }"
        "QSlider::handle:horizontal { width: 9px; margin: -5px 0; border: 1px solid #003060;"
        " background: #0080c0; }"));
    makeLabel(brightnessPanel, "Label6", QStringLiteral("+"), QRect(168, 34, 10, 16));
    connect(brightnessBar, &QSlider::valueChanged, this, [this](int v) { brightnessBarMoved(v); });
    connect(brightnessBar, &TrackBar::mouseReleased, this, [this] { brightnessBarReleased(); });
    // Every position of the bar fits, "-100" included.
    brightnessEdit->setMaxLength(charsForRange(brightnessBar->minimum(), brightnessBar->maximum()));

    invertCheck = makeCheck(brightnessPanel, "bmpinvert", QStringLiteral("Inverter cores:"), QRect(8, 64, 112, 20));
    // toggled, unlike clicked, also fires when code changes the mark. Code that sets it without
    // wanting a rebuild has to block the signal, as takeOriginal() and bmpDepthChosen() do.
    connect(invertCheck, &QCheckBox::toggled, this, [this] { bmpDepthChosen(); });
}

// The palette is where the chosen colour is stored: gifColor() and pngColor() read the Window role
// back. The caption turns white on dark colours, going by the mean of the largest and smallest
// component: (0, 0, 128) has a lightness of about 64 and gets white, (0, 0, 255) about 127 and
// gets black.
void ExportWindow::setColorBox(QLabel* box, const QColor& c) {
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::WindowText, c.lightness() < 110 ? Qt::white : Qt::black);
    box->setPalette(pal);
}

QColor ExportWindow::gifColor() const { return gifColourBox->palette().color(QPalette::Window); }
QColor ExportWindow::pngColor() const { return pngColourBox->palette().color(QPalette::Window); }
const QImage& ExportWindow::previewImage() const { return previewCanvas->image(); }

// For a picture that needs no pass: get() hands it out as it is, sharing the bitmap instead of
// copying it.
WorkingPicture::WorkingPicture(std::shared_ptr<const Bitmap> made) : made_(std::move(made)) {}

// Stores what the pass needs without running it, so creating this on the window's thread stays
// cheap. The first get() does the work, normally inside an encoding job.
WorkingPicture::WorkingPicture(std::shared_ptr<const Bitmap> pristine, int percent, bool invert, Bitmap recycled,
                               Pass pass)
    : pristine_(std::move(pristine)), percent_(percent), invert_(invert), recycled_(std::move(recycled)),
      pass_(std::move(pass)) {}

std::shared_ptr<const Bitmap> WorkingPicture::get() {
    // The lock is held throughout the pass, so a second caller waits and receives the same bitmap
    // instead of computing another. If the pass throws, made_ stays null and pristine_ is kept, so
    // a later call runs it again.
    std::lock_guard lock(mutex_);
    if (!made_) {
        // Made non-const, so its pixels may be taken back once it is retired.
        made_ = std::make_shared<Bitmap>(pass_ ? pass_(*pristine_, percent_, invert_, std::move(recycled_))
                                               : ExportAdjusted(*pristine_, percent_, invert_, std::move(recycled_)));
        // Once made_ exists the source is not needed any more, and letting go of it here avoids
        // keeping two large bitmaps alive through this object.
        pristine_.reset();
    }
    return made_;
}

std::shared_ptr<const Bitmap> WorkingPicture::ifMade() {
    // The window's thread must not wait for a pass running on the worker, so a busy lock counts as
    // not made. Null thus means either that the pass has not succeeded yet or that someone holds
    // the lock right now.
    std::unique_lock lock(mutex_, std::try_to_lock);
    return lock.owns_lock() ? made_ : nullptr;
}

// Runs the adjustment on the calling thread if no encoding has done so yet, or waits for one that
// is doing it. The pointer stays valid only until work_ is replaced or the window closes. Null
// stands for no picture as well as for a failed pass.
const Bitmap* ExportWindow::workingPicture() const {
    if (!work_) return nullptr;
    try {
        return work_->get().get(); // kept alive by work_
    } catch (const std::exception&) {
        return nullptr;
    }
}

void ExportWindow::selectFormat(int index) {
    if (index >= 0 && index < format->count()) format->setCurrentIndex(index);
}

// A list with nothing selected reports -1, which the clamp turns into 0, Bitmap. The upper bound 5
// is Avif, the last format, and has to grow with the enum.
ExportFormat ExportWindow::selectedFormat() const { return ExportFormat(std::clamp(format->currentIndex(), 0, 5)); }

// Takes a snapshot of the controls, which is what lets a job run while the user goes on changing
// them. It reads widgets and so must be called on the window's thread.
ExportOptions ExportWindow::currentOptions() const {
    ExportOptions o;
    o.depth = BmpDepth(bmpDepthList->currentIndex());
    int bpp = displayBpp_;
    // A display depth of zero or less means none was set, so the primary screen is asked; without
    // a screen 32 is assumed.
    if (bpp <= 0) bpp = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->depth() : 32;
    o.displayBpp = bpp;
    o.png.level = pngLevelList->currentIndex();
    o.png.filter = PngFilter(pngFilterList->currentIndex());
    o.png.interlace = pngInterlaceCheck->isChecked();
    // The colour is passed on only while the box is ticked; otherwise the option keeps its default
    // of no chosen transparency. The GIF differs: its colour is passed in both cases and
    // gifTransparent says whether it counts.
    if (pngTransparentCheck->isChecked()) {
        const QColor c = pngColor();
        o.png.transparent = Rgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
    }
    const QColor g = gifColor();
    o.gifColor = Rgb{uint8_t(g.red()), uint8_t(g.green()), uint8_t(g.blue())};
    o.gifTransparent = gifTransparentCheck->isChecked();
    o.gifInterlace = gifInterlaceCheck->isChecked();
    // Lossless keeps every pixel whatever the quality; the box then waits, greyed.
    o.webp.lossless = webpLosslessCheck->isChecked();
    // A fixed quality in lossless mode keeps the greyed box's number from influencing the result:
    // 30 and 95 left in it give the encoder the same options.
    o.webp.quality = o.webp.lossless ? kWebpQuality : webpQualityBox->value();
    o.avif.quality = avifQualityBox->value();
    return o;
}

void ExportWindow::SetBusy(bool visible) {
    busyBanner->setVisible(visible);
    if (visible) {
        // previewReleased() raises the canvas, so the banner is brought back to the front when
        // shown instead of trusting the stacking order from building.
        busyBanner->raise();
        busyBanner->repaint(); // on the screen before a long pass starts
    }
}

void ExportWindow::showSelectedPanel() {
    for (QFrame* p : {bmpPanel, gifPanel, pngPanel, pcxPanel, webpPanel, avifPanel}) p->hide();
    // This order follows ExportFormat, since the format indexes the array. The hiding loop above
    // visits all six panels, so its order does not matter.
    QFrame* panels[] = {bmpPanel, pngPanel, pcxPanel, gifPanel, webpPanel, avifPanel};
    panels[int(selectedFormat())]->show();
}

// ---- encoding ----

void ExportWindow::encode(ExportFormat f) {
    // Without a picture there is nothing to encode and encoding_ stays as it was; saveClicked()
    // looks at that state to decide whether to wait.
    if (!work_) return;
    encoding_ = true;
    // A delay already running is not restarted. During a quick run of changes the banner thus
    // appears one interval after the first of them, instead of being pushed back by each new one.
    if (!bannerDelay_.isActive()) bannerDelay_.start();
    // The job owns copies of the picture pointer, the options and the encoder. The window may
    // replace work_ or change a control while it runs, and the shared pointer keeps this job's
    // picture alive.
    std::shared_ptr<WorkingPicture> pending = work_;
    const ExportOptions opt = currentOptions();
    encodings_.post([this, pending, f, opt, encoder = encoder_]() -> LatestWork::Completion {
        auto out = std::make_shared<Outcome>();
        out->format = f;
        try {
            // The first job for a working picture also runs the brightness and inversion pass
            // here. It sits inside the try block so that a failure, such as too little memory for
            // the bitmap, ends up as a message in the outcome instead of escaping the worker.
            const std::shared_ptr<const Bitmap> work = pending->get();
            ExportResult r = encoder(*work, f, opt);
            out->bytes = std::move(r.bytes);
            // The preview shows the converted picture when the encoder returned one, else the
            // working picture. Either way the image is built in the job, so the window's thread
            // just has to take it over.
            out->image = previewImageOf(r.converted ? std::make_shared<const Bitmap>(std::move(*r.converted)) : work,
                                        r.unpainted);
        } catch (const std::exception&) {
            out->error = currentFailureText();
        }
        // Completing touches widgets, so it is returned to be run on the window's thread rather
        // than called from the job.
        return [this, out] { encodeFinished(out); };
    });
}

void ExportWindow::encodeFinished(std::shared_ptr<Outcome> out) {
    encoding_ = false;
    bannerDelay_.stop();
    SetBusy(false);
    if (!out->error.isEmpty()) {
        // The earlier preview and its size stay.
        if (out->format == ExportFormat::Gif) prompts_.message(kGifFailedMessage);
        else prompts_.message(kEncodeFailedMessage.arg(out->error));
    } else {
        // Bytes, format, image and size text change together, so what is on the screen, the size
        // shown and what saveFile() writes belong to the same encoding.
        previewBytes_ = std::move(out->bytes);
        previewFormat_ = out->format;
        previewCanvas->setImage(std::move(out->image));
        sizePanel->setText(QStringLiteral("Tamanho: %1 bytes").arg(previewBytes_.size()));
    }
    // Centres for the first encoding after the window is shown. Later encodings leave the canvas
    // where the user dragged it, so options can be compared on the same detail.
    if (centreWhenShown_) {
        centreWhenShown_ = false;
        centrePreview();
    }
    emit encoded();
    if (saveWhenEncoded_) {
        // Cleared before saving because the dialogs in saveFile() may process events: another
        // encoding finishing meanwhile would otherwise find the flag set and open a second save
        // dialog.
        saveWhenEncoded_ = false;
        saveFile();
    }
}

// Adjustments start from pristine_, not from the last working picture, so they do not add up:
// brightness 20 followed by 30 gives 30, not 50, and unticking inversion brings back the exact
// pixels.
void ExportWindow::rebuildWorkingPicture() {
    if (!pristine_) return;
    const bool inverted = invertCheck->isChecked();
    // The working picture before this one lends its pixels later, once made.
    if (work_)
        if (auto made = work_->ifMade(); made && made != pristine_) retired_.push_back(std::move(made));
    // At most two retired pictures are kept; a third pushes out the oldest. This drops just this
    // list's reference, so a preview or job still using that bitmap is not affected.
    if (retired_.size() > 2) retired_.erase(retired_.begin());
    // With brightness 0 and no inversion the pristine bitmap itself is shared. That is why the
    // test above keeps it out of retired_: its memory must not be handed to a pass that overwrites
    // it.
    if (appliedBrightness_ == 0 && !inverted) {
        work_ = std::make_shared<WorkingPicture>(pristine_);
        return;
    }
    // Working pictures that neither an encoding nor the preview holds any
    // more lend their pixels to the next one: a fresh block of a large
    // picture costs more than the pass. Created non-const, so taking them is allowed.
    Bitmap recycled;
    // A count of 1 means this list is the last owner, so no job or preview can be reading the
    // pixels. The picture retired just now is still held by work_ and counts at least 2, so it
    // becomes usable in a later round at the earliest.
    for (auto& r : retired_)
        if (r.use_count() == 1) {
            recycled = std::move(const_cast<Bitmap&>(*r));
            r.reset();
            break;
        }
    // The entry whose pixels were taken is now null and is removed here; left in, it would use up
    // one of the two places.
    std::erase(retired_, nullptr);
    // Made by the encoding asked for next, on its worker.
    work_ = std::make_shared<WorkingPicture>(pristine_, appliedBrightness_, inverted, std::move(recycled), pass_);
}

// A picture wider than the panel gets a negative position, so its middle is shown. With a panel of
// 500 and a picture of 801 pixels, left is 250 - 400 = -150.
void ExportWindow::centrePreview() {
    // Halves truncated towards zero, as the layout rule has it.
    const int left = previewPanel->width() / 2 - previewCanvas->width() / 2;
    const int top = previewPanel->height() / 2 - previewCanvas->height() / 2;
    previewCanvas->move(left, top);
}

// ---- showing and closing ----

void ExportWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The window system also sends show events, for instance when a minimised window is restored.
    // Those are spontaneous and skipped, since taking the original again would throw away the
    // adjustments made so far.
    if (!e->spontaneous()) takeOriginal();
}

void ExportWindow::takeOriginal() {
    MinusCount = 0;
    Dragging = false;
    // The working picture is fresh, so a mark left from the last showing would lie.
    {
        // Unticking would emit toggled and start a rebuild and an encoding of the picture from the
        // last showing.
        QSignalBlocker quiet(invertCheck);
        invertCheck->setChecked(false);
    }
    appliedBrightness_ = 0;
    // Both are dropped before the original is fetched, so an error or an empty original leaves no
    // picture at all instead of the previous one; encode() below then returns at once.
    pristine_.reset();
    work_.reset();
    if (original_) {
        try {
            const Picture& original = original_();
            if (!original.empty()) pristine_ = std::make_shared<const Bitmap>(exportWorkingBitmap(original));
        } catch (const std::exception&) {
            prompts_.message(kEncodeFailedMessage.arg(currentFailureText()));
        }
    }
    // No adjustment is in force yet, so the first working picture shares the pristine bitmap and
    // costs no pass.
    if (pristine_) work_ = std::make_shared<WorkingPicture>(pristine_);
    showSelectedPanel();
    centreWhenShown_ = true;
    encode(selectedFormat());
}

void ExportWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    windowResized();
}

void ExportWindow::windowResized() {
    // A resize can arrive during construction, before the preview has been built.
    if (previewCanvas) centrePreview();
}

void ExportWindow::abandonWork() {
    // Nothing still running may reach the closed window.
    encodings_.cancel();
    encoding_ = false;
    bannerDelay_.stop();
    saveWhenEncoded_ = false;
    colourPickTimer->stop();
    portalPick_->abandon();
    pristine_.reset();
    work_.reset();
    retired_.clear();
    // The image may be what keeps a large bitmap alive, so emptying the canvas is part of
    // releasing the memory, along with the working, pristine and retired pictures. Resetting the
    // format below makes saveFile() return without writing.
    previewCanvas->setImage(QImage());
    previewBytes_ = Bytes();
    previewFormat_.reset();
    SetBusy(false);
    Dragging = false;
}

void ExportWindow::done(int result) {
    // Closing a visible dialog, pressing Esc, accepting and rejecting all pass through done(),
    // which makes it the one place for the cleanup.
    abandonWork();
    QDialog::done(result);
}

void ExportWindow::closeWindow() {
    // close() comes first so that this modal window no longer blocks the main window when the
    // callback brings it forward. openEffects() keeps the same order for the same reason.
    close();
    if (bringMainToFront_) bringMainToFront_();
}

void ExportWindow::closeBoxClicked() { closeWindow(); }

void ExportWindow::openEffects() {
    close();
    if (effects_) effects_();
}

// ---- format and options ----

void ExportWindow::formatChosen() {
    for (QFrame* p : {bmpPanel, gifPanel, pngPanel, pcxPanel, webpPanel, avifPanel}) p->hide();
    invertCheck->raise();
    // The invert mark stays: what the preview shows is what gets encoded.
    if (brightnessEdit->text() == QStringLiteral("0")) {
        brightnessBar->setValue(0);
        brightnessEdit->setText(QStringLiteral("0"));
    }
    // Shown at once here, without the delay that plain option changes get. ApplyBrightness() and
    // saveClicked() also come through this method to refresh the preview.
    SetBusy(true);
    showSelectedPanel();
    encode(selectedFormat());
}

// The option handlers name their own format instead of asking the list, since their panel can be
// clicked only while that format is selected.
void ExportWindow::bmpDepthClicked() { encode(ExportFormat::Bitmap); }

void ExportWindow::pngTransparentToggled() { encode(ExportFormat::Png); }

void ExportWindow::pngLevelChosen() {
    // setCurrentIndex does not emit activated, so this correction starts no encoding of its own;
    // the next one reads the list and uses the first method. pngFilterChosen() applies the same
    // rule from the other side, so another method does not stay selected at level 0.
    if (pngLevelList->currentText() == QStringLiteral("0")) pngFilterList->setCurrentIndex(0);
}

void ExportWindow::pngFilterChosen() {
    if (pngLevelList->currentText() == QStringLiteral("0")) pngFilterList->setCurrentIndex(0);
}

void ExportWindow::pickPngColour() {
    QColor c = pngColor();
    // The dialog starts from the colour in the box. Cancelling leaves both the colour and the
    // preview untouched, without an encoding.
    if (!prompts_.chooseColor(c)) return;
    setColorBox(pngColourBox, c);
    encode(ExportFormat::Png);
}

void ExportWindow::gifInterlaceToggled() { encode(ExportFormat::Gif); }

void ExportWindow::gifTransparentToggled() {
    gifColourBox->setVisible(gifTransparentCheck->isChecked());
    encode(ExportFormat::Gif);
}

void ExportWindow::pickGifColour() {
    // Picking goes on after this method returns, through the portal or through the timer that
    // follows the cursor. The encoding asked for here therefore still uses the colour in the box
    // at this moment.
    if (pickViaPortal()) startPortalPick();
    else colourPickTimer->start();
    encode(ExportFormat::Gif);
}

void ExportWindow::webpQualityChanged() { encode(ExportFormat::WebP); }

void ExportWindow::webpLosslessToggled() {
    webpQualityBox->setEnabled(!webpLosslessCheck->isChecked());
    encode(ExportFormat::WebP);
}

void ExportWindow::avifQualityChanged() { encode(ExportFormat::Avif); }

bool ExportWindow::pickViaPortal() const {
    // A source set to Portal decides by itself, and Automatic leaves it to the session. Any other
    // setting means the timer reads the screen directly.
    return pickSource_ == PickSource::Portal || (pickSource_ == PickSource::Automatic && sessionNeedsPortal());
}

bool ExportWindow::pickingColor() const { return colourPickTimer->isActive() || portalPick_->busy(); }

void ExportWindow::startPortalPick() {
    // The session does not let us read the screen: the portal asks the user
    // for one click anywhere. The picked colour ends the pick as a release
    // over the preview does: `gifColourBox` keeps it for the next GIF encode.
    portalPick_->start(portalTimeoutMs_, [this](PortalColorPick::Outcome outcome, const QColor& c) {
        // An outcome that is neither picked nor failed leaves the old colour in place without a
        // message.
        if (outcome == PortalColorPick::Outcome::Picked) setColorBox(gifColourBox, c);
        else if (outcome == PortalColorPick::Outcome::Failed) prompts_.message(kPickFailedMessage);
    });
}

void ExportWindow::pickScreenColour() {
    if (!screenColor_) return;
    // Runs on each tick of the timer, so the swatch follows the cursor live and holds the last
    // colour seen when the pick ends. A failed reading keeps the colour before it.
    if (const auto c = screenColor_(QCursor::pos())) setColorBox(gifColourBox, *c);
}

// ---- brightness and inversion ----

void ExportWindow::brightnessBarMoved(int position) { brightnessEdit->setText(QString::number(position)); }

// The pass and the encoding wait for the release. While the bar is dragged just the number in the
// edit changes, so moving from 0 to 40 costs one encoding instead of forty.
void ExportWindow::brightnessBarReleased() {
    try {
        ApplyBrightness();
    } catch (const std::exception&) {
        // The working picture and the preview stay as they were.
        SetBusy(false);
        prompts_.message(kEncodeFailedMessage.arg(currentFailureText()));
    }
}

void ExportWindow::ApplyBrightness() {
    SetBusy(true);
    // The new value has to be in place before the rebuild, which reads appliedBrightness_. If that
    // throws, work_ still holds the earlier picture, so the old value is restored and the next
    // rebuild, perhaps for the inversion, does not apply a brightness that never took effect.
    const int before = appliedBrightness_;
    appliedBrightness_ = brightnessBar->value();
    try {
        rebuildWorkingPicture();
    } catch (...) {
        appliedBrightness_ = before;
        throw;
    }
    formatChosen();
}

void ExportWindow::brightnessConfirmed() {
    bool ok = false;
    const int value = brightnessEdit->text().toInt(&ok);
    if (!ok) {
        brightnessEdit->undo();
        prompts_.message(kBadBrightnessMessage);
        brightnessBar->setValue(0);
        return;
    }
    // Typing 150 with the bar at 20 moves it to 100, and the move writes 100 into the edit.
    // ApplyBrightness() reads the bar, not the text, so the limit holds for the picture too.
    brightnessBar->setValue(value); // limited to -100..100; a move rewrites the edit
    try {
        ApplyBrightness();
    } catch (const std::exception&) {
        brightnessEdit->undo();
        SetBusy(false);
        prompts_.message(kBadBrightnessMessage);
        brightnessBar->setValue(0);
        return;
    }
    clearFocus();
}

void ExportWindow::clearFocus() {
    // Clears whichever child has the focus, here usually the edit. The window's own focus is not
    // what matters, since the keys go to the child.
    if (QWidget* w = focusWidget()) w->clearFocus();
}

// Runs when the inversion mark changes. The mark is already in its new state, and
// rebuildWorkingPicture() reads it from the check box. Inversion applies to all formats, so the
// selected one is encoded, not just Bitmap.
void ExportWindow::bmpDepthChosen() {
    SetBusy(true);
    try {
        rebuildWorkingPicture();
    } catch (const std::exception&) {
        // The mark goes back to what the working picture still is.
        SetBusy(false);
        // Putting the mark back would emit toggled and enter this method again, so the signal is
        // blocked while it changes.
        QSignalBlocker quiet(invertCheck);
        invertCheck->setChecked(!invertCheck->isChecked());
        prompts_.message(kEncodeFailedMessage.arg(currentFailureText()));
        return;
    }
    // The size follows the inversion too.
    encode(selectedFormat());
}

// Returning true swallows the key, false lets the edit handle it. MinusCount remembers whether a
// minus sign was typed since the last Enter and selects between the two sets of rules below.
bool ExportWindow::brightnessKeyPress(QKeyEvent* e) {
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Arrow keys and Delete carry no printable text, and Ctrl+C carries a control character, so
    // they pass on to the edit untouched.
    const QString text = e->text();
    // Only keys that type something are filtered; moving and Delete edit freely.
    if (!enter && key != Qt::Key_Backspace && (text.isEmpty() || !text.at(0).isPrint())) return false;
    const QChar c = text.isEmpty() ? QChar() : text.at(0);
    const bool digit = c >= QChar('0') && c <= QChar('9');
    if (MinusCount == 0) {
        if (c == QChar('-')) {
            MinusCount = 1;
            return false;
        }
        if (enter) {
            // The key is swallowed after confirming, so Enter does not reach the edit or the
            // dialog as well. The sign state starts over for the next number.
            brightnessConfirmed();
            MinusCount = 0;
            return true;
        }
        return !(c == QChar('+') || digit);
    }
    // After the minus sign a negative value can still be typed, corrected and
    // applied, and a sign goes in wherever it starts a number: a second value
    // typed over the first keeps its minus sign.
    if (enter) {
        brightnessConfirmed();
        MinusCount = 0;
        return true;
    }
    if (key == Qt::Key_Backspace) return false;
    const bool sign = c == QChar('-') || c == QChar('+');
    // The decision looks at the text as it would be after the key, not at the key alone. With
    // "-20" selected, typing a minus is judged as "-" and not as "-20-", so a new negative number
    // can replace the old one.
    return !((digit || sign) && isSignedNumberInProgress(textAfterTyping(brightnessEdit, QString(c))));
}

// ---- dragging ----

void ExportWindow::previewPressed(QMouseEvent* e) {
    Dragging = true;
    // Positions are relative to the canvas, so this is the point of the picture under the cursor,
    // which the drag then keeps there.
    DragStartX = int(e->position().x());
    DragStartY = int(e->position().y());
    previewBackground->hide();
}

void ExportWindow::previewDragged(QMouseEvent* e) {
    if (!Dragging) return;
    // The canvas moves under the cursor, so each event adds just the difference from the pressed
    // point. With the canvas at x 100, pressed at 30 and the mouse now at 42, it moves to 112, and
    // the cursor is over point 30 again.
    previewCanvas->move(previewCanvas->x() + int(e->position().x()) - DragStartX,
                        previewCanvas->y() + int(e->position().y()) - DragStartY);
}

void ExportWindow::previewReleased(QMouseEvent*) {
    Dragging = false;
    // The gradient was hidden for the drag. The canvas is raised above it again, and a visible
    // banner above the canvas, or it would disappear behind the picture.
    previewBackground->show();
    previewCanvas->raise();
    if (busyBanner->isVisible()) busyBanner->raise();
    // Releasing the button over the preview also ends a colour pick by timer; the swatch keeps the
    // colour sampled last.
    colourPickTimer->stop();
}

// ---- saving ----

void ExportWindow::saveClicked() {
    formatChosen();
    // The file is written from the encoding just asked for, once it is shown.
    saveWhenEncoded_ = encoding();
    // encode() posts nothing without a working picture, so no completion would come to start the
    // save. saveFile() is then called directly and goes by previewFormat_.
    if (!saveWhenEncoded_) saveFile();
}

void ExportWindow::saveFile() {
    if (!previewFormat_) return; // no preview: nothing to write
    // The format comes from the encoding that produced the bytes, not from the list, so filter,
    // extension and contents agree.
    const ExportFormat kind = *previewFormat_;
    const QString ext = QString::fromLatin1(exportExtension(kind));
    const QString chosen = prompts_.saveFile(QString(), QString::fromLatin1(exportSaveFilter(kind)), ext);
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty()) return;
    // The extension is settled before the existence test, so the question concerns the file really
    // written: "foto.jpeg" saved as PNG becomes "foto.png", and that is the name checked.
    const QString target = QString::fromStdString(withExportExtension(chosen.toStdString(), kind));
    // The dialog does not ask itself: the file written, whatever its extension
    // was in the dialog, is replaced only when the user says so.
    if (QFileInfo::exists(target) &&
        prompts_.question(kOverwriteQuestion.arg(QDir::toNativeSeparators(target))) != Prompts::Answer::Yes)
        return;
    try {
        // Writes the bytes of the preview without encoding again, so the file has exactly the size
        // shown. A failure is reported with the path, and saved is not emitted.
        writeFile(target.toStdString(), previewBytes_);
    } catch (const std::exception&) {
        prompts_.message(kPictureSaveFailedMessage.arg(QDir::toNativeSeparators(target)));
        return;
    }
    emit saved(target);
}

// ---- events ----

bool ExportWindow::eventFilter(QObject* watched, QEvent* e) {
    // Returning true stops the event, false passes it on to the watched widget. Labels have no
    // clicked signal, so the title, the close box and the colour boxes get their mouse behaviour
    // here.
    const QEvent::Type t = e->type();
    if (watched == brightnessEdit && t == QEvent::KeyPress) return brightnessKeyPress(static_cast<QKeyEvent*>(e));
    if (watched == titleImage) {
        return titleDrag_.handle(this, e);
    }
    // The close box acts on release, and only with the cursor still inside: pressing it and moving
    // away before letting go cancels the click. Entering and leaving swap the highlighted picture
    // and let the event continue.
    if (watched == closeBox) {
        if (t == QEvent::Enter) closeBox->setPixmap(art::titleButton(art::TitleButton::Close, true));
        else if (t == QEvent::Leave) closeBox->setPixmap(art::titleButton(art::TitleButton::Close, false));
        else if (t == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
                 closeBox->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
            closeBoxClicked();
            return true;
        }
        return false;
    }
    if ((watched == pngColourBox || watched == gifColourBox) && t == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (watched == pngColourBox) pickPngColour();
        else pickGifColour();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace tavorn
