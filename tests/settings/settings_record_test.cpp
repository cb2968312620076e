// The 276-byte "config.cfg" record: layout, cuts, tolerant reading, short files.
#include "settings/settings_record.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavorn;

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the path held; the stream closes on return, so the bytes are written out before a
// load that follows.
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The first-start record as the file holds it, written out by hand.
SettingsBytes firstStartBytes() {
    // Zeroed first, since the comparisons take in the whole record: bytes not set below, such as
    // the padding at 10 and 11, are expected to be 0.
    SettingsBytes b{};
    b[0] = 1;                                      // oani
    b[1] = 1;                                      // ocapt
    // A text is a length byte followed by its characters: length at 2, room for four at 3 to 6, so
    // the next field starts at 7.
    b[2] = 4; b[3] = '1'; b[4] = '0'; b[5] = '0'; b[6] = '0'; // ocapttime
    b[7] = 1; b[8] = 1; b[9] = 1;                  // autoviz, sendto, ajust
    b[12] = 0xFF;                                  // red, 0x000000FF little-endian
    b[16] = 1; b[17] = 1; b[18] = 1;               // min, invert, progress
    // The length is here and the text has bytes 20 to 274, so the next field is at 19 + 1 + 255 =
    // 275.
    b[19] = 0;                                     // editor empty
    b[275] = 1;                                    // error
    return b;
}

} // namespace

TEST(SettingsRecord, FirstStartValuesEncodeByteForByte) {
    const SettingsBytes b = encodeSettings(SettingsRecord::fromValues(SettingsValues{}));
    EXPECT_EQ(b, firstStartBytes());
}

// One flag is cleared at a time, so two flags swapped in the layout fail here, although the
// first-start record, where both are 1, would still match.
TEST(SettingsRecord, EachFieldAtItsOffset) {
    struct Case {
        const char* name;
        void (*set)(SettingsValues&);
        std::size_t offset;
    };
    const Case cases[] = {
        {"oani", [](SettingsValues& v) { v.oani = false; }, 0},
        {"ocapt", [](SettingsValues& v) { v.ocapt = false; }, 1},
        {"autoviz", [](SettingsValues& v) { v.autoviz = false; }, 7},
        {"sendto", [](SettingsValues& v) { v.sendto = false; }, 8},
        {"ajust", [](SettingsValues& v) { v.ajust = false; }, 9},
        {"min", [](SettingsValues& v) { v.min = false; }, 16},
        {"invert", [](SettingsValues& v) { v.invert = false; }, 17},
        {"progress", [](SettingsValues& v) { v.progress = false; }, 18},
        {"error", [](SettingsValues& v) { v.error = false; }, 275},
    };
    for (const Case& c : cases) {
        SettingsValues v;
        c.set(v);
        SettingsBytes expected = firstStartBytes();
        expected[c.offset] = 0;
        // Encoding and decoding are each checked against the same hand-made bytes, so a matching
        // mistake in both cannot cancel out as it could in a round trip.
        EXPECT_EQ(encodeSettings(SettingsRecord::fromValues(v)), expected) << c.name;
        EXPECT_EQ(decodeSettings(expected).toValues(), v) << c.name;
    }
}

TEST(SettingsRecord, ColourIsLittleEndianAndPaddingStaysZero) {
    SettingsValues v;
    // 12615680 is 0x00C08000: blue 0xC0 (192), green 0x80 (128), red 0x00, so red comes first in
    // the file and the unused top byte last.
    v.captureColor = 12615680; // RGB (0, 128, 192)
    const SettingsBytes b = encodeSettings(SettingsRecord::fromValues(v));
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[12], 0x00);
    EXPECT_EQ(b[13], 0x80);
    EXPECT_EQ(b[14], 0xC0);
    EXPECT_EQ(b[15], 0x00);
    EXPECT_EQ(decodeSettings(b).toValues().captureColor, 12615680u);
}

TEST(SettingsRecord, TextsAreCutToTheirCapacity) {
    SettingsValues v;
    v.ocapttime = "123456";
    v.editor = "/" + std::string(299, 'e');
    const SettingsBytes b = encodeSettings(SettingsRecord::fromValues(v));
    EXPECT_EQ(b[2], 4);
    EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 7), "1234");
    EXPECT_EQ(b[19], 255);
    const SettingsValues back = decodeSettings(b).toValues();
    EXPECT_EQ(back.ocapttime, "1234");
    EXPECT_EQ(back.editor, v.editor.substr(0, 255));
    EXPECT_EQ(back.error, true) << "the editor must not spill into the last byte";
}

TEST(SettingsRecord, CutNeverSplitsACharacter) {
    // 254 ASCII bytes then "é" (2 bytes): the 255-byte cut must drop the whole "é".
    const std::string path = std::string(254, 'a') + "\xC3\xA9" + "z";
    // The two bytes of "é" sit at indexes 254 and 255, so a plain cut at 255 would keep \xC3
    // without its \xA9. One more byte of room fits both and drops only the "z".
    EXPECT_EQ(cutUtf8(path, 255), std::string(254, 'a'));
    EXPECT_EQ(cutUtf8(path, 256), std::string(254, 'a') + "\xC3\xA9");
    EXPECT_EQ(cutUtf8("abc", 4), "abc");
}

