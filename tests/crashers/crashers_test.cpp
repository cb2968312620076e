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
        try {
            Picture::load(entry.path().string());
            ADD_FAILURE() << "accepted";
        } catch (const PictureError& e) {
            // One line of our own naming the file: no library text, no internal codes.
            const std::string text = e.what();
            EXPECT_NE(text.find(entry.path().string()), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
            for (const char* foreign : {"código", "std::", "CRC", "IHDR", "Not a", "Bogus", "Premature", "Unsupported",
                                        "Invalid", "error", "libpng", "JPEG datastream"})
                EXPECT_EQ(text.find(foreign), std::string::npos) << text;
        }
    }
    EXPECT_GT(seen, 0);
}
