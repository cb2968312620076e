#pragma once
// The user's preferences as the rest of the program reads them. The settings
// window is the only writer; until it is shown, the first-start values hold.

#include <cstdint>
#include <string>

namespace tavorn {

struct SettingsValues {
    bool oani = true;        // animations
    bool autoviz = true;     // regenerate the JPEG on every knob move
    bool progress = true;    // progressive JPEG
    bool ajust = true;       // keep the main window on the screen
    std::string editor;      // external editor, at most 255 characters
    bool error = true;       // report, log and end on an unexpected failure
    bool ocapt = true;       // wait before freezing the screen
    std::string ocapttime = "1000"; // that wait in ms, at most 4 digits
    bool min = true;         // hide the main window during a capture
    bool invert = true;      // crosshair drawn by exclusive or
    uint32_t captureColor = 0x000000FF; // 0x00BBGGRR, red
    bool sendto = true;      // "Send To" entry exists

    bool operator==(const SettingsValues&) const = default;
};

// Whoever holds the current settings (the settings window, or fixed values in tests).
class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    virtual SettingsValues settings() const = 0;
};

class FixedSettings : public SettingsSource {
public:
    SettingsValues values;
    SettingsValues settings() const override { return values; }
};

} // namespace tavorn
