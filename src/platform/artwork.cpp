/*
 * Paints each picture on request into a fresh transparent pixmap and returns it by value, with
 * nothing cached between calls. The public functions share one start: blank() makes the surface
 * and prepare() turns on smoothing before any shape is drawn. icon() also scales the painter, so
 * its glyph helpers work in fixed 32-unit coordinates at whatever size was asked for. Shapes are
 * painted back to front, and the helpers leave their last pen and brush set, so each step depends
 * on the state before it. Since these are QPixmaps, a running QGuiApplication is needed.
 */
#include "platform/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace tavorn::art {

namespace {

QPixmap blank(int w, int h) {
    QPixmap pm(w, h);
    // A new pixmap's contents are undefined, so without this fill the areas no shape covers would
    // show garbage.
    pm.fill(Qt::transparent);
    return pm;
}

void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The stops are in the painter's coordinates, not relative to the shape, so callers pass the
// shape's own top and bottom. Beyond them the end colours simply continue.
QLinearGradient vertical(qreal top, qreal bottom, QColor a, QColor b) {
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

// A closed outline through the given corners.
QPainterPath outline(const QPolygonF& corners) {
    QPainterPath path;
    path.addPolygon(corners);
    // Without closing, the pen would leave the edge from the last corner back to the first
    // undrawn, though the fill would look the same.
    path.closeSubpath();
    return path;
}

// Every glyph is drawn on a 32 x 32 grid and scaled.
void drawFolder(QPainter& p) {
    const QPainterPath back = outline({{3, 9}, {12, 9}, {14.5, 6}, {28, 6}, {28, 26}, {3, 26}});
    p.setPen(QPen(QColor(0x9a, 0x6a, 0x12), 1));
    p.setBrush(vertical(6, 26, QColor(0xf3, 0xc6, 0x5a), QColor(0xd8, 0x9b, 0x26)));
    p.drawPath(back);
    // Painted second so that it hides the lower part of the back; the outline pen set above is
    // still in use.
    const QPainterPath front = outline({{2, 13}, {30, 13}, {27.5, 27}, {4.5, 27}});
    p.setBrush(vertical(13, 27, QColor(0xff, 0xe0, 0x8a), QColor(0xf0, 0xb4, 0x3c)));
    p.drawPath(front);
}

void drawDisk(QPainter& p) {
    const QPainterPath body = outline({{4, 4}, {24, 4}, {28, 8}, {28, 28}, {4, 28}});
    p.setPen(QPen(QColor(0x14, 0x2a, 0x55), 1));
    p.setBrush(vertical(4, 28, QColor(0x4d, 0x84, 0xd8), QColor(0x1f, 0x4a, 0x96)));
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0xee, 0xf6));
    p.drawRoundedRect(QRectF(9, 4.5, 13, 8), 1, 1);
    p.setBrush(QColor(0x1f, 0x4a, 0x96));
    p.drawRect(QRectF(17.5, 6, 3, 5));
    p.setBrush(vertical(17, 28, QColor(0xff, 0xff, 0xff), QColor(0xd5, 0xdd, 0xea)));
    p.drawRoundedRect(QRectF(8, 17, 16, 10.5), 1.5, 1.5);
    p.setPen(QPen(QColor(0x9a, 0xa8, 0xbd), 1));
    p.drawLine(QPointF(10.5, 20.5), QPointF(21.5, 20.5));
    p.drawLine(QPointF(10.5, 23.5), QPointF(21.5, 23.5));
}

void drawCapture(QPainter& p) {
    // A screen with a dashed selection and a camera lens.
    p.setPen(QPen(QColor(0x33, 0x3b, 0x48), 1.2));
    p.setBrush(vertical(4, 22, QColor(0x8f, 0xd3, 0xff), QColor(0x2d, 0x7f, 0xd0)));
    p.drawRoundedRect(QRectF(2.5, 4.5, 27, 18), 2, 2);
    p.setBrush(QColor(0x55, 0x5f, 0x6d));
    p.drawRect(QRectF(12, 23, 8, 3));
    p.drawRoundedRect(QRectF(8, 26, 16, 2.5), 1, 1);
    QPen dash(Qt::white, 1.4, Qt::DashLine);
    p.setPen(dash);
    // The brush still holds the stand's grey here; left set, it would fill the selection and hide
    // the screen behind it.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6, 8, 13, 10));
    QRadialGradient lens(QPointF(22, 15), 6);
    lens.setColorAt(0, QColor(0xff, 0xff, 0xff));
    lens.setColorAt(0.35, QColor(0x5a, 0x6c, 0x84));
    lens.setColorAt(1, QColor(0x1a, 0x20, 0x2a));
    p.setPen(QPen(QColor(0x1a, 0x20, 0x2a), 1));
    p.setBrush(lens);
    p.drawEllipse(QPointF(22, 15), 5.5, 5.5);
}

