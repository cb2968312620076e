// Writing files: a write that fails halfway leaves the old file, permissions
// and links are kept, and writing never touches the process's umask.
#include "picture/file_write.h"
#include "picture/picture.h"
#include "support/test_support.h"
#include "workbench/jpeg_generation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {
std::atomic<int> umaskCalls{0}, fsyncCalls{0};
} // namespace

// Every umask call of this program lands here, counted, then goes to the kernel.
extern "C" mode_t umask(mode_t mask) noexcept {
    ++umaskCalls;
    return mode_t(syscall(SYS_umask, mask));
}

// And every fsync.
extern "C" int fsync(int fd) {
    ++fsyncCalls;
    return int(syscall(SYS_fsync, fd));
}

namespace tavorn {
namespace {

using test::TempDir;

Bytes bytesOf(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

size_t entriesIn(const TempDir& dir) {
    return size_t(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
}

mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// First in this program, before anything could have read the mask: a write
// (the workbench's preview.jpg and a saved file) on several threads at once
// must not set the mask, even for a moment, since other threads create files.
TEST(FileWrite, WritingNeverChangesTheUmask) {
    TempDir dir;
    const mode_t before = mode_t(syscall(SYS_umask, 027));
    umaskCalls = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            writeFile(dir.file("f" + std::to_string(t)), bytesOf(1000, uint8_t(t)));
            generateJpegFile(test::gradientBitmap(16, 8), {}, dir.file("preview" + std::to_string(t) + ".jpg"));
        });
    for (auto& w : writers) w.join();
    syscall(SYS_umask, before);
    EXPECT_EQ(umaskCalls.load(), 0);
    EXPECT_EQ(modeOf(dir.file("f0")), mode_t(0666 & ~027)); // the mask read without setting it
}

// Runs write in a child, as a full disk would: no file may grow past 8 KiB.
// The write must fail with PictureError, leaving path as it was and nothing
// beside it in its folder.
void expectCutShortWriteLeavesTheOldFile(const TempDir& dir, const std::string& path, const std::function<void()>& write) {
    const Bytes old = readFile(path);
    const pid_t pid = fork();
    if (pid == 0) {
        test::limitFileSize(8192);
        try {
            write();
        } catch (const PictureError&) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(entriesIn(dir), 1u) << "a temporary file was left behind";
}

TEST(FileWrite, AWriteCutShortLeavesTheOldFile) {
    for (const Durability durability : {Durability::Synced, Durability::Renamed}) {
        SCOPED_TRACE(durability == Durability::Synced ? "synced" : "renamed");
        TempDir dir;
        const std::string path = dir.file("picture.bmp");
        writeFile(path, bytesOf(3000, 1), durability);
        expectCutShortWriteLeavesTheOldFile(dir, path, [&] { writeFile(path, bytesOf(100000, 2), durability); });
    }
}

// A saved file and the file at rest reach the disk before they replace the old
// one; the knob drag's files, rewritten with every move, are only renamed
// into place, with the same bytes.
TEST(FileWrite, OnlyTheDragsFilesSkipTheDisk) {
    TempDir dir;
    const Bitmap picture = test::gradientBitmap(64, 48);
    const JpegOptions opt{70, true, false};
    fsyncCalls = 0;
    writeFile(dir.file("saved.bmp"), bytesOf(100, 1));
    EXPECT_EQ(fsyncCalls.load(), 2) << "the file and its folder";
    fsyncCalls = 0;
    const GeneratedJpeg rest = generateJpegFile(picture, opt, dir.file("rest.jpg"));
    EXPECT_EQ(fsyncCalls.load(), 2);
    fsyncCalls = 0;
    const GeneratedPreview moving = generatePreviewFile(picture, opt, dir.file("moving.jpg"), 8, 6);
    EXPECT_EQ(fsyncCalls.load(), 0);
    EXPECT_EQ(readFile(dir.file("moving.jpg")), readFile(dir.file("rest.jpg")));
    EXPECT_EQ(moving.fileSize, int64_t(readFile(dir.file("moving.jpg")).size()));
    EXPECT_EQ(entriesIn(dir), 3u);
}

// A drag's file goes to the disk as it is made: cut short by a full disk,
// the generation fails and the last file stays whole, with nothing left beside it.
TEST(FileWrite, ADragsFileCutShortLeavesTheLastOne) {
    TempDir dir;
    const std::string path = dir.file("preview.jpg");
    const Bitmap noisy = test::randomBitmap(400, 300, 3);
    for (const bool progressive : {true, false}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const JpegOptions opt{100, progressive, false};
        const GeneratedPreview last = generatePreviewFile(test::gradientBitmap(40, 30), opt, path, 8, 6);
        ASSERT_EQ(int64_t(readFile(path).size()), last.fileSize);
        // The new file is some 300 KB.
        expectCutShortWriteLeavesTheOldFile(dir, path, [&] { generatePreviewFile(noisy, opt, path, 8, 6); });
    }
}

TEST(FileWrite, ReplacingKeepsPermissionsAndLinks) {
    TempDir dir;
    const std::string path = dir.file("a.png");
    writeFile(path, bytesOf(10, 1));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    writeFile(path, bytesOf(20, 2));
    EXPECT_EQ(modeOf(path), mode_t(0640));
    EXPECT_EQ(readFile(path), bytesOf(20, 2));

    // A link is written through: the link stays, its target changes.
    std::filesystem::create_symlink(path, dir.file("link.png"));
    writeFile(dir.file("link.png"), bytesOf(30, 3));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.png")));
    EXPECT_EQ(readFile(path), bytesOf(30, 3));
    EXPECT_EQ(entriesIn(dir), 2u);
}

TEST(FileWrite, FailuresNameThePathAndLeaveNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.gif");
    for (const std::string& path : {dir.file("folder.gif"), dir.file("missing/x.gif")}) {
        try {
            writeFile(path, bytesOf(10, 1));
            ADD_FAILURE() << "no failure for " << path;
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(entriesIn(dir), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.gif"));
}

} // namespace
} // namespace tavorn
