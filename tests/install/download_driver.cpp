// Drives the installed program through one download, as its user would: the
// install test starts the program as a user who cannot write its folder and
// runs this beside it. A loopback server here serves a PNG; XTEST input opens
// "Captura" > "Imagem da Internet", types the address and presses Enter.
// Exit status 0 when the file named by the argument holds exactly the picture
// served; 1, saying why, otherwise.
#include "http_test_server.h"
#include "support/scripted_prompts.h"
#include "support/test_support.h"

#include "picture/codecs.h"
#include "settings/settings_values.h"
#include "workbench/main_window.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include "support/fake_x_input.h"
#include <X11/Xatom.h>

namespace tavorn::test {
namespace {

// Limit for one step of the dialogue, such as a menu or window appearing. Program start and the
// download have longer limits of their own below.
constexpr int kStepMs = 5000;

int fail(const char* why) {
    std::fprintf(stderr, "download_driver: %s\n", why);
    return 1;
}

// A missing property, or one of another type, gives an empty array. Xlib hands over format 32
// items as longs, so a single item comes back as the first 4 bytes of its long, which is what the
// process ID test in findWindow() reads.
QByteArray property(Display* d, Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QByteArray value;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
        value = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count * (format / 8)));
        XFree(data);
    }
    return value;
}

// A viewable top-level window of another process that `wanted` picks.
Window findWindow(Display* d, const std::function<bool(Window, const XWindowAttributes&)>& wanted) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    const QByteArray ownPid = QByteArray::number(qint64(::getpid()));
    // The search covers direct children of the root, so a window that a window manager has put
    // inside a frame is not found by its own title. XQueryTree lists from the bottom of the stack
    // up, and the lowest match wins.
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        const QByteArray pid = property(d, children[i], "_NET_WM_PID", XA_CARDINAL);
        // A window without a process ID passes as foreign, because its property is empty.
        if (pid.size() >= 4 && QByteArray::number(*reinterpret_cast<const quint32*>(pid.constData())) == ownPid) continue;
        if (wanted(children[i], a)) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// The match is exact, byte for byte. An empty title would match windows that have no _NET_WM_NAME
// at all.
Window windowTitled(Display* d, const QByteArray& title) {
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    return findWindow(d, [&](Window w, const XWindowAttributes&) { return property(d, w, "_NET_WM_NAME", utf8) == title; });
}

// Menus bypass the window manager and so carry override_redirect. Such a window of any other
// process counts, whatever it shows.
Window popup(Display* d) {
    return findWindow(d, [](Window, const XWindowAttributes& a) { return bool(a.override_redirect); });
}

QPoint originOf(Display* d, Window w) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y};
}

int run(const QString& expected) {
    FakeXInput input;
    if (!input.ok()) return fail("sem X com XTEST");
    Display* d = input.display();

    PngOptions po;
    const Bytes encoded = encodePng(gradientBitmap(40, 30), po);
    const QByteArray png(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
    HttpTestServer server;
    server.route("/foto.png", {HttpRoute::Kind::Body, 200, png, {}});

    // Where "Captura" sits, laid out by the main window's own code.
    QPoint captura;
    {
        TempDir dir;
        FixedSettings settings;
        settings.values.oani = false;
        ScriptedPrompts prompts;
        const std::string f = dir.path().string() + "/";
        MainWindow model(f, f, f, &settings, &prompts);
        // show() runs the layout without putting this window on the screen, so the button gets its
        // real position while the installed program's window stays the one to be clicked.
        model.setAttribute(Qt::WA_DontShowOnScreen);
        model.show();
        auto* button = model.findChild<QToolButton*>(QStringLiteral("ToolButton2"));
        if (!button || button->text() != QStringLiteral("Captura")) return fail("botão Captura não encontrado");
        // Relative to the window's own corner; the click adds originOf() of the real window. This
        // holds while both windows lay out their buttons alike.
        captura = button->mapTo(&model, button->rect().center());
        model.hide();
    }

    Window main = 0;
    if (!QTest::qWaitFor([&] { return (main = windowTitled(d, "Tavorn Image")) != 0; }, 60000))
        return fail("a janela principal não apareceu");
    Window downloader = 0;
    // The click position is worked out afresh on every try. If no menu appears, no keys are sent;
    // if the menu appears but the dialog does not, Escape closes it so the next click can open it
    // again. Ten tries of two 5 s waits take at most about 100 s.
    for (int attempt = 0; attempt < 10 && !downloader; ++attempt) {
        input.click(originOf(d, main) + captura);
        if (!QTest::qWaitFor([&] { return popup(d) != 0; }, kStepMs)) continue;
        input.key(XK_Down); // "Area"
        input.key(XK_Down); // "Imagem da Internet"
        input.key(XK_Return);
        if (!QTest::qWaitFor([&] { return (downloader = windowTitled(d, "Imagem da Internet")) != 0; }, kStepMs))
            input.key(XK_Escape);
    }
    if (!downloader) return fail("a janela \"Imagem da Internet\" não abriu");
    // Fake keystrokes go to whichever window has the focus, so typing earlier could lose the start
    // of the address.
    const bool focused = QTest::qWaitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus == downloader;
    }, kStepMs);
    if (!focused) return fail("a janela \"Imagem da Internet\" não recebeu o teclado");
    input.type(server.url(QStringLiteral("/foto.png")).toStdString());
    input.key(XK_Return);

    // The file is opened anew at each poll; a missing or half-written one compares unequal and the
    // wait goes on.
    const bool stored = QTest::qWaitFor([&] {
        QFile f(expected);
        return f.open(QIODevice::ReadOnly) && f.readAll() == png;
    }, 30000);
    // Tested before the file, so that the message names the earlier of the two failures.
    if (server.requests.isEmpty()) return fail("o servidor não recebeu pedido");
    if (!stored) return fail("a imagem baixada não chegou ao arquivo esperado");
    if (!QTest::qWaitFor([&] { return windowTitled(d, "Imagem da Internet") == 0; }, kStepMs))
        return fail("a janela \"Imagem da Internet\" não fechou");
    return 0;
}

} // namespace
} // namespace tavorn::test

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argc and argv, so this counts what is
    // left. Wrong usage exits with 2, apart from the 1 of a failed run.
    if (argc != 2) {
        std::fprintf(stderr, "uso: download_driver ARQUIVO-ESPERADO\n");
        return 2;
    }
    return tavorn::test::run(QString::fromLocal8Bit(argv[1]));
}
