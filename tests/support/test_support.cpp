#include "support/test_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavorn::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavorn-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Bitmap randomBitmap(int width, int height, uint32_t seed) {
    Bitmap b(width, height, 24);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* r = b.row(y);
        for (int x = 0; x < width * 3; ++x) r[x] = uint8_t(rng());
    }
    return b;
}

Bitmap gradientBitmap(int width, int height) {
    Bitmap b(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t r = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
            uint8_t g = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
            uint8_t bl = (x / 8 + y / 8) % 2 ? 200 : 40;
            b.setPixel(x, y, {r, g, bl});
        }
    return b;
}

static std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
}

int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    // Files rather than pipes, so a chatty child never blocks.
    char outName[] = "/tmp/tavorn-run-out-XXXXXX";
    char errName[] = "/tmp/tavorn-run-err-XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    std::string o = drain(outFd), e = drain(errFd);
    close(outFd);
    close(errFd);
    unlink(outName);
    unlink(errName);
    if (out) *out = o;
    if (err) *err = e;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

} // namespace tavorn::test
