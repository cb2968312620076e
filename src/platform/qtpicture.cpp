/*
 * Copies pixels between Bitmap and QImage, and shrinks either kind for display. toQImage chooses
 * the image format from the bitmap's depth, while fromQImage always gives 24 bits; orientedUpright
 * goes through both to turn a picture. The two reducedImage functions meet in reducePixels, and
 * the Bitmap one hands over to the QImage one whenever it cannot read the rows directly. Running
 * out of memory is reported as a null image, except by fromQImage, which throws PictureError.
 */
#include "platform/qtpicture.h"

#include "picture/exif.h"
#include "picture/reduce.h"

#include <QColorSpace>

#include <cstring>

namespace tavorn {

QImage toQImage(const Bitmap& bmp, bool honourTransparent) {
    if (bmp.empty()) return {};
    QImage img;
    if (bmp.bpp() == 24) {
        img = QImage(bmp.width(), bmp.height(), QImage::Format_RGB888);
        if (img.isNull()) return {};
        // Copied row by row and only for the pixels' own bytes, since each side has its own row
        // stride and may pad its rows differently.
        for (int y = 0; y < bmp.height(); ++y) std::memcpy(img.scanLine(y), bmp.row(y), size_t(bmp.width()) * 3);
    } else if (bmp.bpp() == 32) {
        img = QImage(bmp.width(), bmp.height(), QImage::Format_RGBX8888);
        if (img.isNull()) return {};
        for (int y = 0; y < bmp.height(); ++y) {
            std::memcpy(img.scanLine(y), bmp.row(y), size_t(bmp.width()) * 4);
            uchar* p = img.scanLine(y);
            // RGBX8888 requires its fourth byte to be 255, whatever the bitmap held there.
            for (int x = 0; x < bmp.width(); ++x) p[4 * x + 3] = 255;
        }
    } else if (bmp.bpp() <= 8) {
        img = QImage(bmp.width(), bmp.height(), QImage::Format_Indexed8);
        if (img.isNull()) return {};
        // The table is filled up with black to the full range of the depth: a 4 bpp bitmap with 10
        // colours gets 16 entries, so an index from 10 to 15 still has a colour. Pixels take one
        // byte each here, even for depths below 8.
        QList<QRgb> table;
        for (const Rgb& c : bmp.palette()) table << qRgb(c.r, c.g, c.b);
        while (table.size() < (1 << bmp.bpp())) table << qRgb(0, 0, 0);
        img.setColorTable(table);
        for (int y = 0; y < bmp.height(); ++y) {
            uchar* d = img.scanLine(y);
            for (int x = 0; x < bmp.width(); ++x) d[x] = uchar(bmp.index(x, y));
        }
    } else {
        img = QImage(bmp.width(), bmp.height(), QImage::Format_RGB32);
        if (img.isNull()) return {};
        for (int y = 0; y < bmp.height(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < bmp.width(); ++x) {
                Rgb c = bmp.pixel(x, y);
                d[x] = qRgb(c.r, c.g, c.b);
            }
        }
    }
    if (honourTransparent && bmp.transparent) {
        QImage a = img.convertToFormat(QImage::Format_ARGB32);
        if (a.isNull()) return {};
        // The match is by colour, not by palette index, so two palette entries of the same colour
        // both become transparent. Alpha is forced to 255 on the pixel's side of the comparison
        // because qRgb gives the key that value.
        const QRgb key = qRgb(bmp.transparent->r, bmp.transparent->g, bmp.transparent->b);
        for (int y = 0; y < a.height(); ++y) {
            auto* d = reinterpret_cast<QRgb*>(a.scanLine(y));
            for (int x = 0; x < a.width(); ++x)
                if ((d[x] | 0xFF000000u) == key) d[x] = 0;
        }
        return a;
    }
    return img;
}

Bitmap fromQImage(const QImage& image) {
    if (image.isNull()) return {};
    QImage src = image.convertToFormat(QImage::Format_RGB888);
    // A null input gives an empty bitmap, but a failed conversion throws, so the two cases stay
    // distinct.
    if (src.isNull()) throw PictureError(kPictureMemoryText);
    Bitmap out(src.width(), src.height(), 24);
    for (int y = 0; y < src.height(); ++y) std::memcpy(out.row(y), src.constScanLine(y), size_t(src.width()) * 3);
    return out;
}

QImage orientedUpright(const QImage& stored, int orientation) {
    // Values outside 2 to 8 need no turn, and the image comes back as it is, in its own format. A
    // turned one comes back as RGB888, having passed through a 24-bit bitmap.
    if (stored.isNull() || orientation < 2 || orientation > 8) return stored;
    try {
        Bitmap b = fromQImage(stored);
        orientUpright(b, orientation);
        return toQImage(b);
    } catch (const PictureError&) {
        return {};
    }
}

QImage reducedImage(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};
    if (size == image.size()) return image;
    // One growing side is enough: 400x300 to 500x100 goes to Qt although the height shrinks.
    if (size.width() > image.width() || size.height() > image.height())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage src = image;
    // Bytes per pixel for the reducer. The formats listed below can be averaged byte by byte as
    // they stand. Others are converted first: palette indexes have no meaningful mean, and plain
    // ARGB32 is not premultiplied.
    int channels = 4;
    switch (image.format()) {
    case QImage::Format_RGB888: channels = 3; break;
    case QImage::Format_Grayscale8: channels = 1; break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied: break;
    default:
        // Alpha is averaged premultiplied, so a transparent pixel's colour counts for nothing.
        src = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB32);
        break;
    }
    if (src.isNull()) return {};
    QImage out(size, src.format());
    if (out.isNull()) return {};
    reducePixels(src.constBits(), size_t(src.bytesPerLine()), src.width(), src.height(), channels, out.bits(),
                 size_t(out.bytesPerLine()), size.width(), size.height());
    // A newly made image has no colour space, so the source's is carried over.
    out.setColorSpace(src.colorSpace());
    return out;
}

QImage reducedImage(const Bitmap& bmp, QSize size) {
    if (bmp.empty() || size.isEmpty()) return {};
    // These cases need a QImage anyway, or no reduction at all, so the other overload decides.
    // Past this point neither side grows and at least one shrinks.
    if (bmp.bpp() != 24 || size.width() > bmp.width() || size.height() > bmp.height() ||
        size == QSize(bmp.width(), bmp.height()))
        return reducedImage(toQImage(bmp), size);
    QImage out(size, QImage::Format_RGB888);
    if (out.isNull()) return {};
    reducePixels(bmp.data(), bmp.stride(), bmp.width(), bmp.height(), 3, out.bits(), size_t(out.bytesPerLine()),
                 size.width(), size.height());
    return out;
}

} // namespace tavorn
