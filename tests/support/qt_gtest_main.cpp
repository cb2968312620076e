// Window tests need one QApplication alive for the whole run. They also get
// private config, data and cache folders, so nothing a test does reaches the
// user's own settings, registry file or applications folder.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavorn-qt-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const bool isolated = mkdtemp(buf.data()) != nullptr;
    const std::filesystem::path home = buf.data();
    if (isolated) {
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            std::filesystem::path p = home / var;
            std::filesystem::create_directories(p);
            std::filesystem::permissions(p, std::filesystem::perms::owner_all);
            setenv(var, p.c_str(), 1);
        }
    }
    int status;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (isolated) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return status;
}