void drawMail(QPainter& p) {
    p.setPen(QPen(QColor(0x6b, 0x55, 0x2a), 1.2));
    p.setBrush(vertical(7, 26, QColor(0xff, 0xfb, 0xee), QColor(0xf0, 0xe2, 0xbe)));
    p.drawRoundedRect(QRectF(3, 7, 26, 19), 2, 2);
    QPainterPath flap;
    flap.moveTo(3.5, 8);
    flap.lineTo(16, 18);
    flap.lineTo(28.5, 8);
    // The flap is an open path, but a brush would still fill it as a closed triangle, so only its
    // line is drawn. The two lower folds stop at y = 16, just under the flap's edge, which passes
    // y = 15.6 at x = 13 and x = 19.
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
    p.drawLine(QPointF(3.5, 25.5), QPointF(13, 16));
    p.drawLine(QPointF(28.5, 25.5), QPointF(19, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x3a, 0x2f));
    p.drawEllipse(QPointF(25, 9), 4, 4);
}

void drawPhoto(QPainter& p, QRectF r, QColor sky) {
    p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    // The white border is 1.5 units wide, and the hill is placed by fractions of what remains, so
    // it fits a frame of any size. For a 17 x 13 frame at (2.5, 3.5) the inside is 14 x 10 at (4,
    // 5), which puts the first peak at (8.9, 9.5).
    QRectF in = r.adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(in.top(), in.bottom(), sky.lighter(140), sky));
    p.drawRect(in);
    const QPainterPath hill = outline({
        {in.left(), in.bottom()},
        {in.left() + in.width() * 0.35, in.top() + in.height() * 0.45},
        {in.left() + in.width() * 0.6, in.top() + in.height() * 0.7},
        {in.left() + in.width() * 0.8, in.top() + in.height() * 0.5},
        {in.right(), in.bottom()},
    });
    p.setBrush(QColor(0x3c, 0x9a, 0x4a));
    p.drawPath(hill);
}

void drawExplore(QPainter& p) {
    drawPhoto(p, QRectF(2.5, 3.5, 17, 13), QColor(0x4a, 0x90, 0xe2));
    drawPhoto(p, QRectF(8.5, 9.5, 17, 13), QColor(0xe2, 0x8a, 0x3a));
    p.setPen(QPen(QColor(0x2a, 0x2a, 0x2a), 3.2, Qt::SolidLine, Qt::RoundCap));
    // The handle goes down before the glass so that the rim covers its inner end, which lies about
    // 5.3 units from the glass's centre against a radius of 5.5. The glass itself is translucent,
    // letting the photos show through.
    p.drawLine(QPointF(23.5, 23.5), QPointF(29, 29));
    QRadialGradient glass(QPointF(19, 18), 6);
    glass.setColorAt(0, QColor(255, 255, 255, 200));
    glass.setColorAt(1, QColor(0xbf, 0xe3, 0xff, 140));
    p.setPen(QPen(QColor(0x2a, 0x2a, 0x2a), 2));
    p.setBrush(glass);
    p.drawEllipse(QPointF(20, 19.5), 5.5, 5.5);
}

void drawGear(QPainter& p) {
    const QPointF c(16, 16);
    const int teeth = 8;
    QPolygonF rim;
    for (int i = 0; i < teeth * 2; ++i) {
        // Sixteen sectors of 22.5 degrees alternate between radius 13 and 10. Sector 0 spans
        // -11.25 to 11.25 degrees at 13, and sector 1 starts at that same 11.25 degrees at 10,
        // which makes the straight side of a tooth.
        double a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
        double r = (i % 2 == 0) ? 13 : 10;
        rim << c + QPointF(std::cos(a0) * r, std::sin(a0) * r) << c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
    }
    QPainterPath gear = outline(rim);
    QPainterPath hole;
    hole.addEllipse(c, 4.5, 4.5);
    // The hole is cut out of the path rather than painted over, so whatever lies behind the icon
    // shows through it.
    gear = gear.subtracted(hole);
    QRadialGradient g(QPointF(12, 11), 16);
    g.setColorAt(0, QColor(0xe6, 0xea, 0xf0));
    g.setColorAt(1, QColor(0x6f, 0x7b, 0x8c));
    p.setPen(QPen(QColor(0x3a, 0x42, 0x4e), 1));
    p.setBrush(g);
    p.drawPath(gear);
}

