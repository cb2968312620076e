/*
 * Shows the program's messages and questions as modal Qt dialogs and hands back plain values. The
 * file dialogs all take one path: toQtFilter rewrites the caller's filter, prepare sets the common
 * look, exec blocks until the dialog closes, and the chosen path comes back, or an empty string on
 * cancel. openFile, openPicture and saveFile also share lastFolder_, which startFolder reads
 * before the dialog opens and remember updates after a file is chosen.
 */
#include "platform/prompts.h"

#include <QInputDialog>

#include "platform/picture_preview.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeView>

namespace tavorn {

static QString displayText(const QString& text) {
    QString t = text;
    // Pairs go first, so that "a\r\nb" becomes "a\nb". With the single "\r" replaced first, the
    // same text would come out with two line breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QChar('\r'), QChar('\n'));
    return t;
}

void WidgetPrompts::message(const QString& text) {
    QMessageBox::information(parent_, QStringLiteral("Tavorn Image"), displayText(text));
}

Prompts::Answer WidgetPrompts::question(const QString& text) {
    auto r = QMessageBox::question(parent_, QStringLiteral("Tavorn Image"), displayText(text),
                                   QMessageBox::Yes | QMessageBox::No);
    // Whatever is not Yes counts as No, including closing the box with Escape. Cancel is never
    // returned from here.
    return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString WidgetPrompts::toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QChar('|'));
    QStringList out;
    // Steps over whole name and pattern pairs. "Bitmap|*.bmp|Jpeg" splits into three parts, so the
    // loop ends at i = 2, where the name has no pattern after it.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "*.jpg;*.jpeg;" ends with a separator: no empty pattern may reach Qt.
        QStringList patterns = parts[i + 1].split(QChar(';'), Qt::SkipEmptyParts);
        // A pattern of blanks only, as in "*.jpg; ;", passes SkipEmptyParts and becomes empty
        // here, which is why empty ones are removed again after trimming.
        for (QString& p : patterns) p = p.trimmed();
        patterns.removeAll(QString());
        if (patterns.isEmpty()) continue;
        const QString name = parts[i].trimmed();
        // Both values go into one arg() call, so a "%2" inside a filter name stays as text and is
        // not replaced by the patterns. An entry with no name shows its patterns as its name.
        out << QStringLiteral("%1 (%2)").arg(name.isEmpty() ? patterns.join(QChar(' ')) : name,
                                              patterns.join(QChar(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

namespace {

// Our filter names already carry their pattern ("Jpeg (*.jpg)"): Qt's copy
// of the patterns after them is hidden. The detail list's columns take the
// width of what they show, so no size is cut to "414...tes".
void prepare(QFileDialog& dlg) {
    // This has to come before the findChild below: the tree view is a child widget of Qt's own
    // dialog, and a native dialog has none to find. If the tree is not found, the columns simply
    // keep their default widths.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    if (auto* tree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        // Otherwise the last column would take all the leftover width, whatever it shows.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setMinimumSectionSize(60);
    }
}

} // namespace

QString WidgetPrompts::startFolder(const QString& folder) const {
    return folder.isEmpty() ? lastFolder_ : folder;
}

QString WidgetPrompts::remember(const QString& chosen) {
    // Keeps the folder, not the file: "/pics/a.png" leaves "/pics". A cancelled dialog arrives
    // here as an empty string at most, and must not wipe the folder kept from before.
    if (!chosen.isEmpty()) lastFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

QString WidgetPrompts::openFile(const QString& title, const QString& filter, const QString& folder) {
    QFileDialog dlg(parent_, title, startFolder(folder), toQtFilter(filter));
    prepare(dlg);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return remember(dlg.selectedFiles().first());
}

QString WidgetPrompts::openAnyFile(const QString& title, const QString& filter, const QString& defaultExt,
                                   const QString& folder) {
    QFileDialog dlg(parent_, title, folder, toQtFilter(filter));
    prepare(dlg);
    dlg.setFileMode(QFileDialog::AnyFile); // no "file not found" of its own
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // The suffix is added to a typed name that has none: "photo" with "jpg" comes back as
    // "photo.jpg".
    if (!defaultExt.isEmpty()) dlg.setDefaultSuffix(defaultExt);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

QString WidgetPrompts::openPicture(const QString& title, const QString& filter, const QString& folder) {
    // Qt's own dialog, so the preview pane can sit in its layout.
    QFileDialog dlg(parent_, title, startFolder(folder), toQtFilter(filter));
    dlg.setObjectName(QStringLiteral("abre"));
    prepare(dlg);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog is the parent, so the pane is destroyed with it when this function returns.
    auto* preview = new PicturePreview(&dlg);
    // columnCount() is one past the last column in use, so the pane gets a new column at the right
    // edge, spanning all the existing rows. A layout that is not a grid takes it at its end.
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (dlg.layout())
        dlg.layout()->addWidget(preview);
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, &PicturePreview::showFile);
    // A name typed into the name box is previewed as soon as it names a file.
    if (auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // textEdited reports only what the user types, not names the dialog puts in the box
        // itself, which currentChanged covers. The lambda may hold the dialog by reference because
        // the connection ends with the pane, which the dialog owns.
        QObject::connect(name, &QLineEdit::textEdited, preview, [&dlg, preview](const QString& text) {
            // A relative name is looked up in the folder now shown, while an absolute path is
            // taken as it is. A half-typed name matches no file and leaves the last preview in
            // place.
            const QFileInfo typed(QDir(dlg.directory()).filePath(text));
            if (!text.isEmpty() && typed.isFile()) preview->showFile(typed.absoluteFilePath());
        });
    }
    // Qt's default size leaves the name and size columns cut once the pane is in.
    dlg.resize(dlg.sizeHint().expandedTo(QSize(820, 480)));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return remember(dlg.selectedFiles().first());
}

QString WidgetPrompts::saveFile(const QString& title, const QString& filter, const QString& defaultExt,
                                const QString& folder) {
    QFileDialog dlg(parent_, title, startFolder(folder), toQtFilter(filter));
    prepare(dlg);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontConfirmOverwrite); // the callers ask themselves
    if (!defaultExt.isEmpty()) dlg.setDefaultSuffix(defaultExt);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return remember(dlg.selectedFiles().first());
}

bool WidgetPrompts::chooseColor(QColor& color) {
    QColor c = QColorDialog::getColor(color, parent_);
    // Cancelling gives an invalid colour, and the caller's colour is then left as it was.
    if (!c.isValid()) return false;
    color = c;
    return true;
}

} // namespace tavorn

namespace tavorn {

QString WidgetPrompts::askText(const QString& title, const QString& label, const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, initial, &ok);
    // isEmpty() is true both for a cancelled dialog and for an empty line that was accepted, so
    // callers cannot tell the two apart that way.
    return ok ? text : QString();
}

} // namespace tavorn
