#include "export/export_window.h"

#include "export/export_brightness.h"
#include "platform/accessibility.h"
#include "platform/desktop_portal.h"
#include "platform/prompts.h"
#include "platform/qtpicture.h"
#include "platform/signed_edit.h"
#include "workbench/artwork.h"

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
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

namespace tavorn {

namespace {

constexpr int kTitleHeight = 20;
constexpr int kColumnWidth = 192;
const QColor kBlue(0, 128, 192);
const QColor kCaption(0, 64, 128);

QPixmap titlePicture(int width) {
    QPixmap pm(width, kTitleHeight);
    QPainter p(&pm);
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, QColor(0, 64, 128));
    g.setColorAt(1, kBlue);
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(0, 0, width, 0);
    p.drawPixmap(4, 2, art::icon(art::Icon::Export, 16));
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(26, 0, 300, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Exportar imagem"));
    return pm;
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
    for (int i = 0; i < 6; ++i) p.drawLine(QPointF(-40 + i * 45, h + 10), QPointF(40 + i * 45, h - 70));
    p.setPen(QPen(kBlue, 1));
    p.drawLine(w - 1, 0, w - 1, h);
    return pm;
}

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

// The colour box of `pngcor` and `gifcor`: a swatch with a hand cursor,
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

std::optional<QColor> grabScreenColor(QPoint global) {
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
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
    const QImage::Format inPlace = b.bpp() == 24 ? QImage::Format_RGB888
                                   : b.bpp() == 8 ? QImage::Format_Indexed8
                                   : b.bpp() == 15 ? QImage::Format_RGB555
                                   : b.bpp() == 16 ? QImage::Format_RGB16
                                                   : QImage::Format_Invalid;
    if (!unpainted && inPlace != QImage::Format_Invalid && !b.empty()) {
        auto* keep = new std::shared_ptr<const Bitmap>(shown);
        // Never written through: the view only draws it.
        QImage image(const_cast<uchar*>(b.data()), b.width(), b.height(), qsizetype(b.stride()), inPlace,
                     [](void* p) { delete static_cast<std::shared_ptr<const Bitmap>*>(p); }, keep);
        if (inPlace == QImage::Format_Indexed8) {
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

PreviewImage::PreviewImage(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("img")); }

void PreviewImage::setImage(QImage image) {
    image_ = std::move(image);
    resize(image_.size());
    update();
}

void PreviewImage::paintEvent(QPaintEvent* e) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), image_);
}

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TrackBar::mouseReleaseEvent(QMouseEvent* e) {
    QSlider::mouseReleaseEvent(e);
    emit mouseReleased();
}

// ---- the window ----

struct Tpreview::Outcome {
    ExportFormat format = ExportFormat::Bitmap;
    Bytes bytes;
    QImage image;
    QString error;
};

Tpreview::Tpreview(Prompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), prompts_(prompts), screenColor_(grabScreenColor) {
    setObjectName(QStringLiteral("preview"));
    setWindowTitle(QStringLiteral("Exportar"));
    setModal(true);
    setFixedSize(kWidth, kHeight);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    // One encoding at a time; a request that is no longer the latest is skipped.
    pool_.setMaxThreadCount(1);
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

Tpreview::~Tpreview() {
    requested_ = ~quint64(0) >> 1; // queued encodings are skipped
    pool_.waitForDone();
}

void Tpreview::buildControls() {
    Panel3 = makePanel(this, "Panel3", QRect(0, 0, kWidth, kTitleHeight));
    Image1 = new QLabel(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(Panel3->rect());
    Image1->setPixmap(titlePicture(kWidth));
    Image1->installEventFilter(this);
    JvImage1 = new QLabel(Panel3);
    JvImage1->setObjectName(QStringLiteral("JvImage1"));
    JvImage1->setPixmap(art::titleButton(art::TitleButton::Close, false));
    JvImage1->setGeometry(kWidth - 18, 4, 14, 12);
    JvImage1->setCursor(Qt::PointingHandCursor);
    JvImage1->installEventFilter(this);

    Panel1 = makePanel(this, "Panel1", QRect(0, kTitleHeight, kColumnWidth, kHeight - kTitleHeight));
    auto* menu = new QLabel(Panel1);
    menu->setObjectName(QStringLiteral("menu"));
    menu->setGeometry(Panel1->rect());
    menu->setPixmap(menuPicture(Panel1->width(), Panel1->height()));

    auto* label8 = makeLabel(Panel1, "Label8", QStringLiteral("FORMATO:"), QRect(10, 6, 172, 16));
    QFont bold = label8->font();
    bold.setBold(true);
    label8->setFont(bold);
    format = makeList(Panel1, "format",
                      {QStringLiteral("Bitmap"), QStringLiteral("Png"), QStringLiteral("Pcx"), QStringLiteral("Gif"),
                       QStringLiteral("WebP"), QStringLiteral("Avif")},
                      0, QRect(10, 23, 172, 22));
    connect(format, &QComboBox::activated, this, [this] { formatChange(); });

    buildOptionPanels(Panel1);

    sizePanel = new QLabel(QStringLiteral("Tamanho:"), Panel1);
    sizePanel->setObjectName(QStringLiteral("size"));
    sizePanel->setGeometry(6, 160, 180, 22);
    sizePanel->setAlignment(Qt::AlignCenter);
    sizePanel->setAutoFillBackground(true);
    QPalette sp = sizePanel->palette();
    sp.setColor(QPalette::Window, kBlue);
    sp.setColor(QPalette::WindowText, Qt::white);
    sizePanel->setPalette(sp);
    sizePanel->setFont(bold);

    buildBrightness(Panel1);

    salvar = new QPushButton(QStringLiteral("&Salvar"), Panel1);
    salvar->setObjectName(QStringLiteral("salvar"));
    salvar->setGeometry(6, 290, 180, 26);
    salvar->setFont(bold);
    SpeedButton2 = new QToolButton(Panel1);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(QStringLiteral("&Efeitos"));
    SpeedButton2->setAutoRaise(true);
    SpeedButton2->setIcon(art::icon(art::Icon::Effects, 16));
    SpeedButton2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SpeedButton2->setGeometry(6, 320, 180, 24);
    setTextColor(SpeedButton2, kCaption);
    fechar = new QPushButton(QStringLiteral("&Fechar"), Panel1);
    fechar->setObjectName(QStringLiteral("fechar"));
    fechar->setGeometry(6, 348, 180, 26);
    for (QPushButton* b : {salvar, fechar}) {
        // Enter belongs to the brightness edit, never to a default button.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(salvar, &QPushButton::clicked, this, [this] { salvarClick(); });
    connect(fechar, &QPushButton::clicked, this, [this] { fecharClick(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });

    prev = makePanel(this, "prev", QRect(kColumnWidth, kTitleHeight, kWidth - kColumnWidth, kHeight - kTitleHeight));
    prev->setFrameShape(QFrame::Box);
    prev->setAutoFillBackground(true);
    QPalette pp = prev->palette();
    pp.setColor(QPalette::Window, Qt::white);
    pp.setColor(QPalette::WindowText, kBlue);
    prev->setPalette(pp);
    grade = new Gradient(prev);
    grade->setObjectName(QStringLiteral("grade"));
    grade->setGeometry(prev->contentsRect());
    img = new PreviewImage(prev);
    connect(img, &PreviewImage::pressed, this, &Tpreview::imgMouseDown);
    connect(img, &PreviewImage::moved, this, &Tpreview::imgMouseMove);
    connect(img, &PreviewImage::released, this, &Tpreview::imgMouseUp);
    loader = new QLabel(kBusyText, prev);
    loader->setObjectName(QStringLiteral("loader"));
    loader->setGeometry(1, 1, prev->width() - 2, 22);
    loader->setAlignment(Qt::AlignCenter);
    loader->setAutoFillBackground(true);
    QPalette lp = loader->palette();
    lp.setColor(QPalette::Window, Qt::red);
    lp.setColor(QPalette::WindowText, Qt::cyan);
    loader->setPalette(lp);
    loader->setFont(bold);
    loader->hide();

    // The working picture is held as data; its view is never shown.
    auto* buffer = new QWidget(this);
    buffer->setObjectName(QStringLiteral("buffer"));
    buffer->hide();

    pegacor = new QTimer(this);
    pegacor->setObjectName(QStringLiteral("pegacor"));
    pegacor->setInterval(kPickIntervalMs);
    connect(pegacor, &QTimer::timeout, this, [this] { pegacorTimer(); });
    portalPick_ = new PortalColorPick(this);
}

void Tpreview::buildOptionPanels(QWidget* column) {
    const QRect place(6, 50, 180, 106);
    Pbmp = makePanel(column, "Pbmp", place);
    makeLabel(Pbmp, "Label1", QStringLiteral("Profundidade:"), QRect(4, 6, 172, 16));
    bmpformat = makeList(Pbmp, "bmpformat",
                         {QStringLiteral("Automática"), QStringLiteral("1bit"), QStringLiteral("4bit"),
                          QStringLiteral("8bit"), QStringLiteral("15bit"), QStringLiteral("16bit"),
                          QStringLiteral("24bit"), QStringLiteral("32bit")},
                         0, QRect(4, 23, 172, 22));
    connect(bmpformat, &QComboBox::activated, this, [this] { bmpformatClick(); });

    Ppng = makePanel(column, "Ppng", place);
    pngtrans = makeCheck(Ppng, "pngtrans", QStringLiteral("Transparência:"), QRect(4, 4, 112, 20));
    pngcor = makeColorBox(Ppng, "pngcor", QStringLiteral("cor"), QStringLiteral("Cor transparente do PNG"),
                          QRect(124, 5, 40, 18));
    setColorBox(pngcor, Qt::white);
    pngcor->installEventFilter(this);
    makeLabel(Ppng, "Label3", QStringLiteral("Nível de compressão:"), QRect(4, 30, 118, 16));
    QStringList levels;
    for (int i = 0; i <= 9; ++i) levels << QString::number(i);
    pngcompress = makeList(Ppng, "pngcompress", levels, 9, QRect(124, 27, 52, 22));
    makeLabel(Ppng, "Label5", QStringLiteral("Método:"), QRect(4, 56, 60, 16));
    pngtipo = makeList(Ppng, "pngtipo",
                       {QStringLiteral("Nenhum"), QStringLiteral("Sub"), QStringLiteral("Up"),
                        QStringLiteral("Average"), QStringLiteral("Paeth")},
                       4, QRect(70, 53, 106, 22));
    pngentre = makeCheck(Ppng, "pngentre", QStringLiteral("Entrelaçado"), QRect(4, 80, 112, 20));
    connect(pngtrans, &QCheckBox::clicked, this, [this] { pngtransClick(); });
    connect(pngentre, &QCheckBox::clicked, this, [this] { pngtransClick(); });
    // A chosen entry encodes first; the change handler's level-0 rule comes after.
    connect(pngcompress, &QComboBox::activated, this, [this] {
        pngtransClick();
        pngcompressChange();
    });
    connect(pngtipo, &QComboBox::activated, this, [this] {
        pngtransClick();
        pngtipoChange();
    });

    PPcx = makePanel(column, "PPcx", place);
    auto* label2 = makeLabel(PPcx, "Label2", QStringLiteral("Nenhuma opção extra"), QRect(0, 30, 180, 16));
    label2->setAlignment(Qt::AlignCenter);

    PGif = makePanel(column, "PGif", place);
    gifentre = makeCheck(PGif, "gifentre", QStringLiteral("Entrelaçado:"), QRect(4, 6, 112, 20));
    giftrans = makeCheck(PGif, "giftrans", QStringLiteral("Transparente:"), QRect(4, 32, 112, 20));
    gifcor = makeColorBox(PGif, "gifcor", QString(), QStringLiteral("Cor transparente do GIF"),
                          QRect(124, 33, 40, 18));
    setColorBox(gifcor, Qt::yellow);
    gifcor->hide();
    gifcor->installEventFilter(this);
    connect(gifentre, &QCheckBox::clicked, this, [this] { gifentreClick(); });
    connect(giftrans, &QCheckBox::clicked, this, [this] { giftransClick(); });

    // WebP and AVIF: a quality box laid out as the PNG level's list, and for
    // WebP the lossless box under it as the GIF panel's boxes are.
    PWebp = makePanel(column, "PWebp", place);
    makeLabel(PWebp, "Label9", QStringLiteral("Qualidade:"), QRect(4, 6, 118, 16));
    webpqualidade = makeQualityBox(PWebp, "webpqualidade", kWebpQuality, QStringLiteral("Qualidade do WebP"),
                                   QRect(124, 3, 52, 22));
    webpsemperdas = makeCheck(PWebp, "webpsemperdas", QStringLiteral("Sem perdas"), QRect(4, 32, 112, 20));
    connect(webpqualidade, &QSpinBox::valueChanged, this, [this] { webpqualidadeChange(); });
    connect(webpsemperdas, &QCheckBox::clicked, this, [this] { webpsemperdasClick(); });

    PAvif = makePanel(column, "PAvif", place);
    makeLabel(PAvif, "Label10", QStringLiteral("Qualidade:"), QRect(4, 6, 118, 16));
    avifqualidade = makeQualityBox(PAvif, "avifqualidade", kAvifQuality, QStringLiteral("Qualidade do Avif"),
                                   QRect(124, 3, 52, 22));
    connect(avifqualidade, &QSpinBox::valueChanged, this, [this] { avifqualidadeChange(); });

    for (QFrame* p : {Ppng, PPcx, PGif, PWebp, PAvif}) p->hide();
}

void Tpreview::buildBrightness(QWidget* column) {
    Panel2 = makePanel(column, "Panel2", QRect(6, 188, 180, 96));
    Panel2->setFrameShape(QFrame::Box);
    QPalette pal = Panel2->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 128, 192, 120));
    Panel2->setPalette(pal);
    makeLabel(Panel2, "Label4", QStringLiteral("Brilho:"), QRect(8, 8, 44, 16));
    brilho = new QLineEdit(QStringLiteral("0"), Panel2);
    brilho->setObjectName(QStringLiteral("brilho"));
    brilho->setGeometry(56, 6, 44, 20);
    brilho->installEventFilter(this);
    SpeedButton1 = new QToolButton(Panel2);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("ok"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(104, 6, 32, 20);
    setTextColor(SpeedButton1, kCaption);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    makeLabel(Panel2, "Label7", QStringLiteral("-"), QRect(8, 34, 8, 16));
    darke = new TrackBar(Panel2);
    darke->setObjectName(QStringLiteral("darke"));
    darke->setRange(-100, 100);
    darke->setPageStep(1);
    darke->setValue(0);
    darke->setGeometry(18, 32, 146, 22);
    darke->setAccessibleName(QStringLiteral("Brilho:")); // not the "-" at its left end
    darke->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 8px; border: 1px solid #406080;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 black, stop:1 white); }"
        "QSlider::handle:horizontal { width: 9px; margin: -5px 0; border: 1px solid #003060;"
        " background: #0080c0; }"));
    makeLabel(Panel2, "Label6", QStringLiteral("+"), QRect(168, 34, 10, 16));
    connect(darke, &QSlider::valueChanged, this, [this](int v) { darkeChange(v); });
    connect(darke, &TrackBar::mouseReleased, this, [this] { darkeMouseUp(); });
    // Every position of the bar fits, "-100" included.
    brilho->setMaxLength(charsForRange(darke->minimum(), darke->maximum()));

    bmpinvert = makeCheck(Panel2, "bmpinvert", QStringLiteral("Inverter cores:"), QRect(8, 64, 112, 20));
    connect(bmpinvert, &QCheckBox::toggled, this, [this] { bmpformatChange(); });
}

void Tpreview::setColorBox(QLabel* box, const QColor& c) {
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::WindowText, c.lightness() < 110 ? Qt::white : Qt::black);
    box->setPalette(pal);
}

QColor Tpreview::gifColor() const { return gifcor->palette().color(QPalette::Window); }
QColor Tpreview::pngColor() const { return pngcor->palette().color(QPalette::Window); }
const QImage& Tpreview::previewImage() const { return img->image(); }

WorkingPicture::WorkingPicture(std::shared_ptr<const Bitmap> made) : made_(std::move(made)) {}

WorkingPicture::WorkingPicture(std::shared_ptr<const Bitmap> pristine, int percent, bool invert, Bitmap recycled,
                               Pass pass)
    : pristine_(std::move(pristine)), percent_(percent), invert_(invert), recycled_(std::move(recycled)),
      pass_(std::move(pass)) {}

std::shared_ptr<const Bitmap> WorkingPicture::get() {
    std::lock_guard lock(mutex_);
    if (!made_) {
        // Made non-const, so its pixels may be taken back once it is retired.
        made_ = std::make_shared<Bitmap>(pass_ ? pass_(*pristine_, percent_, invert_, std::move(recycled_))
                                               : ExportAdjusted(*pristine_, percent_, invert_, std::move(recycled_)));
        pristine_.reset();
    }
    return made_;
}

std::shared_ptr<const Bitmap> WorkingPicture::ifMade() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    return lock.owns_lock() ? made_ : nullptr;
}

