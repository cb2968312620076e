// The real start-up with the settings window as the settings source, in a
// temporary program folder with the registry in a file of the test's own.
#include "support/find_child.h"
#include "support/main_window_inside.h"
#include "workbench/mainwin_fixture.h"

#include "platform/user_registry.h"
#include "settings/settings_window.h"
#include "workbench/main_commands.h"
#include "app/startup.h"
#include "workbench/folders.h"

#include <QCheckBox>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace tavorn::test {
namespace {

namespace fs = std::filesystem;

class StartupCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.path() / "prog");
        fs::create_directories(dir.path() / "temp");
        fs::create_directories(dir.path() / "apps");
    }
    ProgramWindows start() {
        StartupOptions o;
        o.executablePath = programFolder() + "tavorn-image";
        o.programFolder = programFolder();
        o.systemTempFolder = dir.file("temp") + "/";
        o.prompts = &prompts;
        o.registryFile = registry();
        o.sendToFolder = dir.file("apps");
        o.exitProgram = [] {};
        return startProgram(o);
    }
    std::string programFolder() const { return dir.file("prog") + "/"; }
    std::string registry() const { return dir.file("registry.ini"); }

    TempDir dir;
    ScriptedPrompts prompts;
};

TEST_F(StartupCommandsTest, FirstStartWritesTheFirstStartRecord) {
    QSettings(QString::fromStdString(registry()), QSettings::IniFormat)
        .setValue(QStringLiteral("plugins/Realçar"), QStringLiteral("/opt/realcar"));
    ProgramWindows w = start();
    ASSERT_TRUE(w.mainWindow && w.config && w.commands && w.sendTo);
    EXPECT_TRUE(prompts.messages.isEmpty());

    const Bytes rec = readFile(programFolder() + "config.cfg");
    ASSERT_EQ(rec.size(), 276u);
    Bytes expected(276, 0);
    for (int i : {0, 1, 7, 8, 9, 16, 17, 18, 275}) expected[size_t(i)] = 1; // every box checked, `error` too
    expected[2] = 4;
    expected[3] = '1', expected[4] = '0', expected[5] = '0', expected[6] = '0';
    expected[12] = 0xFF; // red, 0x00BBGGRR
    // Bytes past a short string's length are not significant.
    Bytes got = rec;
    for (size_t i = 20; i < 275; ++i) got[i] = 0;
    EXPECT_EQ(got, expected);

    // No Send To entry: the box never changed state.
    EXPECT_TRUE(fs::is_empty(dir.path() / "apps"));
    // Registry value and plug-in entry, set when the main window was made.
    EXPECT_EQ(UserRegistry(QString::fromStdString(registry())).programFolder(), QString::fromStdString(programFolder()));
    EXPECT_EQ(inside(w.mainWindow).pluginAction->text(), QStringLiteral("Realçar"));
    EXPECT_EQ(inside(w.mainWindow).PluginCommand, QStringLiteral("/opt/realcar"));
    EXPECT_TRUE(w.mainWindow->isVisible());
}

