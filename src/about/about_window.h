#pragma once
// AboutWindow: the About window. A fixed header and one of three pages (about,
// tips, contact) chosen by a row of buttons; the page shown and the buttons'
// colours stay as they were left between showings.

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QLabel>

namespace tavorn {

// A flat button drawn in the window's own colours, with a raised caption.
class AboutPageButton : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QColor kFace{0, 64, 128};
    static inline const QColor kCaption{230, 247, 255};
    static inline const QColor kHoverFace{255, 255, 255};
    static inline const QColor kHoverCaption{0, 0, 128};
    static inline const QColor kLeftFace{0, 0, 128};
    static inline const QColor kLeftCaption{255, 255, 255};

    AboutPageButton(const QString& caption, QWidget* parent);
    QColor face() const { return face_; }
    QColor captionColor() const { return caption_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setColours(const QColor& face, const QColor& caption);
    void showHover();
    void showLeft();

    QColor face_ = kFace;
    QColor caption_ = kCaption;
};

// A label that reports a left click (the two links).
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, QWidget* parent);
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 296;
    static constexpr int kHeight = 435;
    static inline const QColor kBackground{0, 128, 192};
    static inline const QColor kLinkColour{0, 0, 255};
    static const QString kSubtitle;
    static const QString kContactText;
    // The eight tips joined by "\r\n<>\r\n".
    static QString tipsText();

    explicit AboutWindow(QWidget* parent = nullptr);

    // Handlers.
    void showAboutPage();
    void showTipsPage();
    void showContactPage();
    void closeWindow();
    void mailContact();
    void showWebSite();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildHeader();
    QFrame* buildPage(const char* name);
    void buildPages();
    void buildButtons();
    void showPage(QFrame* page);

    QFrame* header = nullptr;
    QFrame* aboutPage = nullptr;
    QFrame* tipsPage = nullptr;
    QFrame* contactPage = nullptr;
    LinkLabel* mailLink = nullptr;
    LinkLabel* webLink = nullptr;
};

} // namespace tavorn