const Bitmap* Tpreview::workingPicture() const {
    if (!work_) return nullptr;
    try {
        return work_->get().get(); // kept alive by work_
    } catch (const std::exception&) {
        return nullptr;
    }
}

void Tpreview::selectFormat(int index) {
    if (index >= 0 && index < format->count()) format->setCurrentIndex(index);
}

ExportFormat Tpreview::selectedFormat() const { return ExportFormat(std::clamp(format->currentIndex(), 0, 5)); }

ExportOptions Tpreview::currentOptions() const {
    ExportOptions o;
    o.depth = BmpDepth(bmpformat->currentIndex());
    int bpp = displayBpp_;
    if (bpp <= 0) bpp = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->depth() : 32;
    o.displayBpp = bpp;
    o.png.level = pngcompress->currentIndex();
    o.png.filter = PngFilter(pngtipo->currentIndex());
    o.png.interlace = pngentre->isChecked();
    if (pngtrans->isChecked()) {
        const QColor c = pngColor();
        o.png.transparent = Rgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
    }
    const QColor g = gifColor();
    o.gifColor = Rgb{uint8_t(g.red()), uint8_t(g.green()), uint8_t(g.blue())};
    o.gifTransparent = giftrans->isChecked();
    o.gifInterlace = gifentre->isChecked();
    // Lossless keeps every pixel whatever the quality; the box then waits, greyed.
    o.webp.lossless = webpsemperdas->isChecked();
    o.webp.quality = o.webp.lossless ? kWebpQuality : webpqualidade->value();
    o.avif.quality = avifqualidade->value();
    return o;
}

