// Start-up with the command line, run in-process in temporary folders.
#include "support/find_child.h"
#include "support/main_window_inside.h"
#include "workbench/mainwin_fixture.h"

#include "app/startup.h"
#include "settings/settings_window.h"
#include "workbench/startup_rules.h"

#include <QApplication>
#include <QScreen>

#include <filesystem>
#include <fstream>
#include <random>

namespace tavorn::test {
namespace {

// Each test gets a fresh fixture. Start-up is given the addresses of `settings` and `prompts`, so
// these members have to outlive the windows; the tests keep the `ProgramWindows` in a local
// variable, which is gone before the fixture is.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "prog");
        // Two separate folders, so that a test can tell from the work folder's path whether
        // start-up chose the temporary folder or the program folder.
        std::filesystem::create_directories(dir.path() / "temp");
        // Off by default. A test that wants the opening animation sets it back before calling
        // start().
        settings.values.oani = false;
    }
    // An empty `exe` stands for a program inside the temporary program folder. The floppy test
    // passes a path of its own, while `programFolder` stays the temporary one, so there the
    // outcome hangs on the executable path alone.
    ProgramWindows start(std::vector<std::string> args, std::string exe = {}) {
        StartupOptions o;
        o.executablePath = exe.empty() ? programFolder() + "tavorn-image" : exe;
        o.args = std::move(args);
        o.programFolder = programFolder();
        o.systemTempFolder = tempFolder();
        o.settings = &settings;
        o.prompts = &prompts;
        o.registryFile = dir.file("registry.ini");
        o.sendToFolder = dir.file("applications");
        return startProgram(o);
    }
    // The closing slash matters: file names are appended directly, as in tempFolder() +
    // "preview.jpg", and the work folder is compared as a whole string.
    std::string programFolder() const { return dir.file("prog") + "/"; }
    std::string tempFolder() const { return dir.file("temp") + "/"; }
    // The label's text doubles as the sign of a load: the table below expects it to be empty when
    // nothing was opened.
    QString loadedName(const ProgramWindows& w) const {
        return need<QLabel>(w.mainWindow.get(), "oldinfoname")->text();
    }
    // Makes missing parent folders too, so a relative path may hold a folder with blanks, and
    // returns the full path for use as an argument.
    std::string writePicture(const std::string& relative) const {
        const std::filesystem::path p = dir.path() / relative;
        std::filesystem::create_directories(p.parent_path());
        writeFile(p.string(), encodeBmp(gradientBitmap(40, 30)));
        return p.string();
    }

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
};

// Bytes this process has read so far (files, pipes and sockets alike).
uint64_t bytesReadSoFar() {
    // The kernel lists one "name: value" pair per line, so reading word by word leaves the colon
    // on the key. rchar counts what read calls returned, even from the page cache, so a second
    // read of the same file still shows. The result is 0 if the entry can't be found.
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        uint64_t value = 0;
        io >> value;
        if (key == "rchar:") return value;
    }
    return 0;
}

TEST_F(StartupTest, CommandLinePictureIsReadOnce) {
    // Noise does not compress: the file is large next to anything else start-up reads.
    Bitmap noise(900, 700, 24);
    // A fixed seed gives the same pixels on every run.
    std::mt19937 random(7);
    for (size_t i = 0; i < noise.byteCount(); ++i) noise.data()[i] = uint8_t(random());
    const std::string path = dir.file("noise.bmp");
    writeFile(path, encodeBmp(noise));
    const uint64_t size = uint64_t(FileSizeOf(path));
    { ProgramWindows warmUp = start({}); } // fonts, settings and the like are read by now
    // Taken after the warm-up windows are gone, so the difference covers the second start alone.
    const uint64_t before = bytesReadSoFar();
    ProgramWindows w = start({path});
    const uint64_t read = bytesReadSoFar() - before;
    ASSERT_EQ(loadedName(w), QStringLiteral("noise.bmp"));
    // The pixels alone take 900 * 700 * 3 = 1,890,000 bytes. One read plus start-up's small files
    // stays under one and a half times the size, about 2.8 MB; two reads would come to about 3.8
    // MB and fail.
    EXPECT_LT(read, size + size / 2) << "the file was read " << double(read) / double(size) << " times";
}

// Records, when the main window is first shown, whether its picture was
// already there, and the cursor at each generation after that.
class ShowWatcher : public QObject {
public:
    // Also keeps a second show from connecting again, which would enter each generation in the
    // list twice.
    bool shown = false;
    bool pictureBeforeShow = false;
    QList<Qt::CursorShape> cursorsWhileLoading;

protected:
    // Installed on the application object, so events of all its widgets pass through here before
    // they reach their receiver; the cast picks out the main window. Returning false lets every
    // event go on as usual.
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* form = qobject_cast<MainWindow*>(o);
        if (form && e->type() == QEvent::Show && !shown) {
            shown = true;
            pictureBeforeShow = !form->originalPicture().empty();
            // Connected at the first show, so a generation before that leaves no entry and the
            // list comparison in the test fails.
            connect(form, &MainWindow::jpegRegenerated, this, [this] {
                // With no override cursor set the pointer is null, which is entered as the plain
                // arrow.
                const QCursor* c = QApplication::overrideCursor();
                cursorsWhileLoading << (c ? c->shape() : Qt::ArrowCursor);
            });
        }
        return false;
    }
};