void drawExport(QPainter& p) {
    // A page with an arrow leaving it.
    const QPainterPath page = outline({{4, 3}, {16, 3}, {21, 8}, {21, 29}, {4, 29}});
    p.setPen(QPen(QColor(0x55, 0x5f, 0x6d), 1));
    p.setBrush(vertical(3, 29, Qt::white, QColor(0xdd, 0xe3, 0xec)));
    p.drawPath(page);
    p.setPen(QPen(QColor(0xaa, 0xb4, 0xc2), 1));
    for (int y = 12; y <= 24; y += 4) p.drawLine(QPointF(7, y + 0.5), QPointF(15, y + 0.5));
    // Drawn after the ruled lines because the shaft, from x = 12, covers the right ends of those
    // at y = 16.5 and 20.5.
    const QPainterPath arrow = outline({{12, 15}, {21, 15}, {21, 10}, {30, 18.5}, {21, 27}, {21, 22}, {12, 22}});
    p.setPen(QPen(QColor(0x1d, 0x6b, 0x2c), 1));
    p.setBrush(vertical(10, 27, QColor(0x7b, 0xd8, 0x6c), QColor(0x2e, 0x9a, 0x3e)));
    p.drawPath(arrow);
}

void drawAbout(QPainter& p) {
    // The gradient's centre sits up and left of the disc's centre at (16, 16), which gives a
    // highlight on that side.
    QRadialGradient g(QPointF(12, 10), 18);
    g.setColorAt(0, QColor(0x7f, 0xb6, 0xff));
    g.setColorAt(1, QColor(0x1f, 0x55, 0xb0));
    p.setPen(QPen(QColor(0x17, 0x3c, 0x7c), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 9.5), 2.3, 2.3);
    p.drawRoundedRect(QRectF(13.8, 13.5, 4.4, 11.5), 1.2, 1.2);
}

void drawWand(QPainter& p) {
    // The stick is drawn along the x axis around the origin, then turned so its white end points
    // up and right, near (21.7, 10.3). The state is restored afterwards so that the stars go back
    // to plain grid coordinates.
    p.save();
    p.translate(16, 16);
    p.rotate(-45);
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1));
    p.setBrush(vertical(-2, 2, QColor(0x55, 0x55, 0x55), QColor(0x11, 0x11, 0x11)));
    p.drawRoundedRect(QRectF(-12, -1.8, 20, 3.6), 1, 1);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, -1.8, 4, 3.6));
    p.restore();
    auto star = [&](QPointF c, double r, QColor col) {
        QPolygonF corners;
        for (int i = 0; i < 8; ++i) {
            double a = i * M_PI / 4 - M_PI / 2;
            // Eight corners 45 degrees apart, starting straight up, alternate between the full
            // radius and 0.38 of it, giving four points. With r = 6.5 the inner corners lie about
            // 2.5 from the centre.
            double rr = (i % 2 == 0) ? r : r * 0.38;
            corners << c + QPointF(std::cos(a) * rr, std::sin(a) * rr);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawPath(outline(corners));
    };
    star(QPointF(23.5, 8.5), 6.5, QColor(0xff, 0xc8, 0x1e));
    star(QPointF(14, 5), 3, QColor(0xff, 0x8a, 0x3c));
    star(QPointF(27, 18), 3, QColor(0x6c, 0xc8, 0xff));
}

void drawView(QPainter& p) {
    drawPhoto(p, QRectF(3.5, 6.5, 25, 19), QColor(0x4a, 0x90, 0xe2));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd6, 0x4a));
    p.drawEllipse(QPointF(9, 11), 2.2, 2.2);
}

