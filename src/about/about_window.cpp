/*
 * Draws and runs a frameless dialog of fixed size, with its Portuguese texts, its own painted
 * buttons and two clickable links. The constructor builds header, pages and buttons once, at pixel
 * positions worked out from a few constants, and then picks the first page. After that a button
 * click runs a handler that swaps the visible page or ends the dialog, while a link click goes out
 * through Web. The page pointers are the shared state: buildPages must fill them before showPage
 * runs. Hiding the dialog destroys nothing, so a later showing reuses the same widgets and is
 * merely centred again.
 */
#include "about/about_window.h"

#include "platform/web.h"
#include "platform/artwork.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

namespace tavorn {

namespace {

constexpr int kMargin = 6;
constexpr int kHeaderHeight = 76;
// Vertical layout, in window pixels: the header covers 6 to 82 and the page starts at 6 + 76 + 8 =
// 90. A taller header pushes the page down and makes it shorter.
constexpr int kPageTop = kMargin + kHeaderHeight + 8;
constexpr int kButtonHeight = 34;
// The button row hangs from the bottom edge: 435 - 6 - 34 = 395.
constexpr int kButtonTop = AboutWindow::kHeight - kMargin - kButtonHeight;
// The page gets what is left between header and buttons, less a gap of 8: 395 - 8 - 90 = 297.
// Nothing checks that this stays positive when the other heights grow.
constexpr int kPageHeight = kButtonTop - 8 - kPageTop;
constexpr int kInnerWidth = AboutWindow::kWidth - 2 * kMargin;
constexpr int kTextInset = 10;

// The texts keep the "\r\n" line breaks they are given in; a label breaks on "\n".
QString onScreen(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Sizes are in pixels, not points, so the text keeps its proportion to the pixel geometry used
// throughout. An empty family keeps the application's default font.
QFont pixelFont(int px, bool bold = false, bool italic = false, const QString& family = {}) {
    QFont f = family.isEmpty() ? QFont() : QFont(family);
    f.setPixelSize(px);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// A white page with a lowered outer and a raised inner bevel.
class BevelPanel : public QFrame {
public:
    explicit BevelPanel(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QColor shadow(128, 128, 128), light(255, 255, 255), dark(64, 64, 64);
        // Paints one ring, one pixel wide. The bottom and right lines come second, so the bottom
        // left and top right corners take the second colour. QRect's right and bottom are the last
        // pixels inside, so the lines stay within the widget.
        auto bevel = [&p](QRect r, const QColor& topLeft, const QColor& bottomRight) {
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        bevel(rect(), shadow, light);                         // outer, lowered
        bevel(rect().adjusted(1, 1, -1, -1), light, dark);    // inner, raised
        // Third ring, two pixels in. The frame is thus 3 pixels thick, and a child placed nearer
        // to the edge than that would cover it.
        bevel(rect().adjusted(2, 2, -2, -2), light, shadow);
    }
};

} // namespace

// ---- AboutPageButton ----

AboutPageButton::AboutPageButton(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
    setText(caption);
    // Without tracking, move events would arrive only while a mouse button is held, and the hover
    // colours would not return after a click until the pointer left and came back.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(pixelFont(12, true));
}

QSize AboutPageButton::sizeHint() const { return {64, kButtonHeight}; }

// Called for every mouse move over the button, so equal colours return early and spare a repaint.
void AboutPageButton::setColours(const QColor& face, const QColor& caption) {
    if (face == face_ && caption == caption_) return;
    face_ = face;
    caption_ = caption;
    update();
}

void AboutPageButton::showHover() { setColours(kHoverFace, kHoverCaption); }
// Leaving does not go back to the starting colours: once the pointer has been over a button, it
// alternates between the hover pair and this one.
void AboutPageButton::showLeft() { setColours(kLeftFace, kLeftCaption); }

void AboutPageButton::enterEvent(QEnterEvent* e) {
    showHover();
    QAbstractButton::enterEvent(e);
}

void AboutPageButton::mouseMoveEvent(QMouseEvent* e) {
    showHover();
    QAbstractButton::mouseMoveEvent(e);
}

void AboutPageButton::leaveEvent(QEvent* e) {
    showLeft();
    QAbstractButton::leaveEvent(e);
}

void AboutPageButton::mouseReleaseEvent(QMouseEvent* e) {
    // The colours change before the base class handles the release, because that call emits
    // clicked() and may close the dialog. With the pointer still on the button, the next move
    // brings the hover colours back.
    showLeft();
    QAbstractButton::mouseReleaseEvent(e);
}

void AboutPageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), face_);
    p.setFont(font());
    const QRect r = rect();
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    // Raised caption: aqua light above left, white shadow below right.
    p.setPen(QColor(0, 255, 255));
    // Order matters: the two offset copies go first and the real caption covers them. A white
    // shadow vanishes on the white hover face, leaving just the aqua edge.
    p.drawText(r.translated(-1, -1), flags, text());
    p.setPen(Qt::white);
    p.drawText(r.translated(1, 1), flags, text());
    p.setPen(caption_);
    p.drawText(r, flags, text());
    if (hasFocus()) {
        p.setPen(QPen(caption_, 1, Qt::DotLine));
        // drawRect with a one pixel pen reaches one pixel beyond the rectangle's width and height,
        // hence -4 against 3. On a button 68 wide the frame covers pixels 3 to 64, leaving 3 free
        // on both sides.
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

// ---- LinkLabel ----

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, AboutWindow::kLinkColour);
    setPalette(pal);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    // Releasing outside the label cancels the click, as with a button.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

// ---- AboutWindow ----

const QString AboutWindow::kSubtitle = QStringLiteral("Utilitário para captura, \r\nconversão e edição de imagens");

const QString AboutWindow::kContactText = QStringLiteral(
    "Para entrar em contato com o desenvolvedor,\r\nuse o email abaixo:\r\n------------\r\nE-mail:         \r\n"
    "------------\r\nPara informações sobre o programa, visite:\r\n------------\r\nWeb Page: ");

QString AboutWindow::tipsText() {
    static const QStringList tips = {
        QStringLiteral("1 - Para uma maior precisão na qualidade, clique no\r\npainel 'qualidade' e digite o novo "
                       "valor de compressão"),
        QStringLiteral("2 - Quanto maior a qualidade do Jpeg, \r\nmaior será seu tamanho."),
        QStringLiteral("3 - Experimente alterar as cores da imagem clicando\r\nem 'FX'"),
        QStringLiteral("4 - Use a tecla 'Print Screen' para uma captura\r\nmais rápida"),
        QStringLiteral("5 - O formato 'Png' pode ser útil em telas capturadas"),
        QStringLiteral("6 - O Tavorn Image ainda não suporta Gif's animados"),
        QStringLiteral("7 - Em imagens grandes, desabilite a opção \r\n'autovisualizar' para uma melhor performance."),
        QStringLiteral("8 - Você pode esticar a imagem usando o recurso\r\n'Mega Renderização' na tela 'FX'"),
    };
    // The separator goes between tips, so eight tips give seven "<>" lines and none at the end.
    return tips.join(QStringLiteral("\r\n<>\r\n"));
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("sobre"));
    setWindowTitle(QStringLiteral("Sobre o Tavorn Image"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_QuitOnClose, false); // the program ends with its main window only
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    setAutoFillBackground(true);
    buildHeader();
    buildPages();
    buildButtons();
    // Must follow buildPages, since the page pointers are null until then.
    showPage(aboutPage); // the first showing opens on the about page
}

void AboutWindow::buildHeader() {
    header = new QFrame(this);
    header->setObjectName(QStringLiteral("imga"));
    header->setGeometry(kMargin, kMargin, kInnerWidth, kHeaderHeight);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    // Set explicitly so that a desktop theme with light text stays readable on white; the header's
    // labels inherit it.
    white.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(white);

    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("icone"));
    icon->setPixmap(art::logo(32, 32));
    icon->setGeometry(10, 10, 32, 32);