void Tpreview::SetBusy(bool visible) {
    loader->setVisible(visible);
    if (visible) {
        loader->raise();
        loader->repaint(); // on the screen before a long pass starts
    }
}

void Tpreview::showSelectedPanel() {
    for (QFrame* p : {Pbmp, PGif, Ppng, PPcx, PWebp, PAvif}) p->hide();
    QFrame* panels[] = {Pbmp, Ppng, PPcx, PGif, PWebp, PAvif};
    panels[int(selectedFormat())]->show();
}

// ---- encoding ----

void Tpreview::encode(ExportFormat f) {
    if (!work_) return;
    const quint64 id = ++requested_;
    if (!bannerDelay_.isActive()) bannerDelay_.start();
    std::shared_ptr<WorkingPicture> pending = work_;
    const ExportOptions opt = currentOptions();
    pool_.start([this, id, pending, f, opt, encoder = encoder_] {
        if (id != requested_.load()) return; // a later request replaced this one
        auto out = std::make_shared<Outcome>();
        out->format = f;
        try {
            const std::shared_ptr<const Bitmap> work = pending->get();
            ExportResult r = encoder(*work, f, opt);
            out->bytes = std::move(r.bytes);
            out->image = previewImageOf(r.converted ? std::make_shared<const Bitmap>(std::move(*r.converted)) : work,
                                        r.unpainted);
        } catch (const std::exception& e) {
            out->error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(this, [this, id, out] { encodeFinished(id, out); }, Qt::QueuedConnection);
    });
}

void Tpreview::encodeFinished(quint64 id, std::shared_ptr<Outcome> out) {
    if (id != requested_.load()) return; // a later request wins
    shown_ = id;
    bannerDelay_.stop();
    SetBusy(false);
    if (!out->error.isEmpty()) {
        // The earlier preview and its size stay.
        if (out->format == ExportFormat::Gif) prompts_.message(kGifFailedMessage);
        else prompts_.message(kEncodeFailedMessage.arg(out->error));
    } else {
        previewBytes_ = std::move(out->bytes);
        previewFormat_ = out->format;
        img->setImage(std::move(out->image));
        sizePanel->setText(QStringLiteral("Tamanho: %1 bytes").arg(previewBytes_.size()));
    }
    if (centreWhenShown_) {
        centreWhenShown_ = false;
        centrePreview();
    }
    emit encoded();
    if (saveWhenEncoded_) {
        saveWhenEncoded_ = false;
        saveFile();
    }
}

void Tpreview::rebuildWorkingPicture() {
    if (!pristine_) return;
    const bool inverted = bmpinvert->isChecked();
    // The working picture before this one lends its pixels later, once made.
    if (work_)
        if (auto made = work_->ifMade(); made && made != pristine_) retired_.push_back(std::move(made));
    if (retired_.size() > 2) retired_.erase(retired_.begin());
    if (appliedBrightness_ == 0 && !inverted) {
        work_ = std::make_shared<WorkingPicture>(pristine_);
        return;
    }
    // Working pictures that neither an encoding nor the preview holds any
    // more lend their pixels to the next one: a fresh block of a large
    // picture costs more than the pass. Created non-const, so taking them is allowed.
    Bitmap recycled;
    for (auto& r : retired_)
        if (r.use_count() == 1) {
            recycled = std::move(const_cast<Bitmap&>(*r));
            r.reset();
            break;
        }
    std::erase(retired_, nullptr);
    // Made by the encoding asked for next, on its worker.
    work_ = std::make_shared<WorkingPicture>(pristine_, appliedBrightness_, inverted, std::move(recycled), pass_);
}

void Tpreview::centrePreview() {
    // Halves truncated towards zero, as the layout rule has it.
    const int left = prev->width() / 2 - img->width() / 2;
    const int top = prev->height() / 2 - img->height() / 2;
    img->move(left, top);
}

// ---- showing and closing ----

void Tpreview::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void Tpreview::FormShow() {
    MinusCount = 0;
    Dragging = false;
    // The working picture is fresh, so a mark left from the last showing would lie.
    {
        QSignalBlocker quiet(bmpinvert);
        bmpinvert->setChecked(false);
    }
    appliedBrightness_ = 0;
    pristine_.reset();
    work_.reset();
    if (original_) {
        try {
            const Picture& original = original_();
            if (!original.empty()) pristine_ = std::make_shared<const Bitmap>(exportWorkingBitmap(original));
        } catch (const std::exception& e) {
            prompts_.message(kEncodeFailedMessage.arg(QString::fromUtf8(e.what())));
        }
    }
    if (pristine_) work_ = std::make_shared<WorkingPicture>(pristine_);
    showSelectedPanel();
    centreWhenShown_ = true;
    encode(selectedFormat());
}

void Tpreview::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    FormResize();
}

