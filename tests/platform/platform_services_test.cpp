// The services behind the main window's commands, checked against stand-in
// programs placed first on PATH that record the arguments they receive.
#include "picture/file_write.h"
#include "picture/picture.h"
#include "platform/launcher.h"
#include "platform/mailer.h"
#include "support/scripted_prompts.h"
#include "platform/send_to.h"
#include "platform/user_registry.h"
#include "platform/web.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <filesystem>

#include <sys/stat.h>

using namespace tavorn;

namespace {

QString qpath(const test::TempDir& d) { return QString::fromStdString(d.path().string()); }

// A file that cannot be opened reads as empty text, the same as an empty file.
QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// PATH with a folder of stand-ins in front; restored afterwards.
class StandIns {
public:
    // The old PATH is saved before it is changed, and bin_ already exists when the body puts its
    // folder in front. The rest of PATH stays behind it, so the script's own sh and mv are still
    // found.
    StandIns() : oldPath_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(qpath(bin_)) + ":" + oldPath_);
    }
    ~StandIns() { qputenv("PATH", oldPath_); }
    // A program that writes each argument on its own line to <name>.args, then exits with `status`.
    QString add(const QString& name, int status = 0) {
        const QString record = recordFile(name);
        // The arguments go to a .tmp file, the working folder to a .cwd file, and only then does
        // mv give the record its final name. A test that sees the record can therefore rely on
        // both being complete. Writing straight to the final name would let argsOf() read half a
        // list.
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                                   "printf '%s\\n' \"$(pwd)\" > '%1.cwd'\n"
                                   "mv '%1.tmp' '%1'\n"
                                   "exit %2\n")
                                   .arg(record)
                                   .arg(status);
        const QString path = QDir(qpath(bin_)).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        // Linux refuses to run a file that is still open for writing, so it is closed before
        // anything can start it.
        f.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }
    QString recordFile(const QString& name) const { return QDir(qpath(out_)).filePath(name + ".args"); }
    // The recorded arguments, once the stand-in has run.
    QStringList argsOf(const QString& name) const {
        const QString file = recordFile(name);
        // The marker keeps a program that never ran apart from one that ran without arguments,
        // which gives an empty list.
        if (!QTest::qWaitFor([&] { return QFile::exists(file); }, 10000)) return {QStringLiteral("<not run>")};
        QStringList lines = readText(file).split(QChar('\n'));
        // Each argument ends in a newline, so the split leaves one empty piece at the end:
        // "a\nb\n" gives "a", "b", "". With no arguments the empty text still gives one empty
        // piece, and removing it leaves an empty list.
        lines.removeLast();
        return lines;
    }
    // Does not wait by itself: call argsOf() first, since the folder is recorded before the file
    // that argsOf() waits for.
    QString cwdOf(const QString& name) const { return readText(recordFile(name) + ".cwd").trimmed(); }
    QString binFolder() const { return qpath(bin_); }

private:
    QByteArray oldPath_;
    test::TempDir bin_, out_;
};

} // namespace

// ---- Send To entry ----

