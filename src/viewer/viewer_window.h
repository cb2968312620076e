#pragma once
// The viewer `ViewerWindow`: one picture in a maximised black window, at its own size
// and centred, or stretched below the button bar keeping its proportions. The
// window is created once and reused; callers hand it a picture and a mode.

#include "picture/picture.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

class QScrollArea;
class QToolButton;

namespace tavorn {

class CompareView;
class WorkbenchAccess;

// `pictureView`: draws its picture at its own size, or fitted into its whole area
// keeping the proportions when stretched.
class ViewerImage : public QWidget {
    Q_OBJECT
public:
    explicit ViewerImage(QWidget* parent);
    void setImage(QImage image);
    const QImage& image() const { return image_; }
    QSize naturalSize() const { return image_.size(); }
    bool stretch() const { return stretch_; }
    void setStretch(bool on);
    // Where the picture is drawn, in the control's coordinates.
    QRect drawRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    bool stretch_ = false;
};

enum class ViewerMode {
    // The workbench's generated picture: "atual" and "comparar" offered, not modal.
    Workbench,
    // A picture on its own (the explorer): only "estender", modal.
    Single,
};

class ViewerWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 25;
    inline static const QString kCurrent = QStringLiteral("atual");
    inline static const QString kOriginal = QStringLiteral("original");

    // workbench: where "atual"/"original" take the generated and original
    // pictures from; may be null (the button then only changes its caption).
    explicit ViewerWindow(WorkbenchAccess* workbench, QWidget* parent = nullptr);

    // Shows `picture` maximised in `mode`; a modal mode runs until the window
    // is closed. nullptr shows nothing, but the mode holds for the next showing.
    void showPicture(const Picture* picture, ViewerMode mode);
    // The picture the window shows (or showed last).
    const Picture& heldPicture() const { return held_; }

    // The centring rule: half the window's outer size minus half the
    // picture's, each half truncated. A picture wider than the client area
    // starts at its left edge, one taller than the room below the bar starts
    // right below the bar, so scrolling reaches all of it.
    static QPoint centredPosition(QSize outer, QSize client, QSize picture);

    void showHeldPicture();
    void toggleStretch();
    void switchPicture();
    // "comparar": the original and the generated picture split by a divider.
    void toggleCompare();
    bool comparing() const;

    QWidget* buttonBar = nullptr;
    QToolButton* stretchButton = nullptr;
    QToolButton* switchButton = nullptr;
    QToolButton* compareButton = nullptr; // shown with "atual", from the workbench
    ViewerImage* pictureView = nullptr;
    CompareView* compareView = nullptr;
    QScrollArea* client = nullptr; // the scrolling client area

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void present(bool modal);
    void centre();
    void place();         // pictureView's geometry and the scrolled area for the current mode
    void showImage(const QImage& image);
    void setComparing(bool on);
    void fillCompare();

    WorkbenchAccess* workbench_;
    Picture held_;
    QWidget* canvas_ = nullptr;
};

} // namespace tavorn