    auto* title = new QLabel(QStringLiteral("Tavorn Image"), header);
    title->setObjectName(QStringLiteral("titulo"));
    title->setFont(pixelFont(16, true, false, QStringLiteral("Arial")));
    // The text column starts 10 pixels right of the icon (10 + 32 + 10 = 52) and is 284 - 60 = 224
    // wide, ending 8 pixels before the header's right edge.
    title->setGeometry(52, 6, kInnerWidth - 60, 22);

    auto* version = new QLabel(QStringLiteral("versão 1.0"), header);
    version->setObjectName(QStringLiteral("versao"));
    version->setFont(pixelFont(11, false, true));
    version->setGeometry(52, 27, kInnerWidth - 60, 15);

    auto* subtitle = new QLabel(onScreen(kSubtitle), header);
    subtitle->setObjectName(QStringLiteral("subtitulo"));
    subtitle->setFont(pixelFont(11));
    subtitle->setGeometry(52, 43, kInnerWidth - 60, 30);
    subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QFrame* AboutWindow::buildPage(const char* name) {
    auto* page = new BevelPanel(this);
    page->setObjectName(QString::fromLatin1(name));
    // All pages share this one rectangle, so they lie on top of each other and showPage must leave
    // just one visible.
    page->setGeometry(kMargin, kPageTop, kInnerWidth, kPageHeight);
    QPalette pal = page->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    page->setPalette(pal);
    return page;
}

void AboutWindow::buildPages() {
    // In page coordinates, not window coordinates: 264 by 277 pixels at (10, 10).
    const QRect textArea(kTextInset, kTextInset, kInnerWidth - 2 * kTextInset, kPageHeight - 2 * kTextInset);

    aboutPage = buildPage("info");
    auto* about = new QLabel(aboutPage);
    about->setObjectName(QStringLiteral("infoText"));
    about->setFont(pixelFont(11));
    about->setWordWrap(true);
    about->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    about->setGeometry(textArea);
    about->setText(QStringLiteral(
        "Autor: Tavorn Soft, desenvolvimento e arte.\n\n"
        "O Tavorn Image é freeware: pode ser usado e distribuído livremente, sem custo, desde que seja "
        "mantido como está. Ele é oferecido sem garantia de qualquer tipo.\n\n"
        "Agradecimentos:\n"
        "a todos que testaram as versões de teste e enviaram suas sugestões e relatos de erros, "
        "e a quem apoiou o projeto e hospedou a página do programa."));

    tipsPage = buildPage("dica");
    auto* tips = new QLabel(onScreen(tipsText()), tipsPage);
    tips->setObjectName(QStringLiteral("dicaText"));
    tips->setFont(pixelFont(10));
    tips->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Widened by 6 on each side for the long tips, to 276 by 289 at (4, 4). That still clears the
    // 3 pixel bevel by one pixel.
    tips->setGeometry(textArea.adjusted(-6, -6, 6, 6));

    contactPage = buildPage("contact");
    const QFont contactFont = pixelFont(11);
    auto* text = new QLabel(onScreen(kContactText), contactPage);
    text->setObjectName(QStringLiteral("contactText"));
    text->setFont(contactFont);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(textArea);
    // The links sit right after "E-mail:" and "Web Page: " on their lines.
    const QFontMetrics fm(contactFont);
    const QStringList lines = kContactText.split(QStringLiteral("\r\n"));
    auto place = [&](LinkLabel* link, int line) {
        link->setFont(contactFont);
        link->adjustSize();
        link->move(textArea.left() + fm.horizontalAdvance(lines[line]), textArea.top() + line * fm.lineSpacing());
    };
    mailLink = new LinkLabel(QString::fromLatin1(kContactAddress), contactPage);
    mailLink->setObjectName(QStringLiteral("Label11"));
    place(mailLink, 3);
    webLink = new LinkLabel(QString::fromLatin1(kWebSiteUrl), contactPage);
    webLink->setObjectName(QStringLiteral("Label12"));
    place(webLink, 7);
    // The click hands over no text: what opens is decided in Web, so changing the label's caption
    // alone does not change the target.
    connect(mailLink, &LinkLabel::clicked, this, [this] { mailContact(); });
    connect(webLink, &LinkLabel::clicked, this, [this] { showWebSite(); });
}

void AboutWindow::buildButtons() {
    struct Spec {
        const char* name;
        const char* caption;
        void (AboutWindow::*handler)();
    };
    const Spec specs[] = {
        {"about", "Sobre", &AboutWindow::showAboutPage},
        {"LMDButton1", "Dicas", &AboutWindow::showTipsPage},
        {"LMDButton2", "Contato", &AboutWindow::showContactPage},
        {"sair", "Ok", &AboutWindow::closeWindow},
    };
    constexpr int gap = 4;
    // Four buttons and three gaps fill the inner width: (284 - 12) / 4 = 68, starting at x = 6,
    // 78, 150 and 222 and ending at 290, the right margin. Another entry in the table needs both
    // numbers changed.
    const int width = (kInnerWidth - 3 * gap) / 4;
    int x = kMargin;
    for (const Spec& s : specs) {
        auto* b = new AboutPageButton(QString::fromUtf8(s.caption), this);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setGeometry(x, kButtonTop, width, kButtonHeight);
        // The handler pointer is copied into the lambda because the table is local and gone by the
        // time a click comes.
        connect(b, &QAbstractButton::clicked, this, [this, h = s.handler] { (this->*h)(); });
        x += width + gap;
    }
}

void AboutWindow::showPage(QFrame* page) {
    // Showing a page while the dialog is still hidden just marks it to appear along with the
    // dialog, so the constructor can call this.
    for (QFrame* p : {aboutPage, tipsPage, contactPage}) p->setVisible(p == page);
}

void AboutWindow::showAboutPage() { showPage(aboutPage); }
void AboutWindow::showTipsPage() { showPage(tipsPage); }
void AboutWindow::showContactPage() { showPage(contactPage); }
// accept() hides the dialog and ends a running exec().
void AboutWindow::closeWindow() { accept(); }
// Neither link reports a missing mail program or browser.
void AboutWindow::mailContact() { Web::openContact(); }
void AboutWindow::showWebSite() { Web::openWebSite(); }

void AboutWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore after minimising; the
    // window then keeps its place.
    if (e->spontaneous()) return;
    // Centres on the area free of panels and docks. A free area of 1920 by 1040 at the origin has
    // its centre at (959, 519), so the window goes to (811, 302). With no screen at all it is not
    // moved.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

} // namespace tavorn
