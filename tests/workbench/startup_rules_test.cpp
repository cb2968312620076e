#include "workbench/startup_rules.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tavorn;

TEST(StartupRules, FloppyIsOnlyDriveAOrB) {
    struct Case { const char* path; bool floppy; };
    const Case cases[] = {
        {"A:\\TAVORN.EXE", true}, {"a:\\x.exe", true}, {"B:\\x.exe", true}, {"b", true},
        {"C:\\Arquivos\\x.exe", false}, {"/usr/bin/tavorn-image", false}, {"", false},
        {"Ab:/x", true}, {"/a/x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isFloppyPath(c.path), c.floppy) << c.path;
}

// What the program does with the command line: the joined text, its extension
// and whether a file would be opened.
TEST(StartupRules, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        std::string text, ext;
        bool opens;
    };
    const Case cases[] = {
        {{}, "", "", false},                                      // nothing opened, no message
        {{"1"}, "1", "", false},                                  // work folder switch only
        {{"C:\\Minhas", "Fotos\\a.jpg"}, "C:\\Minhas Fotos\\a.jpg", ".jpg", true},
        {{"/home/u/Minhas", "Fotos/a.jpg"}, "/home/u/Minhas Fotos/a.jpg", ".jpg", true},
        {{"FOTO.JPG"}, "FOTO.JPG", ".JPG", false},                // capitals are not accepted
        {{"x.Png"}, "x.Png", ".Png", false},
        {{"a.jpeg"}, "a.jpeg", ".jpeg", true},
        {{"a.bmp"}, "a.bmp", ".bmp", true},
        {{"a.pcx"}, "a.pcx", ".pcx", true},
        {{"a.gif"}, "a.gif", ".gif", true},
        {{"texto.png"}, "texto.png", ".png", true},               // the probe load decides later
        {{"a.tif"}, "a.tif", ".tif", true},
        {{"a.tiff"}, "a.tiff", ".tiff", true},
        {{"a.tga"}, "a.tga", ".tga", false},
        {{"a.avif"}, "a.avif", ".avif", true},
        {{"a.heic"}, "a.heic", ".heic", true},
        {{"a.heif"}, "a.heif", ".heif", true},
        {{"a.webp"}, "a.webp", ".webp", true},
        {{"a.WEBP"}, "a.WEBP", ".WEBP", false},                    // letter case matters
        {{"/pasta.jpg/arquivo"}, "/pasta.jpg/arquivo", "", false}, // dot before the last separator
        {{"C:\\pasta.jpg\\arquivo"}, "C:\\pasta.jpg\\arquivo", "", false},
        {{"a.gif."}, "a.gif.", ".", false},
        {{"a.tar.gif"}, "a.tar.gif", ".gif", true},
        {{"1", "/p/x.png"}, "1 /p/x.png", ".png", true},          // "1" stays part of the text
    };
    for (const Case& c : cases) {
        std::string text = commandLineText(c.args);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(commandLineExtension(text), c.ext) << text;
        EXPECT_EQ(isAcceptedCommandLineExtension(commandLineExtension(text)), c.opens) << text;
    }
}

TEST(StartupRules, SplitPathWithOneBlankIsRestoredButTwoBlanksAreNot) {
    test::TempDir dir;
    for (const char* folder : {"Minhas Fotos", "Outras  Fotos"}) {
        std::filesystem::create_directory(dir.path() / folder);
        std::ofstream(dir.path() / folder / "a.jpg") << "x";
    }
    // The shell splits an unquoted path at its blanks; joining gives it back
    // only when each run of blanks was a single blank.
    EXPECT_TRUE(std::filesystem::exists(commandLineText({dir.file("Minhas"), "Fotos/a.jpg"})));
    const std::string joined = commandLineText({dir.file("Outras"), "Fotos/a.jpg"});
    EXPECT_EQ(joined, dir.file("Outras") + " Fotos/a.jpg");
    EXPECT_FALSE(std::filesystem::exists(joined));
    EXPECT_TRUE(isAcceptedCommandLineExtension(commandLineExtension(joined)));
}

TEST(StartupRules, Messages) {
    EXPECT_STREQ(kFloppyMessage, "Este programa não pode ser executado\rdo disquete !");
    EXPECT_STREQ(kNoPictureMessage, "Nenhuma imagem contida neste arquivo");
}