void drawZoom(QPainter& p, bool in) {
    p.setPen(QPen(QColor(0x2a, 0x2a, 0x2a), 3.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(28, 28));
    QRadialGradient glass(QPointF(11, 10), 12);
    glass.setColorAt(0, Qt::white);
    glass.setColorAt(1, QColor(0xc4, 0xe2, 0xff));
    p.setPen(QPen(QColor(0x2a, 0x2a, 0x2a), 2.2));
    p.setBrush(glass);
    p.drawEllipse(QPointF(13, 13), 9, 9);
    p.setPen(QPen(kAccentDark, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
    // Both glyphs share the horizontal bar; only zooming in adds the upright that makes it a plus.
    if (in) p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
}

} // namespace

QPixmap titleBar(int width, int height) {
    QPixmap pm = blank(width, height);
    QPainter p(&pm);
    prepare(p);
    p.fillRect(pm.rect(), vertical(0, height, QColor(0x3b, 0x7d, 0xdb), QColor(0x1a, 0x3d, 0x7a)));
    p.fillRect(QRect(0, 0, width, 1), QColor(255, 255, 255, 90));
    QPixmap mark = logo(16, 16);
    p.drawPixmap(4, (height - 16) / 2, mark);
    QFont f = p.font();
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 0, 0, 90));
    // A translucent black copy one pixel right and down is the shadow, so it must be painted
    // before the white text. The white text's box starts past the 16-pixel mark and ends 56 pixels
    // short of the right edge.
    p.drawText(QRect(25, 1, width - 80, height), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tavorn Image"));
    p.setPen(Qt::white);
    p.drawText(QRect(24, 0, width - 80, height), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tavorn Image"));
    return pm;
}

QPixmap titleButton(TitleButton which, bool highlighted) {
    QPixmap pm = blank(14, 12);
    QPainter p(&pm);
    prepare(p);
    QColor top = highlighted ? (which == TitleButton::Close ? QColor(0xff, 0x7a, 0x6a) : QColor(0x9c, 0xc8, 0xff))
                             : QColor(0x5a, 0x92, 0xe6);
    QColor bottom = highlighted ? (which == TitleButton::Close ? QColor(0xc9, 0x25, 0x1b) : QColor(0x3f, 0x86, 0xe8))
                                : QColor(0x24, 0x4f, 0x96);
    p.setPen(QPen(QColor(255, 255, 255, highlighted ? 230 : 120), 1));
    p.setBrush(vertical(0, 12, top, bottom));
    // The half-pixel inset puts the one-pixel border on pixel centres, keeping its straight sides
    // sharp under antialiasing.
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 11), 2.5, 2.5);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    if (which == TitleButton::Close) {
        p.drawLine(QPointF(4.5, 3.5), QPointF(9.5, 8.5));
        p.drawLine(QPointF(9.5, 3.5), QPointF(4.5, 8.5));
    } else {
        p.drawLine(QPointF(4, 8.5), QPointF(10, 8.5));
    }
    return pm;
}

QPixmap icon(Icon which, int size, bool enabled) {
    QPixmap pm = blank(size, size);
    QPainter p(&pm);
    prepare(p);
    // Pen widths scale along with the coordinates: at size 16 a one-unit outline is half a pixel
    // wide.
    p.scale(size / 32.0, size / 32.0);
    switch (which) {
    case Icon::Open: drawFolder(p); break;
    case Icon::Save: drawDisk(p); break;
    case Icon::Capture: drawCapture(p); break;
    case Icon::Mail: drawMail(p); break;
    case Icon::Explore: drawExplore(p); break;
    case Icon::Settings: drawGear(p); break;
    case Icon::Export: drawExport(p); break;
    case Icon::About: drawAbout(p); break;
    case Icon::Effects: drawWand(p); break;
    case Icon::View: drawView(p); break;
    case Icon::ZoomIn: drawZoom(p, true); break;
    case Icon::ZoomOut: drawZoom(p, false); break;
    }
    // Painting has to be finished before the pixmap is read back or returned.
    p.end();
    if (!enabled) {
        // This format is 32 bits a pixel, as the QRgb cast needs, and isn't premultiplied, so
        // alpha can be halved without touching the colour. An opaque (217, 58, 47) becomes grey
        // 110 with alpha 127.
        QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]) / 2);
            }
        }
        return QPixmap::fromImage(img);
    }
    return pm;
}

