// The About window driven for real: pages, colours, links.
#include "about/about_window.h"
#include "platform/web.h"
#include "support/find_child.h"
#include "workbench/mainwin_fixture.h"

#include <QCursor>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace tavorn {
namespace {

// The contrast ratio of two colours as the WCAG defines it: 1 (none) to 21.
double contrast(const QColor& a, const QColor& b) {
    // The weights add up to 1, so black has luminance 0 and white 1. White on black then gives
    // 1.05 / 0.05 = 21, the top of the range.
    auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve on a channel in the range 0 to 1; the straight part near black
        // keeps very dark values out of the power function.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter. White
    // on navy (0, 0, 128) gives 1.05 / 0.0656, about 16.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// Readable text for the WCAG (AA, normal text).
constexpr double kReadable = 4.5;

// The colour most of an area shows: the background behind a text.
QColor commonestColour(const QImage& img, const QRect& area) {
    std::map<QRgb, int> seen;
    // Clipped to the image, so that pixel() is not asked for a point outside it. An area wholly
    // outside leaves nothing to count, and the result is an invalid colour.
    const QRect r = area & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ++seen[img.pixel(x, y)];
    if (seen.empty()) return {};
    // On a tie the lowest QRgb value wins, because the map is sorted and max_element keeps the
    // first of equal counts.
    return QColor(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

// Stands in for the browser and the mail client.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name as a string, so it must stay a slot called "open"
    // that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

// Gives each test a new About window, already exposed on the screen, and finds its controls by
// object name. Clicks go straight to the widgets, while the hover test moves the pointer and waits
// for the events to arrive.
class AboutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer, wherever an earlier test left it, must not start over a button.
        QCursor::setPos(0, 0);
        // Delivers what the pointer move caused before the window exists, so no late event reaches
        // a button.
        QCoreApplication::processEvents();
        w = std::make_unique<AboutWindow>();
        show();
    }
    // Kept apart from SetUp so that a test can hide the same window and show it again, with its
    // state kept.
    void show() {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    template <class T = QWidget> T* control(const char* name) {
        return test::child<T>(w, QString::fromLatin1(name));
    }
    // Without a position QTest clicks the centre of the control.
    void click(const char* name) { QTest::mouseClick(control(name), Qt::LeftButton); }
    // Lists the visible pages in a fixed order, separated by blanks. Two pages at once give "info
    // dica" and none gives an empty text, so comparing with a single name also proves that the
    // others are hidden.
    QString visiblePages() {
        QString s;
        for (const char* p : {"info", "dica", "contact"})
            if (control(p)->isVisible()) s += QString::fromLatin1(p) + QChar(' ');
        return s.trimmed();
    }
    // The colour drawn at a point of a control, as the screen shows it.
    QColor pixel(QWidget* c, QPoint at) { return QColor(c->grab().toImage().pixel(at)); }

    std::unique_ptr<AboutWindow> w;
};

TEST_F(AboutTest, TheWindowAsDrawn) {
    // A frameless window of one size, centred on the screen, holding all it shows.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->objectName(), QStringLiteral("sobre"));
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(w->frameGeometry()));
    // QRect::center() rounds to whole pixels, so each axis may be one pixel off; 2 is the sum of
    // both.
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);
    // Direct children only: their geometry() is in the window's own coordinates and can be
    // compared with its rect().
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible()) {
            EXPECT_TRUE(w->rect().contains(c->geometry())) << c->objectName().toStdString();
        }
    // Every text stands out from what is drawn behind it.
    const QImage shot = w->grab().toImage();
    for (const char* page : {"about", "LMDButton1", "LMDButton2"}) {
        // The page must change before the grab, since the labels of the hidden pages are skipped
        // below. Over the three clicks each page has its turn.
        click(page);
        const QImage pageShot = w->grab().toImage();
        for (QLabel* l : w->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty()) continue;
            // A label's position is relative to its parent, so it is mapped to the window, whose
            // coordinates the grabbed image uses.
            const QRect area(l->mapTo(w.get(), QPoint(0, 0)), l->size());
            const QColor text = l->palette().color(l->foregroundRole());
            EXPECT_GE(contrast(text, commonestColour(pageShot, area)), kReadable)
                << page << " " << l->objectName().toStdString() << " " << text.name().toStdString();
        }
    }
    click("about");
    for (const char* name : {"about", "LMDButton1", "LMDButton2", "sair"}) {
        auto* b = control<AboutPageButton>(name);
        // By now the three page buttons have been clicked and wear their released colours, while
        // "sair" still has its first ones, so both pairs are measured.
        EXPECT_GE(contrast(b->captionColor(), b->face()), kReadable) << name;
        // The buttons stand out from the window around them.
        const QPoint outside = b->mapTo(w.get(), QPoint(-2, -2));
        // The point lies two pixels up and left of the button's corner. It is read from the
        // picture taken before any click.
        EXPECT_NE(QColor(shot.pixel(outside)), b->face()) << name;
    }
    EXPECT_EQ(control<QLabel>("titulo")->text(), QStringLiteral("Tavorn Image"));
    EXPECT_TRUE(control<QLabel>("titulo")->font().bold());
    EXPECT_EQ(control<QLabel>("versao")->text(), QStringLiteral("versão 1.0"));
    EXPECT_TRUE(control<QLabel>("versao")->font().italic());
    EXPECT_EQ(control<QLabel>("subtitulo")->text(), QStringLiteral("Utilitário para captura, \nconversão e edição de imagens"));
    EXPECT_EQ(control<QLabel>("icone")->pixmap().size(), QSize(32, 32));
    // Every text fits inside its page: nothing is cut at the right or bottom.
    for (const char* page : {"info", "dica", "contact"}) {
        QWidget* p = control(page);
        for (QWidget* child : p->findChildren<QWidget*>()) {
            EXPECT_TRUE(p->rect().contains(child->geometry())) << page << " " << child->objectName().toStdString();
            auto* l = qobject_cast<QLabel*>(child);
            if (!l) continue;
            const std::string name = l->objectName().toStdString();
            // The height of a wrapped label depends on its width, so it is asked for the width it
            // really has. The others need their full size hint in both directions.
            if (l->wordWrap()) {
                EXPECT_LE(l->heightForWidth(l->width()), l->height()) << name;
            } else {
                EXPECT_LE(l->sizeHint().width(), l->width()) << name;
                EXPECT_LE(l->sizeHint().height(), l->height()) << name;
            }
        }
    }
    // Pictures for a person to look at, saved only when the variable names a folder; "about"
    // becomes sobre-about.png there.
    const QString shots = qEnvironmentVariable("TAVORN_SCREENSHOTS");
    if (!shots.isEmpty()) {
        for (const char* b : {"about", "LMDButton1", "LMDButton2"}) {
            click(b);
            w->grab().save(shots + QStringLiteral("/sobre-%1.png").arg(QString::fromLatin1(b)));
        }
    }
}