void Tpreview::FormResize() {
    if (img) centrePreview();
}

void Tpreview::FormCloseQuery() {
    // Nothing still running may reach the closed window.
    requested_ = shown_ = requested_.load() + 1;
    bannerDelay_.stop();
    saveWhenEncoded_ = false;
    pegacor->stop();
    portalPick_->abandon();
    pristine_.reset();
    work_.reset();
    retired_.clear();
    img->setImage(QImage());
    previewBytes_ = Bytes();
    previewFormat_.reset();
    SetBusy(false);
    Dragging = false;
}

void Tpreview::done(int result) {
    FormCloseQuery();
    QDialog::done(result);
}

void Tpreview::fecharClick() {
    close();
    if (bringMainToFront_) bringMainToFront_();
}

void Tpreview::JvImage1Click() { fecharClick(); }

void Tpreview::SpeedButton2Click() {
    close();
    if (effects_) effects_();
}

// ---- format and options ----

void Tpreview::formatChange() {
    for (QFrame* p : {Pbmp, PGif, Ppng, PPcx, PWebp, PAvif}) p->hide();
    bmpinvert->raise();
    // The invert mark stays: what the preview shows is what gets encoded.
    if (brilho->text() == QStringLiteral("0")) {
        darke->setValue(0);
        brilho->setText(QStringLiteral("0"));
    }
    SetBusy(true);
    showSelectedPanel();
    encode(selectedFormat());
}

