#pragma once
// The window's own artwork, drawn in code so the program ships no image files.

#include <QColor>
#include <QPixmap>

namespace tavorn::art {

enum class Icon { Open, Save, Capture, Mail, Explore, Settings, Export, About, Effects, View, ZoomIn, ZoomOut };
enum class TitleButton { Minimise, Close };

// Palette shared by the drawn parts.
inline const QColor kAccent{0x2f, 0x6f, 0xc9};
inline const QColor kAccentDark{0x1c, 0x3f, 0x78};
inline const QColor kPanelDark{0x24, 0x2c, 0x3a};

QPixmap titleBar(int width, int height);
QPixmap titleButton(TitleButton which, bool highlighted);
// A command glyph of size x size pixels (antialiased vector drawing).
QPixmap icon(Icon which, int size, bool enabled = true);
QPixmap knob();                 // 9 x 13
QPixmap knobTrack(int w, int h); // the knob's groove with a 0..100 scale
QPixmap logo(int w, int h);     // program mark with its name
QPixmap ribbon(int w, int h);   // soft decorative band

} // namespace tavorn::art