TEST_F(AboutTest, EachButtonShowsItsPageOnly) {
    EXPECT_EQ(visiblePages(), QStringLiteral("info")); // the first showing
    // The cases run as one chain, info, contact, dica, info, dica, so "LMDButton1" is tried from
    // two different pages.
    const struct {
        const char* button;
        const char* page;
    } cases[] = {{"LMDButton2", "contact"}, {"LMDButton1", "dica"}, {"about", "info"}, {"LMDButton1", "dica"}};
    for (const auto& c : cases) {
        click(c.button);
        EXPECT_EQ(visiblePages(), QString::fromLatin1(c.page)) << c.button;
    }
}

TEST_F(AboutTest, TheTipsTextIsTheEightTipsJoined) {
    // The literals join into one string: eight tips with seven "<>" lines between them, none
    // before the first or after the last. The blanks before some line breaks count too.
    const QString expected = QStringLiteral(
        "1 - Para uma maior precisão na qualidade, clique no\r\npainel 'qualidade' e digite o novo valor de compressão"
        "\r\n<>\r\n2 - Quanto maior a qualidade do Jpeg, \r\nmaior será seu tamanho."
        "\r\n<>\r\n3 - Experimente alterar as cores da imagem clicando\r\nem 'FX'"
        "\r\n<>\r\n4 - Use a tecla 'Print Screen' para uma captura\r\nmais rápida"
        "\r\n<>\r\n5 - O formato 'Png' pode ser útil em telas capturadas"
        "\r\n<>\r\n6 - O Tavorn Image ainda não suporta Gif's animados"
        "\r\n<>\r\n7 - Em imagens grandes, desabilite a opção \r\n'autovisualizar' para uma melhor performance."
        "\r\n<>\r\n8 - Você pode esticar a imagem usando o recurso\r\n'Mega Renderização' na tela 'FX'");
    EXPECT_EQ(AboutWindow::tipsText(), expected);
    // replace() changes the string in place, so it works on a copy. The label holds plain "\n"
    // where tipsText() has "\r\n".
    QString shown = expected;
    EXPECT_EQ(control<QLabel>("dicaText")->text(), shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

TEST_F(AboutTest, OkClosesAndThePageStaysForTheNextShowing) {
    click("LMDButton1");
    click("sair");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Accepted);
    // The same object is shown again, not a new one, so the page chosen before closing must still
    // be there.
    show();
    EXPECT_EQ(visiblePages(), QStringLiteral("dica"));
}

TEST_F(AboutTest, ButtonsTurnWhiteUnderThePointerAndNavyWhenLeftOrReleased) {
    for (const char* name : {"about", "LMDButton1", "LMDButton2", "sair"}) {
        auto* b = control<AboutPageButton>(name);
        EXPECT_EQ(b->face(), QColor(0, 64, 128)) << name;
        EXPECT_EQ(b->captionColor(), QColor(230, 247, 255)) << name;
        // A point near the corner, away from the caption, shows that the face is really painted
        // and not just reported by face().
        EXPECT_EQ(pixel(b, {2, 2}), QColor(0, 64, 128)) << name;
    }
    auto* b = control<AboutPageButton>("LMDButton2");
    QTest::mouseMove(b, b->rect().center());
    // Pointer moves come back through the event loop, so the colour is waited for, up to five
    // seconds.
    TAVORN_WAIT_FOR(b->face() == QColor(Qt::white), 5000);
    EXPECT_EQ(b->captionColor(), QColor(0, 0, 128));
    EXPECT_EQ(pixel(b, {2, 2}), QColor(Qt::white));

    // Left for a point of the page: navy with a white caption, not the first colours.
    QWidget* page = control("info");
    QTest::mouseMove(w.get(), page->geometry().center());
    TAVORN_WAIT_FOR(b->face() == QColor(0, 0, 128), 5000);
    EXPECT_EQ(b->captionColor(), QColor(Qt::white));
    EXPECT_EQ(pixel(b, {2, 2}), QColor(0, 0, 128));

    // Released: navy again although the pointer is still over it.
    auto* a = control<AboutPageButton>("about");
    QTest::mouseMove(a, a->rect().center());
    TAVORN_WAIT_FOR(a->face() == QColor(Qt::white), 5000);
    // QTest delivers the click before it returns, so the colours can be checked at once, without a
    // wait.
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    EXPECT_EQ(a->face(), QColor(0, 0, 128));
    EXPECT_EQ(a->captionColor(), QColor(Qt::white));

    // The colours stay as left for the next showing.
    w->hide();
    show();
    EXPECT_EQ(b->face(), QColor(0, 0, 128));
    // The pointer never visited "sair", so it still has the first blue, while the buttons used
    // above stay navy.
    EXPECT_EQ(control<AboutPageButton>("sair")->face(), QColor(0, 64, 128));
}

TEST_F(AboutTest, LinksOpenTheMailAddressAndTheWebSiteThroughTheDesktop) {
    UrlRecorder recorder;
    // From here on openUrl() hands links of these two schemes to the recorder, and no real mail
    // client or browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    // The links are on the contact page, which must be showing before they can be clicked.
    click("LMDButton2");
    EXPECT_EQ(control<QLabel>("Label11")->text(), QString::fromLatin1(kContactAddress));
    EXPECT_EQ(control<QLabel>("Label12")->text(), QString::fromLatin1(kWebSiteUrl));
    EXPECT_EQ(control<QLabel>("Label11")->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(control<QLabel>("Label11")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    click("Label11");
    click("Label12");
    // The recorder lives only as long as this test, so both handlers are removed before it goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // The list keeps the order of the clicks: the mail address first, then the site, one entry for
    // each click.
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kContactAddress)),
                                            QUrl(QString::fromLatin1(kWebSiteUrl))}));
    EXPECT_TRUE(w->isVisible()); // nothing else happens to the window
}

TEST_F(AboutTest, TheLinksFollowTheirCaptionsOnTheirLines) {
    click("LMDButton2");
    auto* text = control<QLabel>("contactText");
    // Measured with the text's own font, so the expected places hold whatever font the machine
    // has.
    const QFontMetrics fm(text->font());
    const struct {
        const char* link;
        int line;
        const char* before;
    } cases[] = {{"Label11", 3, "E-mail:         "}, {"Label12", 7, "Web Page: "}};
    for (const auto& c : cases) {
        QWidget* link = control(c.link);
        // The blanks that end the caption are part of the measured width, so changing their number
        // moves the expected place of the link.
        EXPECT_EQ(link->x(), text->x() + fm.horizontalAdvance(QString::fromLatin1(c.before))) << c.link;
        EXPECT_EQ(link->y(), text->y() + c.line * fm.lineSpacing()) << c.link;
    }
}

} // namespace
} // namespace tavorn

#include "sobre_test.moc"