void Tpreview::bmpformatClick() { encode(ExportFormat::Bitmap); }

void Tpreview::pngtransClick() { encode(ExportFormat::Png); }

void Tpreview::pngcompressChange() {
    if (pngcompress->currentText() == QStringLiteral("0")) pngtipo->setCurrentIndex(0);
}

void Tpreview::pngtipoChange() {
    if (pngcompress->currentText() == QStringLiteral("0")) pngtipo->setCurrentIndex(0);
}

void Tpreview::pngcorClick() {
    QColor c = pngColor();
    if (!prompts_.chooseColor(c)) return;
    setColorBox(pngcor, c);
    encode(ExportFormat::Png);
}

void Tpreview::gifentreClick() { encode(ExportFormat::Gif); }

void Tpreview::giftransClick() {
    gifcor->setVisible(giftrans->isChecked());
    encode(ExportFormat::Gif);
}

void Tpreview::gifcorClick() {
    if (pickViaPortal()) startPortalPick();
    else pegacor->start();
    encode(ExportFormat::Gif);
}

void Tpreview::webpqualidadeChange() { encode(ExportFormat::WebP); }

void Tpreview::webpsemperdasClick() {
    webpqualidade->setEnabled(!webpsemperdas->isChecked());
    encode(ExportFormat::WebP);
}

