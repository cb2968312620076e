#pragma once
// The keyboard's Scroll Lock light, used as the size warning's signal.
// Works on X11 through the XKB indicator; does nothing elsewhere.

namespace tavorn {

class KeyboardLight {
public:
    // Current state of the Scroll Lock light; false without X11.
    static bool scrollLockOn();
    // Brings the light to `on`; changes it only when it differs.
    static void setScrollLock(bool on);
};

} // namespace tavorn
