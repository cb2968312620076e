#pragma once
// Two pictures of the same scene in one place: the first left of a divider the
// user drags, the second right of it, under one zoom and one pan. The wheel
// zooms around the pointer, a drag pans, a double click toggles 1:1 and fit.

#include <QImage>
#include <QTimer>
#include <QWidget>

namespace tavorn {

class CompareView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 1.0 / 64;
    static constexpr double kMaxScale = 32;
    static constexpr int kGrip = 6; // how near the divider a press takes it

    explicit CompareView(QWidget* parent = nullptr);

    // The right picture is brought to the left one's size when they differ,
    // so one pixel of each lies under the same point. Starts fitted.
    void setImages(QImage left, QImage right);
    void setLabels(const QString& left, const QString& right);
    const QString& leftLabel() const { return leftLabel_; }
    const QString& rightLabel() const { return rightLabel_; }
    const QImage& leftImage() const { return left_; }
    const QImage& rightImage() const { return right_; }

    double scale() const { return scale_; }
    bool fitted() const { return fitted_; }
    // The picture's top-left corner in the view's coordinates.
    QPointF offset() const { return offset_; }
    // The divider's x in the view's coordinates.
    int dividerX() const;
    // 0 (all of the right picture) to 1 (all of the left one).
    double split() const { return split_; }
    void setSplit(double fraction);

    void fit();
    // Zooms to `scale`, keeping the picture point under `anchor` where it is.
    void zoomAt(QPointF anchor, double scale);
    // A view point to the picture pixel under it.
    QPointF toPicture(QPointF viewPoint) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    enum class Drag { None, Divider, Pan };
    void setView(double scale, QPointF offset);
    QPointF clampedOffset(double scale, QPointF offset) const;
    void drawSide(QPainter& p, const QImage& full, const QImage& reduced, const QRect& area) const;
    void rebuildReduced();
    QRect labelRect(bool left) const;
    QRect dividerBand(int x) const;
    void updateCursor(QPointF at);

    QImage left_, right_;
    // Smoothly reduced copies for a zoom below 1:1, made once the wheel rests.
    QImage leftReduced_, rightReduced_;
    double reducedScale_ = 0;
    QTimer reduceLater_;
    QString leftLabel_, rightLabel_;
    double scale_ = 1;
    QPointF offset_;
    double split_ = 0.5;
    bool fitted_ = true;
    Drag drag_ = Drag::None;
    QPointF dragStart_;
    QPointF offsetAtStart_;
};

} // namespace tavorn
