#pragma once
// The controls of the capture overlay. Each paints only the part of the
// screen it is asked to repaint, so a pointer move costs a few thin strips.

#include "capture/capture_geometry.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRegion>
#include <QWidget>

namespace tavorn {

// `snapshotView`: the snapshot at 1:1 from the overlay's top-left corner.
class SnapshotView : public QWidget {
    Q_OBJECT
public:
    explicit SnapshotView(QWidget* parent);
    const QImage& image() const { return image_; }
    void setImage(QImage image);
    // The area of the latest repaint, in pixels (how much a move redraws).
    qint64 lastPaintedArea() const { return lastArea_; }
    int paintCount() const { return paints_; }

signals:
    void painted();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage image_;
    qint64 lastArea_ = 0;
    int paints_ = 0;
};

// `startVerticalLine`, `startHorizontalLine`, `endVerticalLine`, `endHorizontalLine`: a crosshair line in the capture
// colour, either solid or combined with the snapshot beneath by exclusive or.
class CrosshairLine : public QWidget {
    Q_OBJECT
public:
    CrosshairLine(const QString& name, const SnapshotView* snapshot, QWidget* parent);
    void setFill(QColor color, bool exclusiveOr);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const SnapshotView* snapshot_;
    QColor color_ = Qt::red;
    bool xor_ = true;
};

// `magnifier`: an enlarged square of the snapshot around the pointer, a cross on
// the pixel under it, its coordinates and its colour as #RRGGBB.
class Magnifier : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPixels = 15; // snapshot pixels across
    static constexpr int kZoom = 8;
    static constexpr int kGap = 20;    // from the pointer to the box

    Magnifier(const SnapshotView* snapshot, QWidget* parent);
    // Centres on snapshot pixel `at` and moves beside it, inside `bounds`.
    void follow(CapturePoint at, QSize bounds);
    QString colourText() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    const SnapshotView* snapshot_;
    CapturePoint at_{-1, -1};
};

// `line`: the selection geometry, never shown.
class SelectionShape : public QObject {
    Q_OBJECT
public:
    explicit SelectionShape(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("line")); }
    CaptureRect geometry;
};

// `cropBuffer`: the crop, never shown.
class CropBuffer : public QObject {
    Q_OBJECT
public:
    explicit CropBuffer(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("img2")); }
    QImage image;
};

} // namespace tavorn
