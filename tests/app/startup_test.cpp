// Start-up with the command line, run in-process in temporary folders.
#include "support/find_child.h"
#include "workbench/mainwin_fixture.h"

#include "app/startup.h"
#include "workbench/startup_rules.h"

#include <filesystem>

namespace tavorn::test {
namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "prog");
        std::filesystem::create_directories(dir.path() / "temp");
        settings.values.oani = false;
    }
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
    std::string programFolder() const { return dir.file("prog") + "/"; }
    std::string tempFolder() const { return dir.file("temp") + "/"; }
    QString loadedName(const ProgramWindows& w) const {
        return tavorn::test::child<QLabel>(w.mainWindow, QStringLiteral("oldinfoname"))->text();
    }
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

TEST_F(StartupTest, NoArgumentsOpensNothingAndShowsTheWindow) {
    ProgramWindows w = start({});
    ASSERT_TRUE(w.mainWindow);
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_EQ(PictureExtension(w.mainWindow->old->picture()), "nil");
    EXPECT_TRUE(w.mainWindow->isVisible());
    EXPECT_EQ(w.mainWindow->WorkFolder(), tempFolder());
    EXPECT_EQ(w.mainWindow->ProgramFolder(), programFolder());
}

TEST_F(StartupTest, FirstArgumentOneMakesTheProgramFolderTheWorkFolder) {
    ProgramWindows w = start({"1"});
    EXPECT_EQ(w.mainWindow->WorkFolder(), programFolder());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(StartupTest, CommandLineTable) {
    const std::string blank = writePicture("Minhas Fotos/a.bmp");
    const std::string twoBlanks = writePicture("dois  espacos/b.bmp");
    writePicture("FOTO.BMP");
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
    EXPECT_FALSE(w.mainWindow);
    EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(kFloppyMessage)});
}

TEST_F(StartupTest, OpeningAnimationEndsWithTheWholeWindowShown) {
    settings.values.oani = true;
    ProgramWindows w = start({writePicture("c.bmp")});
    EXPECT_TRUE(w.mainWindow->isVisible());
    EXPECT_TRUE(w.mainWindow->mask().isEmpty());
    EXPECT_TRUE(w.mainWindow->Timer2->isActive());
    QImage shot = w.mainWindow->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(622, 424));
    w.mainWindow->close();
    EXPECT_EQ(FileSizeOf(tempFolder() + "preview.jpg"), -1);
}

} // namespace
} // namespace tavorn::test
