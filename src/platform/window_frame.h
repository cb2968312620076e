#pragma once
// The frame our frameless windows share: a white body in an 11-pixel font,
// a drawn title picture that drags the window, and a close glyph.

#include "platform/title_drag.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace tavorn::frame {

inline constexpr int kTitleHeight = 20;

// Frameless, white, the 11-pixel font; fixed at `fixedSize` unless it is empty.
void setUpFrameless(QWidget* window, QSize fixedSize = {});

// A blue gradient with a faint top line; `drawMark` paints the window's mark
// at the left, and the caption follows in bold white from captionLeft.
QPixmap titlePicture(int width, const QString& caption, const std::function<void(QPainter&)>& drawMark,
                     int captionLeft);

// 16 x 16: a white cross on a rounded square, red when the pointer is over it.
QPixmap closeGlyph(bool hover);

// A title bar as wide as its window: the title picture, the close glyph at the
// right, and a press and drag on it moves the window.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(const QString& caption, QPixmap mark, QWidget* window);

signals:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QString caption_;
    QPixmap mark_;
    QWidget* close_ = nullptr;
    bool closeHover_ = false;
    TitleDrag drag_;
};

} // namespace tavorn::frame
