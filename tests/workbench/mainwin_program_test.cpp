// The real program in a child process: an unexpected failure in a handler is
// reported, logged in erro.log and ends the program without its closing sequence.
#include "mainwin_fixture.h"
#include "support/fake_x_input.h"

#include "picture/picture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn::test {
namespace {

TEST(MainWindowProgram, FailedGenerationIsLoggedAndEndsTheProgram) {
    FakeXInput input;
    if (!input.ok()) GTEST_SKIP() << "no X display with XTEST";
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path prog = dir.path() / "prog", tmp = dir.path() / "tmp";
    fs::create_directories(prog);
    fs::create_directories(tmp);
    fs::copy_file(TAVORN_IMAGE_PATH, prog / "tavorn-image");
    const fs::path privateTemp = tmp / ("tavorn-image-" + std::to_string(getuid()));
    const std::string picture = (prog / "foto.bmp").string();
    writeFile(picture, encodeBmp(gradientBitmap(200, 150)));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.string()));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QString::fromStdString(prog.string()));
    child.start(QString::fromStdString((prog / "tavorn-image").string()), {QString::fromStdString(picture)});
    ASSERT_TRUE(child.waitForStarted());
    TAVORN_WAIT_FOR(!copyFolderIn(privateTemp.string()).empty(), 20000);
    // This copy's work folder, with a capture left in it.
    const fs::path work = copyFolderIn(privateTemp.string());
    const fs::path preview = work / "preview.jpg";
    TAVORN_WAIT_FOR(fs::exists(preview), 20000);
    writeFile((work / "temp.bmp").string(), Bytes{1, 2, 3});

    // From now on "preview.jpg" cannot be replaced: it is a folder that holds a file.
    TAVORN_WAIT_FOR(fs::remove(preview), 5000);
    fs::create_directory(preview);
    writeFile((preview / "x").string(), Bytes{1});

    // A click on the knob regenerates the JPEG; the failure opens the message,
    // which Return closes. Repeated until the child is gone (the window may still be opening).
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint windowAt = desk.center() - QPoint(622 / 2, 424 / 2);
    const QPoint knob = windowAt + QPoint(544 + 4, 336 + 6);
    for (int i = 0; i < 60 && child.state() != QProcess::NotRunning; ++i) {
        input.click(knob);
        child.waitForFinished(300);
        input.key(XK_Return);
        child.waitForFinished(300);
    }
    ASSERT_EQ(child.state(), QProcess::NotRunning);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 1);

    const Bytes log = readFile((prog / "erro.log").string());
    const std::string line(log.begin(), log.end());
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("preview.jpg"), std::string::npos) << line;
    // The closing sequence did not run.
    EXPECT_TRUE(fs::exists(work / "temp.bmp"));
}

// Under a file-size limit (`ulimit -f`) a generation too large for it fails
// like a full disk: the usual message and erro.log, not death by SIGXFSZ, and
// the previous "preview.jpg" stays whole.
TEST(MainWindowProgram, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProgram) {
    FakeXInput input;
    if (!input.ok()) GTEST_SKIP() << "no X display with XTEST";
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path prog = dir.path() / "prog", tmp = dir.path() / "tmp", home = dir.path() / "home";
    for (const fs::path& p : {prog, tmp, home}) fs::create_directories(p);
    fs::copy_file(TAVORN_IMAGE_PATH, prog / "tavorn-image");
    const fs::path privateTemp = tmp / ("tavorn-image-" + std::to_string(getuid()));
    // Noise: about 10 KB as a JPEG at quality 80, four times that at 100.
    const std::string picture = (prog / "ruido.bmp").string();
    writeFile(picture, encodeBmp(randomBitmap(120, 120, 7)));
    constexpr rlim_t kLimit = 20000;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.string()));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / ".config").string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / ".local/share").string()));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QString::fromStdString(prog.string()));
    // As a shell's `ulimit -f` starts it: the limit set, SIGXFSZ at its default.
    child.setChildProcessModifier([] {
        const struct rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
    });
    child.start(QString::fromStdString((prog / "tavorn-image").string()), {QString::fromStdString(picture)});
    ASSERT_TRUE(child.waitForStarted());
    TAVORN_WAIT_FOR(!copyFolderIn(privateTemp.string()).empty(), 20000);
    const fs::path preview = fs::path(copyFolderIn(privateTemp.string())) / "preview.jpg";
    TAVORN_WAIT_FOR(fs::exists(preview) && fs::file_size(preview) > 0, 20000);
    const Bytes before = readFile(preview.string());
    ASSERT_LT(before.size(), size_t(kLimit));

    // The quality bar opens the fine entry; 100 and Return regenerate past the
    // limit, and the failure's message is closed with Return. Repeated until
    // the child is gone (the window may still be opening).
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint windowAt = desk.center() - QPoint(622 / 2, 424 / 2);
    const QPoint qualityBar = windowAt + QPoint(102 + 60, 356 + 9);
    for (int i = 0; i < 40 && child.state() != QProcess::NotRunning; ++i) {
        input.click(qualityBar);
        child.waitForFinished(200);
        for (KeySym k : {XK_1, XK_0, XK_0, XK_Return}) input.key(k);
        child.waitForFinished(300);
        input.key(XK_Return);
        child.waitForFinished(300);
    }
    ASSERT_EQ(child.state(), QProcess::NotRunning);
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(child.exitCode(), 1);
    const Bytes log = readFile((prog / "erro.log").string());
    const std::string line(log.begin(), log.end());
    EXPECT_NE(line.find("preview.jpg"), std::string::npos) << line;
    EXPECT_EQ(readFile(preview.string()), before);
}

} // namespace
} // namespace tavorn::test
