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
    // Turns `autoviz` on or off until the user changes it: the capture checks
    // it for its own run and puts it back after. Not written to "config.cfg".
    virtual void setAutoviz(bool on) = 0;
};

class FixedSettings : public SettingsSource {
public:
    SettingsValues values;
    SettingsValues settings() const override { return values; }
    void setAutoviz(bool on) override { values.autoviz = on; }
};

// The capture delay in ms. The edit only takes digits by typing, but a paste
// or an empty field can leave anything there: such a text means 1000 ms.
inline int captureDelayMs(const SettingsValues& v) {
    const std::string& t = v.ocapttime;
    if (t.empty() || t.size() > 9) return 1000;
    int ms = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 1000;
        ms = ms * 10 + (c - '0');
    }
    return ms;
}

} // namespace tavorn
