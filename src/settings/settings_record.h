#pragma once
// "config.cfg": one fixed 276-byte record in the program folder, no header.
// The layout is kept byte for byte so files move between versions unchanged.
//
//   0  oani        1  ocapt      2  ocapttime (length byte + 4 chars)
//   7  autoviz     8  sendto     9  ajust     10 padding (2 zero bytes)
//  12  capture colour, int32 little-endian, 0x00BBGGRR
//  16  min        17  invert    18  progress
//  19  editor (length byte + 255 chars)      275 error
//
// A boolean byte reads as checked when it is not zero. Text is stored in the
// system's single-byte-per-unit encoding; here that is UTF-8, and a cut never
// splits a character. Bytes that are not valid UTF-8 (a file written on
// Windows) are read as Windows-1252.

#include "settings/settings_values.h"

#include <array>
#include <cstdint>
#include <string>

namespace tavorn {

inline constexpr std::size_t kSettingsRecordSize = 276;
inline constexpr std::size_t kDelayCapacity = 4;
inline constexpr std::size_t kEditorCapacity = 255;
inline constexpr const char* kSettingsFileName = "config.cfg";

struct SettingsRecord {
    bool oani = false;
    bool ocapt = false;
    std::string ocapttime;   // at most kDelayCapacity bytes once encoded
    bool autoviz = false;
    bool sendto = false;
    bool ajust = false;
    int32_t captureColor = 0;
    bool min = false;
    bool invert = false;
    bool progress = false;
    std::string editor;      // at most kEditorCapacity bytes once encoded
    bool error = false;

    static SettingsRecord fromValues(const SettingsValues& v);
    // The stored texts are already cut; the values take them as they are.
    SettingsValues toValues() const;

    bool operator==(const SettingsRecord&) const = default;
};

using SettingsBytes = std::array<uint8_t, kSettingsRecordSize>;

// Texts are cut to their capacity (on a character boundary); unused bytes are zero.
SettingsBytes encodeSettings(const SettingsRecord& r);
// Reads the first record; a length byte above the capacity is read as the capacity.
SettingsRecord decodeSettings(const SettingsBytes& bytes);

// The first `capacity` bytes of a UTF-8 text, without a split character.
std::string cutUtf8(const std::string& text, std::size_t capacity);

enum class SettingsLoadStatus {
    Loaded,     // one whole record read
    Missing,    // no such file
    Unreadable, // exists but cannot be opened or read, or is shorter than a record
};

struct SettingsLoadResult {
    SettingsLoadStatus status = SettingsLoadStatus::Missing;
    SettingsRecord record;   // valid only when Loaded
};

// Reads the first record of the file at `path`; a longer file is accepted.
SettingsLoadResult loadSettingsRecord(const std::string& path);
// Creates or replaces the file with one record. False when it cannot be written;
// a failed write leaves an existing file as it was.
bool saveSettingsRecord(const std::string& path, const SettingsRecord& r);

} // namespace tavorn