TEST_F(StartupTest, WindowComesFirstAndThePictureLoadsUnderTheBusyCursor) {
    const std::string path = writePicture("foto.bmp");
    ShowWatcher watcher;
    // Has to be in place before start(), which shows the window before it returns.
    qApp->installEventFilter(&watcher);
    ProgramWindows w = start({path});
    qApp->removeEventFilter(&watcher);
    ASSERT_EQ(loadedName(w), QStringLiteral("foto.bmp"));
    ASSERT_TRUE(watcher.shown);
    EXPECT_FALSE(watcher.pictureBeforeShow) << "the window waited for the picture";
    // Comparing the whole list demands exactly one generation, and that one under the wait cursor.
    EXPECT_EQ(watcher.cursorsWhileLoading, QList<Qt::CursorShape>{Qt::WaitCursor});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor ends with the load";
}

TEST_F(StartupTest, MainWindowStandsExactlyCentred) {
    ProgramWindows w = start({});
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window is 622 x 424. On a free area of 1280 x 1024 at (0, 0) this gives (329, 300). The
    // area's own corner is added because a panel can shift it.
    EXPECT_EQ(w.mainWindow->pos(), area.topLeft() + QPoint((area.width() - 622) / 2, (area.height() - 424) / 2));
}

TEST_F(StartupTest, WindowTitlesAreTheirOwnWithoutTheProgramName) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !haveProgram("xprop")) GTEST_SKIP() << "sem X11";
    ProgramWindows w = start({});
    w.config->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.config.get()));
    std::string out;
    // xprop asks the X server, so this is the title a window manager sees. Qt may append the
    // application's display name to a title; comparing the full line catches such an addition.
    ASSERT_EQ(runProgram({"xprop", "-id", std::to_string(w.config->winId()), "_NET_WM_NAME"}, &out), 0);
    EXPECT_EQ(out, "_NET_WM_NAME(UTF8_STRING) = \"Configurações\"\n");
    w.config->hide();
}

TEST_F(StartupTest, NoArgumentsOpensNothingAndShowsTheWindow) {
    ProgramWindows w = start({});
    ASSERT_TRUE(w.mainWindow);
    EXPECT_TRUE(prompts.messages.isEmpty());
    // "nil" is the extension reported while no picture is loaded.
    EXPECT_EQ(PictureExtension(w.mainWindow->originalPicture()), "nil");
    EXPECT_TRUE(w.mainWindow->isVisible());
    EXPECT_EQ(w.mainWindow->WorkFolder(), tempFolder());
    EXPECT_EQ(w.mainWindow->ProgramFolder(), programFolder());
}

TEST_F(StartupTest, FirstArgumentOneMakesTheProgramFolderTheWorkFolder) {
    // The "1" is taken as a switch and not as a file to open, hence no message about a missing
    // picture.
    ProgramWindows w = start({"1"});
    EXPECT_EQ(w.mainWindow->WorkFolder(), programFolder());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// The arguments act as one path joined with single blanks. "Minhas" and "Fotos/a.bmp" become the
// existing "Minhas Fotos/a.bmp", whereas "dois  espacos" comes back with one blank instead of two
// and isn't found. The upper-case extension gives neither a picture nor a message.
TEST_F(StartupTest, CommandLineTable) {
    const std::string blank = writePicture("Minhas Fotos/a.bmp");
    const std::string twoBlanks = writePicture("dois  espacos/b.bmp");
    writePicture("FOTO.BMP");
    // A picture's extension over three bytes of text: the content decides, and the message
    // appears.
    writeFile(dir.file("texto.png"), Bytes{'o', 'l', 'a'});
    const std::string root = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        QString message;  // empty: none
        QString opened;   // empty: nothing
    } cases[] = {
        {{root + "/Minhas", "Fotos/a.bmp"}, {}, QStringLiteral("a.bmp")},
        {{root + "/dois", "espacos/b.bmp"}, QString::fromUtf8(kNoPictureMessage), {}},
        {{root + "/FOTO.BMP"}, {}, {}},
        {{root + "/texto.png"}, QString::fromUtf8(kNoPictureMessage), {}},
    };
    for (const Case& c : cases) {
        // The prompts are shared by all the starts, so messages of the case before would be
        // counted again.
        prompts.messages.clear();
        ProgramWindows w = start(c.args);
        ASSERT_TRUE(w.mainWindow);
        EXPECT_EQ(prompts.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.args[0];
        EXPECT_EQ(loadedName(w), c.opened) << c.args[0];
        if (!c.opened.isEmpty()) EXPECT_GT(FileSizeOf(tempFolder() + "preview.jpg"), 0);
        w.mainWindow->hide();
    }
    (void)blank;
    (void)twoBlanks;
}

TEST_F(StartupTest, FloppyDriveRefusesToStart) {
    ProgramWindows w = start({}, "b:\\tavorn\\tavorn-image.exe");
    // A refused start returns no main window, so nothing may be read through it here.
    EXPECT_FALSE(w.mainWindow);
    EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(kFloppyMessage)});
}

TEST_F(StartupTest, OpeningAnimationEndsWithTheWholeWindowShown) {
    // Set before start(), since the animation belongs to the start itself.
    settings.values.oani = true;
    ProgramWindows w = start({writePicture("c.bmp")});
    EXPECT_TRUE(w.mainWindow->isVisible());
    // An empty mask means no part of the window is cut away any more.
    EXPECT_TRUE(w.mainWindow->mask().isEmpty());
    EXPECT_TRUE(inside(w.mainWindow).indicatorTimer->isActive());
    QImage shot = w.mainWindow->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(622, 424));
    w.mainWindow->close();
    // -1 is the size reported for a file that isn't there: closing the main window removes the
    // preview.
    EXPECT_EQ(FileSizeOf(tempFolder() + "preview.jpg"), -1);
}

} // namespace
} // namespace tavorn::test
