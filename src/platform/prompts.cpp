#include "platform/prompts.h"

#include "platform/picture_preview.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>

namespace tavorn {

static QString displayText(const QString& text) {
    QString t = text;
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
    return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString WidgetPrompts::toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QChar('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "*.jpg;*.jpeg;" ends with a separator: no empty pattern may reach Qt.
        QStringList patterns = parts[i + 1].split(QChar(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        patterns.removeAll(QString());
        if (patterns.isEmpty()) continue;
        const QString name = parts[i].trimmed();
        out << QStringLiteral("%1 (%2)").arg(name.isEmpty() ? patterns.join(QChar(' ')) : name,
                                              patterns.join(QChar(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

QString WidgetPrompts::openFile(const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(parent_, title, folder, toQtFilter(filter));
}

QString WidgetPrompts::openPicture(const QString& title, const QString& filter, const QString& folder) {
    // Qt's own dialog, so the preview pane can sit in its layout.
    QFileDialog dlg(parent_, title, folder, toQtFilter(filter));
    dlg.setObjectName(QStringLiteral("abre"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    auto* preview = new PicturePreview(&dlg);
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    else if (dlg.layout())
        dlg.layout()->addWidget(preview);
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, &PicturePreview::showFile);
    // Qt's default size leaves the name and size columns cut once the pane is in.
    dlg.resize(dlg.sizeHint().expandedTo(QSize(820, 480)));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

QString WidgetPrompts::saveFile(const QString& title, const QString& filter, const QString& defaultExt,
                                const QString& folder) {
    QFileDialog dlg(parent_, title, folder, toQtFilter(filter));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontConfirmOverwrite); // the callers ask themselves
    if (!defaultExt.isEmpty()) dlg.setDefaultSuffix(defaultExt);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

bool WidgetPrompts::chooseColor(QColor& color) {
    QColor c = QColorDialog::getColor(color, parent_);
    if (!c.isValid()) return false;
    color = c;
    return true;
}

} // namespace tavorn
