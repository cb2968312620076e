#pragma once
// Small controls of the main window: plain images, the picture views, the
// percentage bars, the scrolling warning text and the fine quality entry.

#include "picture/picture.h"

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

namespace tavorn {

// Hint text of a control (shown as a tooltip only where asked), kept apart
// from the tooltip because the hover rule reads hints that are never shown.
void setHint(QWidget* w, const QString& hint, bool showAsTooltip);
QString hintOf(const QWidget* w);

// An image control: a picture at its natural place plus mouse signals.
class ImageControl : public QWidget {
    Q_OBJECT
public:
    explicit ImageControl(const QString& objectName, QWidget* parent);
    void setPixmap(const QPixmap& pm);
    const QPixmap& pixmap() const { return pixmap_; }
    // Hides itself when the pointer moves over it (title-bar buttons).
    bool hidesOnHover = false;

signals:
    void mousePressed(QMouseEvent* e);
    void mouseMoved(QMouseEvent* e);
    void mouseReleased(QMouseEvent* e);
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QPixmap pixmap_;
    bool pressedInside_ = false;
};

// The original and generated views: a picture drawn centred, stretched or
// keeping its aspect, as the display options say.
class PictureView : public ImageControl {
    Q_OBJECT
public:
    explicit PictureView(const QString& name, QWidget* parent);
    const Picture& picture() const { return picture_; }
    // False (and nothing shown) when the picture cannot be prepared for the
    // screen, for want of memory; the picture itself is kept.
    bool setPicture(Picture p);
    // What is drawn instead of the picture's own pixels: the same picture
    // with its transparency, shown over a light checkerboard.
    void setTransparentImage(QImage image);
    // The image drawn (shares the picture's pixels when their layout allows).
    const QImage& displayImage() const { return image_; }
    // A reduced picture standing for one of fullSize: drawn where and as
    // large as that one would be. picture() is the reduced one until the
    // next setPicture.
    bool setReducedPicture(Picture p, QSize fullSize);
    bool reduced() const { return fullSize_.isValid(); }
    // The picture as drawn now, reduced to the size it is drawn at (no
    // reduction when it is drawn at least at its own size): its full pixels
    // and its file go.
    void reduceToDrawnSize();
    // The size of the picture itself (0 x 0 when empty), the full one when reduced.
    QSize naturalSize() const {
        return reduced() ? fullSize_ : QSize(picture_.width(), picture_.height());
    }

    bool stretch() const { return stretch_; }
    void setStretch(bool on);
    bool center() const { return center_; }
    void setCenter(bool on);
    bool proportional() const { return proportional_; }
    void setProportional(bool on);
    // The rectangle the picture is drawn into, in the view's coordinates.
    QRect drawRect() const;

signals:
    // Before the picture is replaced (a reader of its pixels must stop).
    void aboutToChange();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSize shownSize() const { return reduced() ? fullSize_ : image_.size(); }

    Picture picture_;
    QSize fullSize_; // valid while a reduced picture is shown
    QImage image_;
    mutable QPixmap scaled_;
    bool stretch_ = true, center_ = true, proportional_ = false;
};

// A progress bar that shows its value as a percentage; values outside the
// range are held at its ends. Emits clicked() on a left click.
class PercentBar : public QProgressBar {
    Q_OBJECT
public:
    explicit PercentBar(const QString& name, QWidget* parent);
    void setHeldValue(int v);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// Red text on white that turns by one character to the left every 70 ms
// while visible.
class ScrollingLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStepMs = 70;
    explicit ScrollingLabel(const QString& name, const QString& text, QWidget* parent);
    QString text() const { return text_; }
    QTimer* timer() { return &timer_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QString text_;
    QTimer timer_;
};

// The fine quality entry: digits only; Enter applies. Backspace and other
// characters are discarded; Delete and typing over a selection still edit.
class FineEntry : public QLineEdit {
    Q_OBJECT
public:
    explicit FineEntry(QWidget* parent);

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

} // namespace tavorn