void Tpreview::avifqualidadeChange() { encode(ExportFormat::Avif); }

bool Tpreview::pickViaPortal() const {
    return pickSource_ == PickSource::Portal || (pickSource_ == PickSource::Automatic && sessionNeedsPortal());
}

bool Tpreview::pickingColor() const { return pegacor->isActive() || portalPick_->busy(); }

void Tpreview::startPortalPick() {
    // The session does not let us read the screen: the portal asks the user
    // for one click anywhere. The picked colour ends the pick as a release
    // over the preview does: `gifcor` keeps it for the next GIF encode.
    portalPick_->start(portalTimeoutMs_, [this](PortalColorPick::Outcome outcome, const QColor& c) {
        if (outcome == PortalColorPick::Outcome::Picked) setColorBox(gifcor, c);
        else if (outcome == PortalColorPick::Outcome::Failed) prompts_.message(kPickFailedMessage);
    });
}

void Tpreview::pegacorTimer() {
    if (!screenColor_) return;
    if (const auto c = screenColor_(QCursor::pos())) setColorBox(gifcor, *c);
}

// ---- brightness and inversion ----

void Tpreview::darkeChange(int position) { brilho->setText(QString::number(position)); }

void Tpreview::darkeMouseUp() {
    try {
        ApplyBrightness();
    } catch (const std::exception& e) {
        // The working picture and the preview stay as they were.
        SetBusy(false);
        prompts_.message(kEncodeFailedMessage.arg(QString::fromUtf8(e.what())));
    }
}

