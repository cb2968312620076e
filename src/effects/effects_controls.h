#pragma once
// Small controls of the effects window: the filled track bars, the labels
// that reset the size edits and the view of the work picture.

#include "picture/bitmap.h"

#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QWidget>

namespace tavorn {

// A horizontal track bar whose groove is filled from `from` to `to`. Emits
// released() whenever a mouse button is let go over it, moved or not.
class FillBar : public QSlider {
    Q_OBJECT
public:
    FillBar(const QString& name, int minimum, int maximum, int start, QColor from, QColor to, QWidget* parent);

signals:
    void released();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// A label with a hand cursor whose caption turns red while the pointer is
// over it and black when it leaves; emits clicked().
class HoverLabel : public QLabel {
    Q_OBJECT
public:
    HoverLabel(const QString& name, const QString& caption, const QString& hint, QWidget* parent);
    bool isRed() const { return red_; }

signals:
    void clicked();

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setRed(bool red);
    bool red_ = false;
};

// The work picture, centred; a picture larger than the view is shown reduced
// to fit (aspect kept), so a photo is seen whole.
class WorkView : public QWidget {
    Q_OBJECT
public:
    explicit WorkView(const QString& name, QWidget* parent);
    // The shown image, already reduced to fit `size()` (or the picture itself).
    void setShown(QImage image, QSize pictureSize);
    const QImage& shown() const { return shown_; }
    QSize pictureSize() const { return pictureSize_; }

signals:
    // The view's size changed: the shown image should be made again.
    void resized();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QImage shown_;
    QSize pictureSize_;
};

// The image to show for a picture in a box of `box`: FitPreview's reduction,
// as a QImage that owns its pixels.
QImage previewImage(const Bitmap& picture, QSize box);

} // namespace tavorn
