// Names that look like pictures but are not regular files: refused or skipped
// at once, never waited on.
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavorn;
using namespace tavorn::test;

TEST(OddFiles, FifoAndFolderAreRefusedWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("x.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("pasta.png"));
    for (const std::string& path : {dir.file("x.bmp"), dir.file("pasta.png")}) {
        SCOPED_TRACE(path);
        // In a child with a watchdog: a reader that waits for a writer would hang the test.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(30);
            try {
                Picture::load(path);
                _exit(3);
            } catch (const PictureError& e) {
                _exit(std::string(e.what()).find(path) != std::string::npos ? 0 : 4);
            } catch (...) {
                _exit(5);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "stopped by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(OddFiles, ListingKeepsOnlyRegularPictureFiles) {
    TempDir dir;
    writeFile(dir.file("b.bmp"), Bytes{'B', 'M'});
    writeFile(dir.file("A.JPG"), Bytes{1});
    writeFile(dir.file("notas.txt"), Bytes{1});
    ASSERT_EQ(::mkfifo(dir.file("fila.gif").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("pasta.png"));
    std::filesystem::create_symlink(dir.file("b.bmp"), dir.file("atalho.pcx"));
    std::filesystem::create_symlink(dir.file("fila.gif"), dir.file("atalho-fila.png"));
    EXPECT_EQ(listPictureFiles(dir.path().string()), (std::vector<std::string>{"A.JPG", "atalho.pcx", "b.bmp"}));
    EXPECT_TRUE(listPictureFiles(dir.file("nao-existe")).empty());
    // A folder full of devices is listed by their types alone.
    EXPECT_NO_THROW(listPictureFiles("/dev"));
}
