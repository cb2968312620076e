#pragma once
// Every modal question and message of the program goes through Prompts, so a
// test can answer them and read back what was said.

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

namespace tavorn {

class Prompts {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~Prompts() = default;
    // Plain message box; "\r" in the text is a line break.
    virtual void message(const QString& text) = 0;
    virtual Answer question(const QString& text) = 0; // Yes / No
    // filter: "Name|*.ext|Other|*.a;*.b" pairs; empty result when cancelled.
    virtual QString openFile(const QString& title, const QString& filter, const QString& folder = {}) = 0;
    // Open dialog for pictures, with a preview of the highlighted file. Without
    // a dialog of its own it is the plain open dialog.
    virtual QString openPicture(const QString& title, const QString& filter, const QString& folder = {}) {
        return openFile(title, filter, folder);
    }
    virtual QString saveFile(const QString& title, const QString& filter, const QString& defaultExt = {},
                             const QString& folder = {}) = 0;
    // Open dialog that takes any name typed, whether the file exists or not
    // (the caller reports a missing one itself); defaultExt is added to a name
    // typed without one.
    virtual QString openAnyFile(const QString& title, const QString& filter, const QString& defaultExt = {},
                                const QString& folder = {}) {
        (void)defaultExt;
        return openFile(title, filter, folder);
    }
    virtual bool chooseColor(QColor& color) = 0;
    // A line of text typed by the user; empty when cancelled (or where nobody can type).
    virtual QString askText(const QString& title, const QString& label, const QString& initial = {}) {
        return {};
    }
};

// The real dialogs. A file dialog given no folder opens in the folder of the
// file last chosen in any of them during this run.
class WidgetPrompts : public Prompts {
public:
    explicit WidgetPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void message(const QString& text) override;
    Answer question(const QString& text) override;
    QString openFile(const QString& title, const QString& filter, const QString& folder) override;
    QString openPicture(const QString& title, const QString& filter, const QString& folder) override;
    QString saveFile(const QString& title, const QString& filter, const QString& defaultExt,
                     const QString& folder) override;
    QString openAnyFile(const QString& title, const QString& filter, const QString& defaultExt,
                        const QString& folder) override;
    bool chooseColor(QColor& color) override;
    QString askText(const QString& title, const QString& label, const QString& initial) override;

    // "Bitmap|*.bmp|Jpeg|*.jpg;*.jpeg;" -> "Bitmap (*.bmp);;Jpeg (*.jpg *.jpeg)"; names are
    // trimmed, entries without a pattern and a dangling name are dropped.
    static QString toQtFilter(const QString& filter);

private:
    QString startFolder(const QString& folder) const;
    QString remember(const QString& chosen);

    QWidget* parent_;
    QString lastFolder_;
};

} // namespace tavorn