TEST_F(StartupCommandsTest, TheMainWindowReadsTheSettingsWindowAtTheMomentOfUse) {
    ProgramWindows w = start();
    ASSERT_EQ(w.mainWindow->settingsSource(), static_cast<SettingsSource*>(w.config.get()));
    auto* progress = need<QCheckBox>(w.config.get(), "progress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(w.mainWindow->settings().progress);
    progress->setChecked(false);
    EXPECT_FALSE(w.mainWindow->settings().progress);

    // A JPEG generated now is baseline: the box is read when it is encoded.
    const std::string pic = dir.file("a.bmp");
    writeFile(pic, encodeBmp(gradientBitmap(64, 48)));
    w.mainWindow->LoadPicture(QString::fromStdString(pic));
    std::string interlace;
    ASSERT_EQ(runProgram({"identify", "-format", "%[interlace]", dir.file("temp") + "/preview.jpg"}, &interlace), 0);
    EXPECT_EQ(interlace, "None");
}

TEST_F(StartupCommandsTest, SettingsButtonShowsTheSettingsWindowModally) {
    ProgramWindows w = start();
    // A stored change made behind the window's back comes in when it is shown.
    Bytes rec = readFile(programFolder() + "config.cfg");
    rec[18] = 0; // `progress`
    writeFile(programFolder() + "config.cfg", rec);

    bool sawModal = false, progressShown = true;
    QTimer::singleShot(0, [&] {
        auto* cfg = qobject_cast<SettingsWindow*>(QApplication::activeModalWidget());
        sawModal = cfg == w.config.get() && cfg->isModal();
        if (cfg) {
            progressShown = need<QCheckBox>(cfg, "progress")->isChecked();
            cfg->cancel();
        }
    });
    need<QToolButton>(w.mainWindow.get(), "SpeedButton14")->click();
    EXPECT_TRUE(sawModal);
    EXPECT_FALSE(progressShown);
    EXPECT_FALSE(w.config->isVisible());
    EXPECT_FALSE(w.mainWindow->settings().progress);
}

TEST_F(StartupCommandsTest, OkSwitchesTheScanningLineThroughTheMainWindow) {
    ProgramWindows w = start();
    inside(w.mainWindow).indicatorTimer->stop();
    QTimer::singleShot(0, [&] {
        if (auto* cfg = qobject_cast<SettingsWindow*>(QApplication::activeModalWidget())) cfg->confirm();
    });
    need<QToolButton>(w.mainWindow.get(), "SpeedButton14")->click();
    EXPECT_TRUE(inside(w.mainWindow).indicatorTimer->isActive()); // `oani` is checked at first start
    inside(w.mainWindow).indicatorTimer->stop();
}

// A FIFO named config.cfg is not waited on: the start goes on with the
// first-start values, says the file cannot be read, and leaves the FIFO be.
TEST_F(StartupCommandsTest, ASettingsFileThatIsAFifoStartsWithTheDefaults) {
    const std::string cfg = programFolder() + "config.cfg";
    ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
    ::alarm(120); // a safety net only: the old start waited here for ever
    ProgramWindows w = start();
    ::alarm(0);
    ASSERT_TRUE(w.mainWindow && w.config);
    EXPECT_TRUE(w.mainWindow->isVisible());
    EXPECT_EQ(w.mainWindow->settings(), SettingsValues{});
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Não foi possível ler o arquivo de configurações")))
        << prompts.messages[0].toStdString();
    EXPECT_EQ(fs::status(cfg).type(), fs::file_type::fifo);
    inside(w.mainWindow).indicatorTimer->stop();
}

// An installed program cannot write its own folder: the settings go to the
// user's config folder and come back from there at the next start, erro.log's
// folder is the user's data folder, and nothing is written beside the program.
TEST_F(StartupCommandsTest, ReadOnlyProgramFolderKeepsTheSettingsInTheUsersFolders) {
    const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/tavorn-image/";
    const std::string data = std::string(std::getenv("XDG_DATA_HOME")) + "/tavorn-image/";
    fs::remove_all(config);
    fs::remove_all(data);
    auto startInstalled = [&] {
        StartupOptions o;
        o.executablePath = programFolder() + "tavorn-image";
        o.programFolder = programFolder();
        o.programFolderWritable = false;
        o.systemTempFolder = dir.file("temp") + "/";
        o.prompts = &prompts;
        o.registryFile = registry();
        o.sendToFolder = dir.file("apps");
        o.exitProgram = [] {};
        return startProgram(o);
    };
    {
        ProgramWindows w = startInstalled();
        ASSERT_TRUE(w.mainWindow);
        EXPECT_EQ(readFile(config + "config.cfg").size(), 276u);
        EXPECT_EQ(w.mainWindow->DataFolder(), data);
        EXPECT_TRUE(fs::is_directory(data));
        QTimer::singleShot(0, [&] {
            if (auto* cfg = qobject_cast<SettingsWindow*>(QApplication::activeModalWidget())) {
                if (auto* progress = findControl<QCheckBox>(cfg, QStringLiteral("progress")))
                    progress->setChecked(false);
                cfg->confirm(); // "Ok" stores it
            }
        });
        child<QToolButton>(w.mainWindow, QStringLiteral("SpeedButton14"))->click();
        inside(w.mainWindow).indicatorTimer->stop();
    }
    EXPECT_FALSE(fs::exists(programFolder() + "config.cfg"));
    ProgramWindows again = startInstalled();
    EXPECT_FALSE(again.mainWindow->settings().progress);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QStringLiteral(" | ")).toStdString();
    inside(again.mainWindow).indicatorTimer->stop();
}

// A copy started without a work folder of the test's choosing gets its own,
// which its closing sequence removes.
TEST_F(StartupCommandsTest, EachCopyWorksInItsOwnFolder) {
    const std::string tmp = dir.file("tmp");
    fs::create_directories(tmp);
    const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    auto startCopy = [&] {
        StartupOptions o;
        o.executablePath = programFolder() + "tavorn-image";
        o.programFolder = programFolder();
        o.prompts = &prompts;
        o.registryFile = registry();
        o.sendToFolder = dir.file("apps");
        o.exitProgram = [] {};
        return startProgram(o);
    };
    ProgramWindows a = startCopy();
    ProgramWindows b = startCopy();
    oldTmp.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", oldTmp.c_str(), 1);
    ASSERT_TRUE(a.copyFolder && b.copyFolder);
    const std::string pic = dir.file("a.bmp");
    writeFile(pic, encodeBmp(gradientBitmap(64, 48)));
    a.mainWindow->LoadPicture(QString::fromStdString(pic));
    b.mainWindow->LoadPicture(QString::fromStdString(pic));
    const std::string aPreview = a.mainWindow->WorkFolder() + "preview.jpg";
    const std::string bPreview = b.mainWindow->WorkFolder() + "preview.jpg";
    ASSERT_NE(aPreview, bPreview);
    EXPECT_EQ(a.mainWindow->WorkFolder(), a.copyFolder->path());
    a.mainWindow->close();
    a.copyFolder->remove();
    EXPECT_FALSE(fs::exists(a.copyFolder->path()));
    EXPECT_TRUE(fs::exists(bPreview)); // the other copy's picture survives
    inside(a.mainWindow).indicatorTimer->stop();
    inside(b.mainWindow).indicatorTimer->stop();
}

} // namespace
} // namespace tavorn::test