TEST(SendTo, EntryOpensPicturesWithTheProgram) {
    test::TempDir apps;
    SendToEntry entry(QStringLiteral("/opt/Tavorn Image/tavorn-image"), qpath(apps));
    ASSERT_TRUE(entry.create());
    EXPECT_EQ(entry.entryPath(), QDir(qpath(apps)).filePath(QStringLiteral("tavorn-image.desktop")));
    QSettings desktop(entry.entryPath(), QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(desktop.value("Type").toString(), QStringLiteral("Application"));
    EXPECT_EQ(desktop.value("Name").toString(), QStringLiteral("Tavorn Image"));
    const QString text = readText(entry.entryPath());
    // The raw text is checked as well as the parsed values, because QSettings takes quotes and
    // escapes away while reading. The newlines at both ends make the match cover a whole line. The
    // program's folder has a space, so the path is quoted while %f stays outside the quotes.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/Tavorn Image/tavorn-image\" %f\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nPath=/opt/Tavorn Image\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\nMimeType=image/bmp;image/jpeg;image/png;image/gif;image/x-pcx;image/vnd.zbrush.pcx;image/webp;image/tiff;image/avif;image/heic;image/heif;\n")));
    if (test::haveProgram("desktop-file-validate")) {
        std::string out, err;
        EXPECT_EQ(test::runProgram({"desktop-file-validate", entry.entryPath().toStdString()}, &out, &err), 0)
            << out << err;
    }
    ASSERT_TRUE(entry.remove());
    EXPECT_FALSE(entry.exists());
    EXPECT_TRUE(entry.remove()) << "a missing entry is not an error";
}

TEST(SendTo, ExecArgumentQuoting) {
    // Read without the C++ escapes, the quote, dollar, backquote and backslash each gain a
    // backslash and the percent sign is doubled: /100%/p becomes "/100%%/p", with the quotes part
    // of the result.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/tavorn", "\"/usr/bin/tavorn\""},
        {"/a b/$HOME`x`", "\"/a b/\\$HOME\\`x\\`\""},
        {"/q\"uote", "\"/q\\\"uote\""},
        {"/back\\slash", "\"/back\\\\slash\""},
        {"/100%/p", "\"/100%%/p\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SendToEntry::execArgument(QString::fromUtf8(in)), QString::fromUtf8(out));
    // In the file the Exec value's own backslashes are escaped once more.
    const QString text = SendToEntry::desktopEntryText(QStringLiteral("/back\\slash/p"));
    // One backslash in the path becomes two in the quoted argument and four in the file; the eight
    // written here are those four in C++ form.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/back\\\\\\\\slash/p\" %f\n"))) << text.toStdString();
}

// A write cut off halfway (the file-size limit reached, as on a full disk)
// leaves the entry that was there, with no half file beside it.
TEST(SendTo, AWriteCutOffHalfwayKeepsTheEarlierEntry) {
    test::TempDir apps;
    SendToEntry entry(QStringLiteral("/usr/bin/tavorn-image"), qpath(apps));
    const Bytes old{'o', 'l', 'd'};
    writeFile(entry.entryPath().toStdString(), old);
    {
        // The MimeType line alone is longer than 64 bytes, so the entry cannot be written whole.
        // The limit's scope closes before the checks below.
        test::FileSizeLimit limit(64);
        EXPECT_FALSE(entry.create());
    }
    EXPECT_EQ(readFile(entry.entryPath().toStdString()), old);
    // Counts everything in the folder: a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(apps.path()), {}), 1);
}

TEST(SendTo, NoApplicationsFolderDoesNothing) {
    test::TempDir base;
    const QString absent = QDir(qpath(base)).filePath(QStringLiteral("absent"));
    SendToEntry entry(QStringLiteral("/usr/bin/tavorn-image"), absent);
    EXPECT_FALSE(entry.create());
    EXPECT_FALSE(QFileInfo::exists(absent));
    // With no folder at all, remove() fails too, unlike a missing entry in a real folder, which
    // counts as removed.
    SendToEntry none(QStringLiteral("/usr/bin/tavorn-image"), QString());
    EXPECT_FALSE(none.create());
    EXPECT_FALSE(none.remove());
    EXPECT_TRUE(none.entryPath().isEmpty());
}

// ---- Registry ----

TEST(UserRegistry, WritesTheProgramFolder) {
    test::TempDir dir;
    const QString ini = QDir(qpath(dir)).filePath(QStringLiteral("Tavorn Soft.conf"));
    {
        UserRegistry reg(ini);
        ASSERT_TRUE(reg.writeProgramFolder(QStringLiteral("/opt/tavorn/")));
    }
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("path").toString(), QStringLiteral("/opt/tavorn/"));
    UserRegistry again(ini);
    // The second write replaces the value stored by the first.
    ASSERT_TRUE(again.writeProgramFolder(QStringLiteral("/home/u/tavorn/")));
    EXPECT_EQ(again.programFolder(), QStringLiteral("/home/u/tavorn/"));
    EXPECT_FALSE(again.firstPlugin().has_value()) << "no plug-in registered";
}

TEST(UserRegistry, FirstPluginOnly) {
    test::TempDir dir;
    const QString ini = QDir(qpath(dir)).filePath(QStringLiteral("Tavorn Soft.conf"));
    {
        // QSettings writes its changes out at the latest when destroyed, so the block puts them on
        // disk before UserRegistry opens the file.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("path", "/opt/tavorn/");
        s.setValue("plugins/Converter", "/usr/local/bin/convert-plugin");
        s.setValue("plugins/Zoom", "/usr/local/bin/zoom-plugin");
    }
    UserRegistry reg(ini);
    // Two plug-ins are stored and one comes back: its key is the caption and its value the
    // program.
    const auto plugin = reg.firstPlugin();
    ASSERT_TRUE(plugin.has_value());
    EXPECT_EQ(plugin->caption, QStringLiteral("Converter"));
    EXPECT_EQ(plugin->program, QStringLiteral("/usr/local/bin/convert-plugin"));
}

TEST(UserRegistry, UnwritableStoreReportsFailure) {
    test::TempDir dir;
    const QString folder = QDir(qpath(dir)).filePath(QStringLiteral("ro"));
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    UserRegistry reg(QDir(folder).filePath(QStringLiteral("Tavorn Soft.conf")));
    // The result is kept and checked later, so that the folder gets its write permission back
    // first, whatever the outcome; without it the temporary folder could not be emptied if a file
    // had been made.
    const bool wrote = reg.writeProgramFolder(QStringLiteral("/opt/tavorn/"));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // Root is not held back by permission bits, so for root the write may succeed and nothing is
    // checked.
    if (::geteuid() != 0) {
        EXPECT_FALSE(wrote);
    }
}

// ---- Launcher ----

TEST(Launcher, StartsWithAnArgumentListAndNoShell) {
    StandIns bin;
    bin.add(QStringLiteral("editor-standin"));
    Launcher launcher;
    // Spaces, a semicolon and $(id) would be split or run by a shell. The file need not exist:
    // what counts is that the name arrives as one unchanged argument.
    const QString file = bin.binFolder() + QStringLiteral("/work dir/editar.bmp; rm -rf x $(id)");
    ASSERT_TRUE(launcher.startEditor(QStringLiteral("editor-standin"), file));
    EXPECT_EQ(bin.argsOf(QStringLiteral("editor-standin")), QStringList{file});
}

TEST(Launcher, PluginGetsTheBareNameInOurCurrentFolder) {
    StandIns bin;
    bin.add(QStringLiteral("plugin-standin"));
    Launcher launcher;
    ASSERT_TRUE(launcher.startPlugin(bin.binFolder() + QStringLiteral("/plugin-standin"), QStringLiteral("exporta.png")));
    EXPECT_EQ(bin.argsOf(QStringLiteral("plugin-standin")), QStringList{QStringLiteral("exporta.png")});
    // The plug-in gets no folder with the name, so it can find the file only if it starts in the
    // folder this process is in.
    EXPECT_EQ(bin.cwdOf(QStringLiteral("plugin-standin")), QDir::currentPath());
}

TEST(Launcher, NewCopyHasNoArgumentsAndMissingProgramsFail) {
    StandIns bin;
    const QString self = bin.add(QStringLiteral("tavorn-image"));
    Launcher launcher;
    ASSERT_TRUE(launcher.startNewCopy(self));
    EXPECT_EQ(bin.argsOf(QStringLiteral("tavorn-image")), QStringList{});
    // A program that is not there must be reported at once by the return value, and so must an
    // empty program name.
    EXPECT_FALSE(launcher.startNewCopy(bin.binFolder() + QStringLiteral("/gone")));
    EXPECT_FALSE(launcher.start(QString(), {}));
    EXPECT_STREQ(kNewCopyFailedMessage, "Erro Interno\rErro ao iniciar nova instância!");
}

// ---- Mail ----

namespace {
// Sends and waits for the outcome.
std::optional<bool> sendAndWait(Mailer& mailer, const QString& file) {
    // Stays empty until the callback runs, so a missing answer after ten seconds differs from a
    // reported failure. The wait keeps the event loop turning, which lets the outcome arrive.
    std::optional<bool> outcome;
    mailer.send(file, QString::fromUtf8(kMailBody), [&](bool ok) { outcome = ok; });
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, 10000);
    return outcome;
}
} // namespace