void Tpreview::ApplyBrightness() {
    SetBusy(true);
    const int before = appliedBrightness_;
    appliedBrightness_ = darke->value();
    try {
        rebuildWorkingPicture();
    } catch (...) {
        appliedBrightness_ = before;
        throw;
    }
    formatChange();
}

void Tpreview::SpeedButton1Click() {
    bool ok = false;
    const int value = brilho->text().toInt(&ok);
    if (!ok) {
        brilho->undo();
        prompts_.message(kBadBrightnessMessage);
        darke->setValue(0);
        return;
    }
    darke->setValue(value); // limited to -100..100; a move rewrites the edit
    try {
        ApplyBrightness();
    } catch (const std::exception&) {
        brilho->undo();
        SetBusy(false);
        prompts_.message(kBadBrightnessMessage);
        darke->setValue(0);
        return;
    }
    clearFocus();
}

void Tpreview::clearFocus() {
    if (QWidget* w = focusWidget()) w->clearFocus();
}

void Tpreview::bmpformatChange() {
    SetBusy(true);
    try {
        rebuildWorkingPicture();
    } catch (const std::exception& e) {
        // The mark goes back to what the working picture still is.
        SetBusy(false);
        QSignalBlocker quiet(bmpinvert);
        bmpinvert->setChecked(!bmpinvert->isChecked());
        prompts_.message(kEncodeFailedMessage.arg(QString::fromUtf8(e.what())));
        return;
    }
    // The size follows the inversion too.
    encode(selectedFormat());
}

