// Every file in this folder is malformed: each must be refused with a
// PictureError, never a crash, a hang or a read outside the input. The
// sanitizer build runs this too.
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavorn;

TEST(Crashers, EveryMalformedFileIsRefused) {
    namespace fs = std::filesystem;
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(TAVORN_CRASHERS_DIR)) {
        const std::string ext = lowerExtension(entry.path().string());
        if (ext == "cpp" || ext == "cmake" || ext == "md") continue;
        ++seen;
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_THROW(Picture::load(entry.path().string()), PictureError);
    }
    EXPECT_GT(seen, 0);
}