QPixmap knob() {
    QPixmap pm = blank(9, 13);
    QPainter p(&pm);
    prepare(p);
    // The point at the bottom is at x = 4.5, the middle of the 9-pixel width, so it marks the
    // knob's exact position on the scale.
    const QPainterPath path = outline({{0.5, 0.5}, {8.5, 0.5}, {8.5, 8.5}, {4.5, 12.5}, {0.5, 8.5}});
    QLinearGradient g(0, 0, 9, 0);
    g.setColorAt(0, QColor(0xff, 0xff, 0xff));
    g.setColorAt(1, QColor(0x9d, 0xb3, 0xd1));
    p.setPen(QPen(kAccentDark, 1));
    p.setBrush(g);
    p.drawPath(path);
    p.setPen(QPen(kAccent, 1));
    p.drawLine(QPointF(4.5, 2.5), QPointF(4.5, 8));
    return pm;
}

QPixmap knobTrack(int w, int h) {
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    prepare(p);
    // The knob's centre runs from x = 35 to x = 135 (left edges 464..564 against the track at 433).
    const double x0 = 35, x1 = 135;
    QLinearGradient fill(x0, 0, x1, 0);
    fill.setColorAt(0, QColor(0xd9, 0x4b, 0x3d));
    fill.setColorAt(0.5, QColor(0xf2, 0xc1, 0x3a));
    fill.setColorAt(1, QColor(0x3c, 0xb0, 0x52));
    p.setPen(QPen(QColor(0x5d, 0x66, 0x74), 1));
    p.setBrush(fill);
    // The groove runs 3 pixels past each end of the scale, where the gradient just continues its
    // end colour.
    p.drawRoundedRect(QRectF(x0 - 3, 9.5, x1 - x0 + 6, 5), 2.5, 2.5);
    p.setPen(QPen(QColor(0x5d, 0x66, 0x74), 1));
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks stand 10 pixels apart, so i = 3 is at x = 65; those at 0, 50 and 100 (x =
        // 35, 85 and 135) are longer.
        double x = x0 + i * (x1 - x0) / 10;
        p.drawLine(QPointF(x, 16.5), QPointF(x, i % 5 == 0 ? 21.5 : 19));
    }
    QFont f = p.font();
    f.setPixelSize(8);
    p.setFont(f);
    p.setPen(QColor(0x3a, 0x42, 0x4e));
    p.drawText(QRectF(0, 13, x0 - 6, 12), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    // This label's box begins at x = 141, so the pixmap must be wider than that for it to have
    // room.
    p.drawText(QRectF(x1 + 6, 13, w - x1 - 6, 12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("100"));
    return pm;
}

QPixmap logo(int w, int h) {
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    prepare(p);
    // The shorter side sets the scale, keeping the mark square. It stays in the top left corner:
    // in a 40 x 16 pixmap it fills the left 16 pixels and the rest is transparent.
    const int s = std::min(w, h);
    p.scale(s / 32.0, s / 32.0);
    QRadialGradient g(QPointF(11, 9), 26);
    g.setColorAt(0, QColor(0xff, 0xd9, 0x6a));
    g.setColorAt(1, QColor(0xe0, 0x6a, 0x1e));
    p.setPen(QPen(QColor(0x8a, 0x3a, 0x0c), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath t;
    t.setFillRule(Qt::WindingFill); // the bars' overlap stays filled
    t.addRect(QRectF(7, 7, 18, 4.5));
    t.addRect(QRectF(13.75, 7, 4.5, 18));
    p.drawPath(t.simplified());
    return pm;
}

QPixmap ribbon(int w, int h) {
    QPixmap pm = blank(w, h);
    QPainter p(&pm);
    prepare(p);
    QLinearGradient g(0, 0, w, 0);
    // The colour is the same at all four stops and only the alpha changes, so the ends fade out
    // without a tint. The band is 2 pixels high around the middle: for h = 10 it covers y = 4 to
    // 6.
    g.setColorAt(0, QColor(0x2f, 0x6f, 0xc9, 0));
    g.setColorAt(0.2, QColor(0x2f, 0x6f, 0xc9, 200));
    g.setColorAt(0.8, QColor(0x2f, 0x6f, 0xc9, 200));
    g.setColorAt(1, QColor(0x2f, 0x6f, 0xc9, 0));
    p.fillRect(QRectF(0, h / 2.0 - 1, w, 2), g);
    return pm;
}

} // namespace tavorn::art
