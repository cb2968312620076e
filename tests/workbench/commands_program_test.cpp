// The real program in a child process, in a temporary program folder with
// its own home: the first start writes config.cfg, and "Sair" ends the
// program at once, leaving "preview.jpg" in the work folder.
#include "mainwin_fixture.h"
#include "support/fake_x_input.h"

#include "picture/picture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn::test {
namespace {

namespace fs = std::filesystem;

TEST(CommandsProgram, FirstStartWritesConfigAndSairLeavesThePreview) {
    FakeXInput input;
    if (!input.ok()) GTEST_SKIP() << "no X display with XTEST";
    TempDir dir;
    const fs::path prog = dir.path() / "prog", tmp = dir.path() / "tmp", home = dir.path() / "home";
    for (const fs::path& p : {prog, tmp, home}) fs::create_directories(p);
    fs::copy_file(TAVORN_IMAGE_PATH, prog / "tavorn-image");
    const std::string picture = (prog / "foto.bmp").string();
    writeFile(picture, encodeBmp(gradientBitmap(200, 150)));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.string()));
    // The registry file and the Send To entry land in this home, not the user's.
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / ".config").string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / ".local/share").string()));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QString::fromStdString(prog.string()));
    child.start(QString::fromStdString((prog / "tavorn-image").string()), {QString::fromStdString(picture)});
    ASSERT_TRUE(child.waitForStarted());

    const fs::path config = prog / "config.cfg";
    const std::string privateTemp = (tmp / ("tavorn-image-" + std::to_string(getuid()))).string();
    TAVORN_WAIT_FOR(!copyFolderIn(privateTemp).empty(), 20000);
    const fs::path preview = fs::path(copyFolderIn(privateTemp)) / "preview.jpg";
    TAVORN_WAIT_FOR(fs::exists(preview) && fs::exists(config) && fs::file_size(config) == 276, 20000);
    const Bytes rec = readFile(config.string());
    EXPECT_EQ(rec[0], 1);    // oani
    EXPECT_EQ(rec[2], 4);    // "1000"
    EXPECT_EQ(rec[12], 0xFF); // red
    EXPECT_EQ(rec[19], 0);   // no editor
    EXPECT_EQ(rec[275], 1);  // error
    TAVORN_WAIT_FOR(fs::exists(home / ".config" / "Tavorn Soft.conf"), 5000);

    // "Arquivo", then the menu's last entry, "Sair". Repeated until the child
    // is gone: the window may still be opening.
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint fileMenuButton = desk.center() - QPoint(622 / 2, 424 / 2) + QPoint(24, 33);
    for (int i = 0; i < 30 && child.state() != QProcess::NotRunning; ++i) {
        input.click(fileMenuButton);
        child.waitForFinished(400);
        input.key(XK_Up);
        input.key(XK_Return);
        child.waitForFinished(600);
    }
    ASSERT_EQ(child.state(), QProcess::NotRunning);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(fs::exists(preview)); // no closing sequence
}

} // namespace
} // namespace tavorn::test