TEST(SettingsRecord, ReadingIsTolerant) {
    SettingsBytes b = firstStartBytes();
    b[0] = 7;       // any non-zero byte is checked
    b[8] = 0x80;
    b[2] = 200;     // length above the capacity reads as the capacity
    b[19] = 3;      // bytes past the length do not count
    b[20] = 'v'; b[21] = 'i'; b[22] = 'm'; b[23] = 'X'; b[24] = 'Y';
    const SettingsValues v = decodeSettings(b).toValues();
    EXPECT_TRUE(v.oani);
    EXPECT_TRUE(v.sendto);
    EXPECT_EQ(v.ocapttime, "1000");
    EXPECT_EQ(v.editor, "vim");
}

// The record has no field telling the encoding, so the bytes must: \xE7 would open a three-byte
// UTF-8 sequence, which \xE3 cannot continue, and the text is taken as Windows-1252 instead.
TEST(SettingsRecord, WindowsCodePageTextIsReadAsSuch) {
    SettingsBytes b = firstStartBytes();
    const std::string ansi = "C:\\Edi\xE7\xE3o\\x\x80.exe"; // "Edição", euro sign
    b[19] = static_cast<uint8_t>(ansi.size());
    std::copy(ansi.begin(), ansi.end(), b.begin() + 20);
    EXPECT_EQ(decodeSettings(b).toValues().editor, "C:\\Edi\xC3\xA7\xC3\xA3o\\x\xE2\x82\xAC.exe");
}

TEST(SettingsRecord, SaveThenLoadRoundTrips) {
    test::TempDir dir;
    SettingsValues v;
    v.oani = false;
    v.ocapttime = "250";
    v.editor = "/usr/bin/gimp com espaço";
    v.captureColor = 0x00123456;
    v.error = false;
    ASSERT_TRUE(saveSettingsRecord(dir.file("config.cfg"), SettingsRecord::fromValues(v)));
    EXPECT_EQ(readAll(dir.file("config.cfg")).size(), kSettingsRecordSize);
    const SettingsLoadResult r = loadSettingsRecord(dir.file("config.cfg"));
    ASSERT_EQ(r.status, SettingsLoadStatus::Loaded);
    EXPECT_EQ(r.record.toValues(), v);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(SettingsRecord, ShortMissingAndUnreadableFiles) {
    test::TempDir dir;
    EXPECT_EQ(loadSettingsRecord(dir.file("config.cfg")).status, SettingsLoadStatus::Missing);

    const SettingsBytes first = firstStartBytes();
    std::vector<uint8_t> bytes(first.begin(), first.end());
    bytes.pop_back();
    writeAll(dir.file("short.cfg"), bytes); // 275 bytes
    EXPECT_EQ(loadSettingsRecord(dir.file("short.cfg")).status, SettingsLoadStatus::Unreadable);
    writeAll(dir.file("empty.cfg"), {});
    EXPECT_EQ(loadSettingsRecord(dir.file("empty.cfg")).status, SettingsLoadStatus::Unreadable);

    std::filesystem::create_directory(dir.path() / "dir.cfg");
    EXPECT_EQ(loadSettingsRecord(dir.file("dir.cfg")).status, SettingsLoadStatus::Unreadable);

    // A longer file: its first record counts.
    bytes.push_back(0);
    // The byte just added is at offset 275, the error flag, now 0 where the first-start record has
    // 1. The 324 bytes of filler after it are non-zero, so a reader that took the flag from the
    // end of the file would get true.
    bytes.resize(600, 0xAA);
    writeAll(dir.file("long.cfg"), bytes);
    const SettingsLoadResult r = loadSettingsRecord(dir.file("long.cfg"));
    ASSERT_EQ(r.status, SettingsLoadStatus::Loaded);
    EXPECT_FALSE(r.record.error);
}

TEST(SettingsRecord, AFifoIsNotOpenedAndReadsAsUnreadable) {
    test::TempDir dir;
    const std::string fifo = dir.file("config.cfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A safety net only: opening the FIFO for reading would wait for a writer for ever.
    ::alarm(120);
    // The alarm is set around this call alone; should it block, the default action of SIGALRM ends
    // the process after 120 seconds.
    const SettingsLoadResult r = loadSettingsRecord(fifo);
    ::alarm(0);
    EXPECT_EQ(r.status, SettingsLoadStatus::Unreadable);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // left as it was
}

// Two ways for a save to fail: the parent folder is absent, or a folder already has the file's
// name and must still be there afterwards.
TEST(SettingsRecord, FailedSaveKeepsTheOldFile) {
    test::TempDir dir;
    EXPECT_FALSE(saveSettingsRecord(dir.file("no-such-folder/config.cfg"), SettingsRecord{}));
    std::filesystem::create_directory(dir.path() / "config.cfg"); // a folder in the way
    EXPECT_FALSE(saveSettingsRecord(dir.file("config.cfg"), SettingsRecord{}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "config.cfg"));
}

// Text made up wholly of digits is read as decimal milliseconds, leading zeros included ("0042" is
// 42, not octal). Empty text, or text with a letter, a space or a sign, gives 1000. "0" is a valid
// delay and must not fall back.
TEST(SettingsRecord, CaptureDelay) {
    const std::pair<const char*, int> cases[] = {
        {"1000", 1000}, {"0", 0}, {"250", 250}, {"9999", 9999}, {"0042", 42},
        {"", 1000}, {"abc", 1000}, {"12a", 1000}, {" 12", 1000}, {"-5", 1000},
    };
    for (const auto& [text, ms] : cases) {
        SettingsValues v;
        v.ocapttime = text;
        EXPECT_EQ(captureDelayMs(v), ms) << '"' << text << '"';
    }
}
