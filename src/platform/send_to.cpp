/*
 * Creates, finds and removes the desktop entry that lets file managers open pictures with this
 * program. The object holds only the program path and the target folder; entryPath joins the
 * folder and the file name for create, remove and exists. An empty folder means there is nowhere
 * to put the entry, and all three then return false.
 */
#include "platform/send_to.h"

#include "picture/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tavorn {

namespace {

// Escapes of a desktop entry "string" value.
QString stringValue(const QString& s) {
    QString out;
    // Each character is looked at once, so the backslashes added here are not escaped again.
    for (QChar c : s) {
        if (c == QChar('\\')) out += QStringLiteral("\\\\");
        else if (c == QChar('\n')) out += QStringLiteral("\\n");
        else if (c == QChar('\r')) out += QStringLiteral("\\r");
        else if (c == QChar('\t')) out += QStringLiteral("\\t");
        else out += c;
    }
    return out;
}

} // namespace

SendToEntry::SendToEntry(const QString& programPath, const QString& applicationsFolder)
    : programPath_(programPath), folder_(applicationsFolder) {}

SendToEntry SendToEntry::forUser(const QString& programPath) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // mkpath also succeeds when the folder is already there. If it cannot be made, the path is
    // cleared and the object behaves as having no folder.
    if (!folder.isEmpty() && !QDir().mkpath(folder)) folder.clear();
    return SendToEntry(programPath, folder);
}

QString SendToEntry::entryPath() const {
    if (folder_.isEmpty()) return {};
    return QDir(folder_).filePath(QString::fromLatin1(kFileName));
}

bool SendToEntry::exists() const {
    const QString p = entryPath();
    return !p.isEmpty() && QFileInfo::exists(p);
}

QString SendToEntry::execArgument(const QString& arg) {
    // Inside double quotes the characters " ` $ \ take a backslash; a literal
    // '%' is written "%%" so it is not taken for a field code.
    QString quoted = QStringLiteral("\"");
    // For example, a$b% becomes "a\$b%%", with the outer quotes part of the result.
    for (QChar c : arg) {
        if (c == QChar('"') || c == QChar('`') || c == QChar('$') || c == QChar('\\')) quoted += QChar('\\');
        if (c == QChar('%')) quoted += QChar('%');
        quoted += c;
    }
    quoted += QChar('"');
    return quoted;
}

QString SendToEntry::desktopEntryText(const QString& programPath) {
    QString folder = QFileInfo(programPath).absolutePath();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Tavorn Image\n");
    text += QStringLiteral("Comment=Tavorn Conversor\n");
    // Two layers of escaping, in this order: first the quoting of the argument, then the escapes
    // of the string value. A '$' becomes \$ and then \\$ in the file, and a reader undoes them in
    // reverse. The %f stays outside the quotes, so it is still a field code, replaced by the
    // chosen file.
    text += QStringLiteral("Exec=") + stringValue(execArgument(programPath)) + QStringLiteral(" %f\n");
    text += QStringLiteral("Path=") + stringValue(folder) + QChar('\n');
    text += QStringLiteral("MimeType=image/bmp;image/jpeg;image/png;image/gif;image/x-pcx;image/vnd.zbrush.pcx;image/webp;image/tiff;image/avif;image/heic;image/heif;\n");
    text += QStringLiteral("Terminal=false\n");
    // Offered for pictures by the file manager, not listed in the menus.
    text += QStringLiteral("NoDisplay=true\n");
    return text;
}

bool SendToEntry::create() {
    // Checked again at each call, since the folder may have gone after the object was made.
    if (folder_.isEmpty() || !QFileInfo(folder_).isDir()) return false;
    const QByteArray text = desktopEntryText(programPath_).toUtf8();
    try {
        writeFile(entryPath().toStdString(),
                  std::span(reinterpret_cast<const uint8_t*>(text.constData()), size_t(text.size())));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool SendToEntry::remove() {
    const QString p = entryPath();
    if (p.isEmpty()) return false;
    // exists() follows links, so a link whose target is gone looks missing. The isSymLink test
    // lets such a link be removed too, instead of being reported as already gone.
    if (!QFileInfo(p).exists() && !QFileInfo(p).isSymLink()) return true;
    return QFile::remove(p);
}

} // namespace tavorn