bool Tpreview::brilhoKeyPress(QKeyEvent* e) {
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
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
            SpeedButton1Click();
            MinusCount = 0;
            return true;
        }
        return !(c == QChar('+') || digit);
    }
    // After the minus sign a negative value can still be typed, corrected and
    // applied, and a sign goes in wherever it starts a number: a second value
    // typed over the first keeps its minus sign.
    if (enter) {
        SpeedButton1Click();
        MinusCount = 0;
        return true;
    }
    if (key == Qt::Key_Backspace) return false;
    const bool sign = c == QChar('-') || c == QChar('+');
    return !((digit || sign) && isSignedNumberInProgress(textAfterTyping(brilho, QString(c))));
}

// ---- dragging ----

void Tpreview::imgMouseDown(QMouseEvent* e) {
    Dragging = true;
    DragStartX = int(e->position().x());
    DragStartY = int(e->position().y());
    grade->hide();
}

void Tpreview::imgMouseMove(QMouseEvent* e) {
    if (!Dragging) return;
    img->move(img->x() + int(e->position().x()) - DragStartX, img->y() + int(e->position().y()) - DragStartY);
}

void Tpreview::imgMouseUp(QMouseEvent*) {
    Dragging = false;
    grade->show();
    img->raise();
    if (loader->isVisible()) loader->raise();
    pegacor->stop();
}

// ---- saving ----

void Tpreview::salvarClick() {
    formatChange();
    // The file is written from the encoding just asked for, once it is shown.
    saveWhenEncoded_ = encoding();
    if (!saveWhenEncoded_) saveFile();
}

void Tpreview::saveFile() {
    if (!previewFormat_) return; // no preview: nothing to write
    const ExportFormat kind = *previewFormat_;
    const QString ext = QString::fromLatin1(exportExtension(kind));
    const QString chosen = prompts_.saveFile(QString(), QString::fromLatin1(exportSaveFilter(kind)), ext);
    if (chosen.isEmpty()) return;
    const QString target = QString::fromStdString(withExportExtension(chosen.toStdString(), kind));
    // The dialog does not ask itself: the file written, whatever its extension
    // was in the dialog, is replaced only when the user says so.
    if (QFileInfo::exists(target) &&
        prompts_.question(kOverwriteQuestion.arg(QDir::toNativeSeparators(target))) != Prompts::Answer::Yes)
        return;
    // Written beside the target under a temporary name and renamed over it, so
    // an existing file is never left half written.
    QSaveFile file(target);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(reinterpret_cast<const char*>(previewBytes_.data()), qint64(previewBytes_.size())) ==
                        qint64(previewBytes_.size()) &&
                    file.commit();
    if (!ok) {
        prompts_.message(kSaveFailedMessage.arg(QDir::toNativeSeparators(target)));
        return;
    }
    emit saved(target);
}

// ---- events ----

bool Tpreview::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if (watched == brilho && t == QEvent::KeyPress) return brilhoKeyPress(static_cast<QKeyEvent*>(e));
    if (watched == Image1) {
        return titleDrag_.handle(this, e);
    }
    if (watched == JvImage1) {
        if (t == QEvent::Enter) JvImage1->setPixmap(art::titleButton(art::TitleButton::Close, true));
        else if (t == QEvent::Leave) JvImage1->setPixmap(art::titleButton(art::TitleButton::Close, false));
        else if (t == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
                 JvImage1->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
            JvImage1Click();
            return true;
        }
        return false;
    }
    if ((watched == pngcor || watched == gifcor) && t == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (watched == pngcor) pngcorClick();
        else gifcorClick();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace tavorn
