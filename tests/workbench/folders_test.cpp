/*
 * Checks where the program keeps its files: a private folder under TMPDIR, the work folder chosen
 * from the arguments, the config and data folders, and one folder per running copy. The
 * environment is process-wide state, so the tests that depend on it change it through scoped
 * objects that put the old value back on leaving the test, even when an ASSERT returns early. The
 * files themselves go into temporary folders, and results are checked on disk as well as by path.
 * Folder paths are compared with their trailing separator.
 */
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
    // The old value is copied into a string before setenv, because the pointer from getenv may not
    // stay valid once the variable changes.
    explicit ScopedTmpdir(const std::string& dir) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    // had_ tells a variable that was unset from one that was set but empty, so each returns to its
    // own state.
    ~ScopedTmpdir() {
        if (had_) setenv("TMPDIR", old_.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    std::string old_;
    bool had_ = false;
};

// The name carries the effective user id: for user 1000 it ends in "tavorn-image-1000/".
std::string expectedName(const test::TempDir& d) {
    return d.file("tavorn-image-" + std::to_string(geteuid())) + "/";
}

// The ASSERT leaves only this helper, which keeps st from being read after a failed lstat; the
// calling test goes on. The mask drops the file type bits, leaving the permissions to compare with
// 0700.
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
    // The umask belongs to the whole process, so it is put back before the checks run.
    umask(oldMask);
    EXPECT_EQ(folder, expectedName(tmp));
    expectPrivate(folder);
    // The second call meets a folder that already exists and has to accept it, not pick a new
    // name.
    EXPECT_EQ(privateTempFolder(), folder);
}

TEST(Folders, SymlinkPlantedAtOurNameIsNotFollowed) {
    test::TempDir tmp, elsewhere;
    ScopedTmpdir env(tmp.path().string() + "/");
    fs::create_symlink(elsewhere.path(), tmp.file("tavorn-image-" + std::to_string(geteuid())));
    std::string folder = privateTempFolder();
    EXPECT_NE(folder, expectedName(tmp));
    // rfind with position 0 can match only at the start, so this is a prefix test: the replacement
    // folder must still lie under TMPDIR.
    EXPECT_EQ(folder.rfind(tmp.path().string(), 0), 0u);
    expectPrivate(folder);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Folders, FolderOpenToOthersIsNotUsed) {
    test::TempDir tmp;
    ScopedTmpdir env(tmp.path().string());
    std::string name = tmp.file("tavorn-image-" + std::to_string(geteuid()));
    fs::create_directory(name);
    // The mode is set by chmod because the umask would trim the one given at creation.
    chmod(name.c_str(), 0777);
    std::string folder = privateTempFolder();
    EXPECT_NE(folder, name + "/");
    expectPrivate(folder);
}

TEST(Folders, PlainFileAtOurNameIsNotUsed) {
    test::TempDir tmp;
    ScopedTmpdir env(tmp.path().string());
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // call below.
    std::ofstream(tmp.file("tavorn-image-" + std::to_string(geteuid()))) << "x";
    std::string folder = privateTempFolder();
    expectPrivate(folder);
}

// The first argument must equal "1" exactly: "1x" and " 1" do not count, nor does a "1" in second
// place.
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

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    // A null value unsets the variable. Only the name's pointer is kept, so the name must outlive
    // the object, as string literals do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

} // namespace

TEST(UserFolders, BesideTheProgramWhileItsFolderCanBeWritten) {
    ScopedEnv config("XDG_CONFIG_HOME", "/c");
    ScopedEnv data("XDG_DATA_HOME", "/d");
    const UserFolders beside = userFoldersFor("/opt/tavorn/", true);
    EXPECT_EQ(beside.config, "/opt/tavorn/");
    EXPECT_EQ(beside.data, "/opt/tavorn/");
    const UserFolders installed = userFoldersFor("/usr/bin/", false);
    EXPECT_EQ(installed.config, "/c/tavorn-image/");
    EXPECT_EQ(installed.data, "/d/tavorn-image/");
}

TEST(UserFolders, UnsetOrRelativeBaseFoldersFallBackToHome) {
    ScopedEnv home("HOME", "/home/ana");
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", "relativo/dados"); // not absolute: ignored
    const UserFolders f = userFoldersFor("/usr/bin/", false);
    EXPECT_EQ(f.config, "/home/ana/.config/tavorn-image/");
    EXPECT_EQ(f.data, "/home/ana/.local/share/tavorn-image/");
}

TEST(UserFolders, WritabilityIsTriedForReal) {
    test::TempDir tmp;
    EXPECT_TRUE(isWritableFolder(tmp.path().string()));
    EXPECT_TRUE(fs::is_empty(tmp.path())); // the probe leaves nothing
    EXPECT_FALSE(isWritableFolder(tmp.file("nao-existe")));
    EXPECT_FALSE(isWritableFolder("/proc/")); // not writable even for root
    ASSERT_TRUE(makeFolders(tmp.file("a/b/c/")));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "a/b/c"));
}

TEST(CopyFolder, EachCopyHasItsOwnFolderAndKeepsItWhileRunning) {
    test::TempDir tmp;
    const std::string priv = tmp.path().string() + "/";
    CopyFolder first = CopyFolder::claim(priv);
    CopyFolder second = CopyFolder::claim(priv);
    ASSERT_NE(first.path(), second.path());
    EXPECT_TRUE(fs::is_directory(first.path()));
    EXPECT_TRUE(fs::is_directory(second.path()));
    EXPECT_EQ(first.path().rfind(priv, 0), 0u);

    // The second copy's claim left the running first one alone; closing one
    // removes its own folder only.
    std::ofstream(first.path() + "preview.jpg") << "x";
    second.remove();
    // path() still answers after remove(). Its last character, the separator, is cut off so that
    // the plain name is looked up.
    EXPECT_FALSE(fs::exists(second.path().substr(0, second.path().size() - 1)));
    EXPECT_TRUE(fs::exists(first.path() + "preview.jpg"));
}

TEST(CopyFolder, FoldersOfCopiesThatNoLongerRunGoAtTheNextStart) {
    test::TempDir tmp;
    const std::string priv = tmp.path().string() + "/";
    std::string ended;
    {
        // Leaving the block destroys the object without remove(), which leaves the folder and its
        // file on disk, as the check after the block confirms. The next claim must clear them
        // away.
        CopyFolder crashed = CopyFolder::claim(priv); // ends without its closing sequence
        ended = crashed.path();
        std::ofstream(ended + "preview.jpg") << "x";
    }
    ASSERT_TRUE(fs::exists(ended + "preview.jpg"));
    CopyFolder next = CopyFolder::claim(priv);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::is_directory(next.path()));
    // Other names in the private folder are not ours to remove.
    fs::create_directories(tmp.path() / "outra-coisa");
    // This claim runs while next is still alive, so it must spare that folder as well as the
    // unrelated one.
    CopyFolder third = CopyFolder::claim(priv);
    EXPECT_TRUE(fs::exists(tmp.path() / "outra-coisa"));
    EXPECT_TRUE(fs::is_directory(next.path()));
}
