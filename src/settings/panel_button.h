#pragma once
// A panel that acts as a button: the settings window's "Ok", "Cancelar" and
// "Resetar", its close image and its colour swatch.

#include <QLabel>

namespace tavorn {

class PanelButton : public QLabel {
    Q_OBJECT
public:
    explicit PanelButton(const QString& name, QWidget* parent);
    bool hovered() const { return hovered_; }

signals:
    // Left button down on the panel.
    void pressed();
    // Left button released over the panel it was pressed on.
    void clicked();
    // The pointer came over the panel or left it; leaving also counts when
    // the panel is hidden or shown again, so no highlight outlives the pointer.
    void hoverChanged(bool on);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setHovered(bool on);
    bool hovered_ = false;
    bool pressedInside_ = false;
};

} // namespace tavorn
