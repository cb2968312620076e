#include "platform/prompts.h"

#include <QColorDialog>
#include <QFileDialog>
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
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QChar(';'), QChar(' ')));
    return out.join(QStringLiteral(";;"));
}

QString WidgetPrompts::openFile(const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(parent_, title, folder, toQtFilter(filter));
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