TEST(Mailer, HandsTheFileAndBodyToXdgEmail) {
    StandIns bin;
    bin.add(QStringLiteral("xdg-email"));
    Mailer mailer;
    const QString file = bin.binFolder() + QStringLiteral("/tavorn-image-1000/preview.jpg");
    EXPECT_EQ(sendAndWait(mailer, file), std::optional<bool>(true));
    EXPECT_EQ(bin.argsOf(QStringLiteral("xdg-email")),
              (QStringList{QStringLiteral("--attach"), file, QStringLiteral("--body"),
                           QStringLiteral("Tem imagem prá você")}));
}

TEST(Mailer, FailureOrAbsenceShowsTheMessage) {
    const QString expected = QStringLiteral("Erro ao enviar email\rÉ possível que o OutLook não esteja \rconfigurado corretamente");
    {
        StandIns bin;
        bin.add(QStringLiteral("xdg-email"), 3); // no mail client found
        Mailer mailer;
        ScriptedPrompts prompts;
        mailer.sendPicture(bin.binFolder() + QStringLiteral("/preview.jpg"), prompts);
        // The failure is known only after the program has started and exited with 3, so the
        // message needs a wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !prompts.messages.isEmpty(); }, 10000));
        EXPECT_EQ(prompts.messages, QStringList{expected});
    }
    {
        StandIns bin;
        const QByteArray old = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.binFolder())); // nothing there
        Mailer mailer;
        ScriptedPrompts prompts;
        mailer.sendPicture(bin.binFolder() + QStringLiteral("/preview.jpg"), prompts);
        qputenv("PATH", old);
        // No wait here: a program that cannot be started must give its message before
        // sendPicture() returns.
        EXPECT_EQ(prompts.messages, QStringList{expected});
    }
}

// ---- Web ----

namespace {
// QDesktopServices calls the handler by its name, so it has to be a slot of a Q_OBJECT class;
// being declared in a .cpp file, the class needs the .moc include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls << url; }
};
} // namespace

TEST(Web, WebSiteAndContactGoToTheDesktop) {
    UrlCatcher catcher;
    // While these handlers are set, both schemes come to the catcher and no browser or mail
    // program opens. They are unset before the catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "handle");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "handle");
    EXPECT_TRUE(Web::openWebSite());
    EXPECT_TRUE(Web::openContact());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0], QUrl(QString::fromLatin1(kWebSiteUrl)));
    // Scheme and path are compared separately, so a query after the address would not matter.
    EXPECT_EQ(catcher.urls[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(catcher.urls[1].path(), QString::fromLatin1(kContactAddress));
}

#include "platform_services_test.moc"
