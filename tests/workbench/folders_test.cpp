#include "workbench/folders.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavorn;
namespace fs = std::filesystem;

namespace {

// Points TMPDIR at a test folder for the lifetime of the object.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const std::string& dir) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    std::string old_;
    bool had_ = false;
};

std::string expectedName(const test::TempDir& d) {
    return d.file("tavorn-image-" + std::to_string(geteuid())) + "/";
}

void expectPrivate(const std::string& folder) {
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace

TEST(Folders, ProgramFolderEndsWithSeparator) {
    EXPECT_EQ(programFolderOf("/opt/tavorn/bin/tavorn-image"), "/opt/tavorn/bin/");
    EXPECT_EQ(programFolderOf("/tavorn-image"), "/");
    EXPECT_EQ(programFolderOf("/com espaço/x"), "/com espaço/");
}

TEST(Folders, PrivateTempFolderIsCreatedPrivateAndReused) {
    test::TempDir tmp;
    ScopedTmpdir env(tmp.path().string()); // no trailing separator
    mode_t oldMask = umask(0); // a permissive umask must not widen the mode
    std::string folder = privateTempFolder();
    umask(oldMask);
    EXPECT_EQ(folder, expectedName(tmp));
    expectPrivate(folder);
    EXPECT_EQ(privateTempFolder(), folder);
}

TEST(Folders, SymlinkPlantedAtOurNameIsNotFollowed) {
    test::TempDir tmp, elsewhere;
    ScopedTmpdir env(tmp.path().string() + "/");
    fs::create_symlink(elsewhere.path(), tmp.file("tavorn-image-" + std::to_string(geteuid())));
    std::string folder = privateTempFolder();
    EXPECT_NE(folder, expectedName(tmp));
    EXPECT_EQ(folder.rfind(tmp.path().string(), 0), 0u);
    expectPrivate(folder);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Folders, FolderOpenToOthersIsNotUsed) {
    test::TempDir tmp;
    ScopedTmpdir env(tmp.path().string());
    std::string name = tmp.file("tavorn-image-" + std::to_string(geteuid()));
    fs::create_directory(name);
    chmod(name.c_str(), 0777);
    std::string folder = privateTempFolder();
    EXPECT_NE(folder, name + "/");
    expectPrivate(folder);
}

TEST(Folders, PlainFileAtOurNameIsNotUsed) {
    test::TempDir tmp;
    ScopedTmpdir env(tmp.path().string());
    std::ofstream(tmp.file("tavorn-image-" + std::to_string(geteuid()))) << "x";
    std::string folder = privateTempFolder();
    expectPrivate(folder);
}

TEST(Folders, WorkFolderIsProgramFolderOnlyForFirstArgumentOne) {
    test::TempDir tmp;
    ScopedTmpdir env(tmp.path().string());
    const std::string program = "/opt/tavorn/";
    EXPECT_EQ(workFolderFor({"1"}, program), program);
    EXPECT_EQ(workFolderFor({"1", "/x/a.jpg"}, program), program);
    EXPECT_EQ(workFolderFor({}, program), expectedName(tmp));
    EXPECT_EQ(workFolderFor({"1x"}, program), expectedName(tmp));
    EXPECT_EQ(workFolderFor({"2", "1"}, program), expectedName(tmp));
    EXPECT_EQ(workFolderFor({" 1"}, program), expectedName(tmp));
}
