// The main window's commands on the real window: dialogs answered by script,
// outside programs replaced by small stand-in programs that record how they
// were started.
#include "support/find_child.h"
#include "support/main_window_inside.h"
#include "mainwin_fixture.h"

#include "picture/codecs.h"
#include "picture/file_write.h"
#include "picture/picture.h"
#include "platform/mailer.h"
#include "platform/prompts.h"
#include "platform/user_registry.h"
#include "workbench/main_commands.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace tavorn::test {
namespace {

namespace fs = std::filesystem;

// A stand-in program: records its arguments (one a line) and its current
// folder into `record`, then exits with `status`.
std::string writeStandIn(const fs::path& path, const fs::path& record, int status = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path);
    // The record is written under a ".part" name and then renamed within the same folder, so a
    // test that waits for `record` to exist finds it complete. Its first line is the current
    // folder, and each argument follows on its own line; two arguments thus give three lines. The
    // paths stand in single quotes, which keeps blanks whole but rules out an apostrophe in them.
    f << "#!/bin/sh\n"
      << "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << record.string() << ".part'\n"
      << "mv '" << record.string() << ".part' '" << record.string() << "'\n"
      << "exit " << status << "\n";
    // Closing flushes the script and ends the writing before it is made executable; Linux can
    // refuse to run a file that is still open for writing.
    f.close();
    ::chmod(path.c_str(), 0755);
    return path.string();
}

// A missing file gives an empty list, not an error, so callers wait for the record first. An
// argument with a line break in it would count as two.
std::vector<std::string> lines(const fs::path& file) {
    std::ifstream f(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(prog());
        fs::create_directories(work());
        fs::create_directories(cwd());
        settings.values.oani = false;
        // The folders are handed over with a trailing slash, and the registry test expects the
        // program folder back in that same form. The work folder serves as the third folder too.
        win = std::make_unique<MainWindow>(prog().string() + "/", work().string() + "/", work().string() + "/",
                                           &settings, &prompts);
        MainCommands::Options o;
        // Points at nothing, so "Novo1" fails by default and no test starts a second program by
        // accident.
        o.executablePath = QString::fromStdString((dir.path() / "no-such-program").string());
        // Stands in for ending the process, which would take the test run with it; the calls are
        // only counted.
        o.exitProgram = [this] { ++exitCalls; };
        commands = new MainCommands(*win, std::move(o));
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    }
    void TearDown() override {
        // A SetUp that failed early may have left no window, hence the check.
        if (win) inside(win).warningBlinkTimer->stop();
        // The window was given the addresses of `settings` and `prompts`, so it goes while both
        // still exist.
        win.reset();
    }

    // A blank in the work folder's name: the editor must still get one argument.
    fs::path work() const { return dir.path() / "trab alho"; }
    fs::path prog() const { return dir.path() / "prog"; }
    // Made the current folder around plug-in calls, so that what they write there can be told from
    // the test's other files.
    fs::path cwd() const { return dir.path() / "atual"; }

    // Saves under the temporary folder and returns the full path, ready for LoadPicture or a
    // scripted dialog answer.
    QString picture(const std::string& name, const Picture& p) const {
        const fs::path path = dir.path() / name;
        p.save(path.string());
        return QString::fromStdString(path.string());
    }
    QString bmp(const std::string& name) const {
        return picture(name, Picture::fromBitmap(gradientBitmap(64, 48)));
    }
    // The JPEG must exist as soon as LoadPicture returns; nothing is waited for. A failed ASSERT
    // leaves only this helper: the test is marked as failed but goes on with its next line.
    void load(const QString& path) {
        win->LoadPicture(path);
        ASSERT_TRUE(win->jpegGenerated());
    }
    QString oldName() const { return need<QLabel>(win.get(), "oldinfoname")->text(); }
    QAction* action(const char* name) const { return need<QAction>(win.get(), name); }
    QToolButton* button(const char* name) const { return need<QToolButton>(win.get(), name); }

    TempDir dir;
    FixedSettings settings;
    ScriptedPrompts prompts;
    std::unique_ptr<MainWindow> win;
    MainCommands* commands = nullptr;
    int exitCalls = 0;
};

// ---- registry and plug-in ----

TEST_F(CommandsTest, RegistryStoresThePathAndOnlyTheFirstPlugin) {
    const QString ini = QString::fromStdString((dir.path() / "registry.ini").string());
    {
        // The inner block closes the file, and so flushes it, before UserRegistry reads it.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[plugins]\nAPrimeiro=/opt/primeiro\nBSegundo=/opt/segundo\n");
    }
    UserRegistry registry(ini);
    MainCommands::setUpRegistry(*win, registry);
    EXPECT_EQ(inside(win).pluginAction->text(), QStringLiteral("APrimeiro"));
    EXPECT_EQ(inside(win).PluginCommand, QStringLiteral("/opt/primeiro"));
    EXPECT_EQ(inside(win).pluginsMenu->actions().size(), 1);
    // Read through a second UserRegistry on the same file, so the value has to come from the
    // settings and not from the first object's members.
    EXPECT_EQ(UserRegistry(ini).programFolder(), QString::fromStdString(prog().string() + "/"));
}

TEST_F(CommandsTest, NoPluginLeavesOneBlankEntryThatDoesNothing) {
    UserRegistry registry(QString::fromStdString((dir.path() / "empty.ini").string()));
    MainCommands::setUpRegistry(*win, registry);
    ASSERT_EQ(inside(win).pluginsMenu->actions().size(), 1);
    EXPECT_TRUE(inside(win).pluginAction->text().isEmpty());
    EXPECT_TRUE(inside(win).PluginCommand.isEmpty());

    // With a picture loaded, the silence that follows is due to the missing plug-in and not to a
    // missing picture.
    load(bmp("a.bmp"));
    const QString before = QDir::currentPath();
    // The current folder belongs to the whole process. It is put back right after the trigger, so
    // that later tests do not run in a folder that is deleted with this fixture.
    QDir::setCurrent(QString::fromStdString(cwd().string()));
    inside(win).pluginAction->trigger();
    QDir::setCurrent(before);
    EXPECT_TRUE(fs::is_empty(cwd()));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CommandsTest, PluginGetsExportaFileInTheCurrentFolder) {
    const fs::path record = dir.path() / "plugin.txt";
    const std::string program = writeStandIn(dir.path() / "bin" / "plugin", record);
    const QString ini = QString::fromStdString((dir.path() / "registry.ini").string());
    // The temporary QSettings writes its value out when it is destroyed at the end of this
    // statement, before the registry opens the file. The blank in the name checks that it comes
    // back unchanged as the caption.
    QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("plugins/Meu Plugin"), QString::fromStdString(program));
    UserRegistry registry(ini);
    MainCommands::setUpRegistry(*win, registry);
    EXPECT_EQ(inside(win).pluginAction->text(), QStringLiteral("Meu Plugin"));

    // A JPEG original holds a bitmap once compared: the plug-in gets a BMP.
    JpegOptions jo;
    jo.progressive = false;
    Picture jpeg = Picture::decode(encodeJpeg(gradientBitmap(64, 48), jo), ".jpg");
    load(picture("foto.jpg", jpeg));
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(cwd().string()));
    inside(win).pluginAction->trigger();
    QDir::setCurrent(before);

    const fs::path written = cwd() / "exporta.bmp";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(Picture::load(written.string()).kind(), PictureKind::Bitmap);
    EXPECT_EQ(Picture::load(written.string()).width(), 64);
    TAVORN_WAIT_FOR(fs::exists(record), 10000);
    // The plug-in is started in the folder that holds the export and gets the bare file name, so
    // the name resolves only from there.
    EXPECT_EQ(lines(record), (std::vector<std::string>{cwd().string(), "exporta.bmp"}));
}

TEST_F(CommandsTest, PluginWithoutPictureWritesNothing) {
    const fs::path record = dir.path() / "plugin.txt";
    // The plug-in is put in place by hand, command and action data alike, without going through
    // setUpRegistry.
    inside(win).PluginCommand = QString::fromStdString(writeStandIn(dir.path() / "bin" / "plugin", record));
    inside(win).pluginAction->setData(true);
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(cwd().string()));
    inside(win).pluginAction->trigger();
    QDir::setCurrent(before);
    TAVORN_WAIT_FOR(fs::exists(record), 10000);
    // The plug-in is started even so, with a name for which no file exists. The record lies
    // outside cwd(), so that folder must stay empty.
    EXPECT_EQ(lines(record), (std::vector<std::string>{cwd().string(), "exportanil"}));
    EXPECT_TRUE(fs::is_empty(cwd()));
}

// ---- open and save ----

TEST_F(CommandsTest, OpenUsesItsTitleAndFilterAndLoadsTheChoice) {
    prompts.files << bmp("aberta.bmp");
    button("SpeedButton9")->click();
    ASSERT_EQ(prompts.filtersSeen.size(), 1);
    EXPECT_EQ(oldName(), QStringLiteral("aberta.bmp"));

    // Cancelled: nothing changes.
    action("abrir1")->trigger();
    // The one scripted answer was used up by the first dialog, and an empty queue counts as a
    // cancelled dialog.
    EXPECT_EQ(oldName(), QStringLiteral("aberta.bmp"));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// The open dialog's types, as the dialog matches names against them.
struct OpenTypes {
    // Splits the converted filter into one list of patterns for each type. The last opening
    // bracket is taken because a label may hold brackets itself: "Fotos (todas) (*.bmp *.jpg)"
    // gives "*.bmp" and "*.jpg" once the closing bracket is cut off.
    explicit OpenTypes(const QString& filter) {
        for (const QString& entry : WidgetPrompts::toQtFilter(filter).split(QStringLiteral(";;"))) {
            const qsizetype open = entry.lastIndexOf(QChar('('));
            patterns << entry.mid(open + 1).chopped(1).split(QChar(' '), Qt::SkipEmptyParts);
        }
    }
    // Whether a file of this name shows under one of the types.
    bool lists(const QString& name) const {
        // One matching type is enough, since the user can switch between them. QDir::match ignores
        // case, so "A.BMP" counts as well.
        return std::any_of(patterns.begin(), patterns.end(), [&](const QStringList& p) { return QDir::match(p, name); });
    }
    // Whether it shows under the first type, the one the dialog opens with.
    bool listsAtFirst(const QString& name) const { return !patterns.empty() && QDir::match(patterns.front(), name); }
    // Kept in the dialog's order, so the front entry is the type it opens with.
    QList<QStringList> patterns;
};

TEST_F(CommandsTest, TheOpenDialogListsThePicturesTheLoaderReadsAndNothingElse) {
    button("SpeedButton9")->click(); // cancelled: only the filter is seen
    ASSERT_EQ(prompts.filtersSeen.size(), 1);
    const OpenTypes types(prompts.filtersSeen[0]);
    const Bitmap pic = fewColours(40, 30, 16, 1); // a GIF holds it whole
    using Encode = std::function<Bytes()>;
    // Entries with an encoder are also written and opened; for those with nullptr only the listing
    // and the extension check are tested. The names that must not be listed include near misses:
    // "a.bmp.txt" ends in another extension, "bmp" has no dot, and "a.jpg~" has one character too
    // many.
    const struct {
        const char* name;
        bool listed;
        Encode encode; // made here and opened through the dialog
    } cases[] = {
        {"a.bmp", true, [&] { return encodeBmp(pic); }},
        {"a.jpg", true, [&] { return encodeJpeg(pic, JpegOptions{}); }},
        {"a.jpeg", true, [&] { return encodeJpeg(pic, JpegOptions{}); }},
        {"a.png", true, [&] { return encodePng(pic, PngOptions{}); }},
        {"a.gif", true, [&] { return encodeGif(pic, GifWriteOptions{}); }},
        {"a.pcx", true, [&] { return encodePcx(pic); }},
        {"a.webp", true, nullptr}, {"a.tif", true, nullptr}, {"a.tiff", true, nullptr},
        {"a.avif", true, nullptr}, {"a.heic", true, nullptr}, {"a.heif", true, nullptr},
        {"a.txt", false, nullptr}, {"a.psd", false, nullptr}, {"a.svg", false, nullptr},
        {"a.bmp.txt", false, nullptr}, {"bmp", false, nullptr}, {"a.jpg~", false, nullptr},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(types.lists(name), c.listed) << c.name;
        EXPECT_EQ(types.listsAtFirst(name), c.listed) << c.name << " under \"Todos os tipos\"";
        // What the dialog lists, the loader reads.
        if (types.lists(name)) {
            EXPECT_TRUE(isPictureExtension(lowerExtension(c.name))) << c.name;
        }
        if (!c.encode) continue;
        writeFile(dir.file(c.name), c.encode());
        prompts.files << QString::fromStdString(dir.file(c.name));
        button("SpeedButton9")->click();
        // Each opened name differs from the one before, so a load that failed would leave the
        // previous name standing and be noticed here.
        EXPECT_EQ(oldName(), name) << "not opened: " << c.name;
    }
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(CommandsTest, SaveWritesAJpegNamedJpgWhateverTheChosenName) {
    load(bmp("a.bmp"));
    // The dot in the folder's name is the trap: a search for the extension through the whole path
    // would cut "pasta.x/nome" at "pasta" and write "pasta.jpg".
    fs::create_directories(dir.path() / "pasta.x");
    struct Case {
        std::string chosen, written;
    } cases[] = {
        {"foto.ico", "foto.jpg"},
        {"semext", "semext.jpg"},
        {"outra.jpeg", "outra.jpg"},
        {"pasta.x/nome", "pasta.x/nome.jpg"},
    };
    for (const Case& c : cases) {
        prompts.files << QString::fromStdString((dir.path() / c.chosen).string());
        button("SpeedButton10")->click();
        const fs::path out = dir.path() / c.written;
        ASSERT_TRUE(fs::exists(out)) << c.chosen;
        // Nothing may be left under the chosen name when the JPEG went to another one.
        EXPECT_FALSE(c.chosen != c.written && fs::exists(dir.path() / c.chosen)) << c.chosen;
        std::string format;
        // The format is judged by ImageMagick's identify, which has to be installed, so the
        // contents decide and not the extension.
        ASSERT_EQ(runProgram({"identify", "-format", "%m", out.string()}, &format), 0);
        EXPECT_EQ(format, "JPEG") << c.chosen;
        // The saved file must match the preview byte for byte, which rules out a second encoding
        // with other settings.
        EXPECT_EQ(readFile(out.string()), readFile(work().string() + "/preview.jpg")) << c.chosen;
    }
    EXPECT_EQ(prompts.filtersSeen.last(), MainCommands::kSaveFilter);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CommandsTest, SaveAsksBeforeReplacingAnExistingFile) {
    load(bmp("a.bmp"));
    const fs::path jpg = dir.path() / "foto.jpg";
    // Three bytes that are no picture, so it is plain afterwards whether the file was replaced.
    writeFile(jpg.string(), Bytes{1, 2, 3});

    // foto.ico does not exist, but the JPEG would replace foto.jpg: asked, refused.
    prompts.files << QString::fromStdString((dir.path() / "foto.ico").string());
    // The question concerns the name that would be written, not the one chosen, so refusing must
    // leave foto.jpg with its three bytes.
    prompts.answers << Prompts::Answer::No;
    action("Salvar1")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains(QStringLiteral("já existe"))) << prompts.messages[0].toStdString();
    EXPECT_EQ(readFile(jpg.string()), (Bytes{1, 2, 3}));

    // The name as chosen exists: asked once, replaced on Yes.
    prompts.files << QString::fromStdString(jpg.string());
    prompts.answers << Prompts::Answer::Yes;
    action("Salvar1")->trigger();
    // Two in total, one from each attempt: the second save asked once and reported nothing after
    // it.
    EXPECT_EQ(prompts.messages.size(), 2);
    EXPECT_EQ(readFile(jpg.string()), readFile(work().string() + "/preview.jpg"));
}

TEST_F(CommandsTest, SaveWithoutAGeneratedJpegShowsNoDialog) {
    prompts.files << QString::fromStdString((dir.path() / "x.jpg").string());
    button("SpeedButton10")->click();
    // The waiting answer shows that the dialog was never opened, as opposed to opened and
    // cancelled.
    EXPECT_TRUE(prompts.filtersSeen.isEmpty());
    EXPECT_FALSE(fs::exists(dir.path() / "x.jpg"));
}

TEST_F(CommandsTest, SaveIntoAMissingFolderIsTold) {
    load(bmp("a.bmp"));
    prompts.files << QString::fromStdString((dir.path() / "nada" / "foto.jpg").string());
    button("SpeedButton10")->click();
    // The folder "nada" is never made, so the write fails. Only the start of the message is
    // compared, since more text may follow it.
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Não foi possível salvar a imagem")));
}

TEST_F(CommandsTest, CtrlSSavesTheJpeg) {
    load(bmp("a.bmp"));
    // A shortcut reaches its action only in an active window, so the key is not sent until the
    // window is active.
    win->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
    prompts.files << QString::fromStdString((dir.path() / "atalho").string());
    QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
    TAVORN_WAIT_FOR(fs::exists(dir.path() / "atalho.jpg"), 5000);
}

// ---- drops ----

TEST_F(CommandsTest, DroppingThreeFilesLoadsOnlyTheFirst) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(bmp("primeira.bmp")), QUrl::fromLocalFile(bmp("segunda.bmp")),
                  QUrl::fromLocalFile(bmp("terceira.bmp"))});
    const QPoint at(300, 200);
    // Sent straight to the body in the order Qt uses, enter before drop. Both events only point at
    // `mime`, which must therefore outlive them.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inside(win).body, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inside(win).body, &drop);
    EXPECT_EQ(oldName(), QStringLiteral("primeira.bmp"));
    EXPECT_TRUE(win->jpegGenerated());
    // The drop also moves the focus to the body.
    EXPECT_EQ(win->focusWidget(), inside(win).body);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CommandsTest, DroppingAnUnreadableFileSaysInvalidFormat) {
    const fs::path text = dir.path() / "nota.txt";
    // Two bytes of text that no picture decoder accepts. The extension does not stop the drop: the
    // load is tried, and its failure is what gets reported.
    writeFile(text.string(), Bytes{'o', 'i'});
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(text.string()))});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inside(win).body, &enter);
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inside(win).body, &drop);
    EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Formato Inválido")});
    EXPECT_FALSE(win->jpegGenerated());
}

// ---- new copy, exit ----

TEST_F(CommandsTest, NewCopyThatCannotStartIsTold) {
    action("Novo1")->trigger();
    EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8("Erro Interno\rErro ao iniciar nova instância!")});
}

TEST_F(CommandsTest, NewCopyStartsTheProgramWithoutArguments) {
    const fs::path record = dir.path() / "copia.txt";
    MainCommands::Options o;
    o.executablePath = QString::fromStdString(writeStandIn(dir.path() / "bin" / "tavorn-image", record));
    // A second MainCommands on the same window, called directly: the window's own "Novo1" action
    // leads to the fixture's commands, whose program path does not exist.
    auto* other = new MainCommands(*win, std::move(o));
    other->newCopy();
    TAVORN_WAIT_FOR(fs::exists(record), 10000);
    EXPECT_EQ(lines(record).size(), 1u); // its folder only: no argument
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CommandsTest, ExitEndsAtOnceLeavingThePreview) {
    load(bmp("a.bmp"));
    const fs::path preview = work() / "preview.jpg";
    ASSERT_TRUE(fs::exists(preview));
    action("Sair1")->trigger();
    EXPECT_EQ(exitCalls, 1);
    EXPECT_TRUE(fs::exists(preview));
    EXPECT_TRUE(win->isVisible()); // no closing sequence ran
}

// ---- editor ----

TEST_F(CommandsTest, EditWritesTheBitmapAndStartsTheEditorWithOneArgument) {
    const fs::path record = dir.path() / "editor.txt";
    settings.values.editor = writeStandIn(dir.path() / "bin" / "editor", record);
    JpegOptions jo;
    jo.progressive = false;
    // A JPEG is loaded on purpose: the editor must still receive a BMP, made from the decoded
    // original.
    load(picture("foto.jpg", Picture::decode(encodeJpeg(gradientBitmap(64, 48), jo), ".jpg")));
    action("editar1")->trigger();
    const fs::path written = work() / "editar.bmp";
    ASSERT_TRUE(fs::exists(written));
    std::string format;
    ASSERT_EQ(runProgram({"identify", "-format", "%m %w %h", written.string()}, &format), 0);
    // ImageMagick may name the format BMP or BMP3 depending on the bitmap's header, so both are
    // accepted.
    EXPECT_TRUE(format == "BMP 64 48" || format == "BMP3 64 48") << format;
    TAVORN_WAIT_FOR(fs::exists(record), 10000);
    const std::vector<std::string> got = lines(record);
    // The folder and exactly one argument. The work folder's name holds a blank, so a path passed
    // through a shell or split at blanks would give three lines.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], written.string());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CommandsTest, EditWithoutEditorSaysSoButWritesTheFile) {
    // A two-letter entry is treated like an empty one: the file is written, but no editor is
    // started.
    for (const char* editor : {"", "ab"}) {
        prompts.messages.clear();
        settings.values.editor = editor;
        load(bmp("a.bmp"));
        // Removes what the pass before wrote, so that finding the file afterwards proves this pass
        // wrote it.
        fs::remove(work() / "editar.bmp");
        action("editar1")->trigger();
        EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Nenhum editor configurado")}) << editor;
        EXPECT_TRUE(fs::exists(work() / "editar.bmp")) << editor;
    }
}

TEST_F(CommandsTest, EditWithoutPictureDoesNothing) {
    // With a picture loaded, this setting brings up the "no editor" message. Its absence here
    // shows that the command stops before it looks at the editor.
    settings.values.editor = "ab";
    action("editar1")->trigger();
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_FALSE(fs::exists(work() / "editar.nil"));
}

// ---- e-mail ----

class MailTest : public CommandsTest {
protected:
    void SetUp() override {
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString((dir.path() / "bin").string()) + ":" + oldPath_);
        CommandsTest::SetUp();
    }
    void TearDown() override {
        CommandsTest::TearDown();
        // PATH belongs to the whole process and would otherwise carry a deleted folder into later
        // tests. It is restored after the window is gone.
        qputenv("PATH", oldPath_);
    }
    QByteArray oldPath_;
};

TEST_F(MailTest, SendsThePreviewWithTheBody) {
    const fs::path record = dir.path() / "mail.txt";
    writeStandIn(dir.path() / "bin" / "xdg-email", record, 0);
    load(bmp("a.bmp"));
    button("SpeedButton12")->click();
    TAVORN_WAIT_FOR(fs::exists(record), 10000);
    const std::vector<std::string> got = lines(record);
    // The folder plus four arguments. The attachment's path and the body text both contain blanks,
    // and each must arrive as one argument.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()),
              (std::vector<std::string>{"--attach", (work() / "preview.jpg").string(), "--body",
                                        "Tem imagem prá você"}));
    // Its end is waited for: no message on success.
    TAVORN_WAIT_FOR(win->findChildren<QProcess*>().isEmpty(), 10000);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(MailTest, FailingMailClientIsTold) {
    // Any exit code other than 0 would do to stand for a failure.
    writeStandIn(dir.path() / "bin" / "xdg-email", dir.path() / "mail.txt", 3);
    load(bmp("a.bmp"));
    button("SpeedButton12")->click();
    // The message can come only after the client has ended, so it is waited for and not expected
    // right after the click.
    TAVORN_WAIT_FOR(!prompts.messages.isEmpty(), 10000);
    EXPECT_EQ(prompts.messages, QStringList{QString::fromUtf8(kMailFailedMessage)});
}

TEST_F(MailTest, NoPictureSendsNothing) {
    const fs::path record = dir.path() / "mail.txt";
    writeStandIn(dir.path() / "bin" / "xdg-email", record, 0);
    button("SpeedButton12")->click();
    // The mail client is started within the click: none may be running.
    EXPECT_TRUE(win->findChildren<QProcess*>().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// ---- the windows still to come: guards and hooks ----

TEST_F(CommandsTest, ExportWithoutPictureDoesNothing) {
    int calls = 0;
    commands->hooks.exportWindow = [&](int) { ++calls; };
    // The light is watched as well as the hook: a refused export must not switch it either.
    QSignalSpy led(win.get(), &MainWindow::scrollLockLedSet);
    button("SpeedButton1")->click();
    action("exportar1")->trigger();
    for (const char* name : {"Bitmap1", "Png1", "Pcx1", "Gif1"}) action(name)->trigger();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(led.count(), 0);
}

TEST_F(CommandsTest, ExportHandsTheFormatOver) {
    load(bmp("a.bmp"));
    std::vector<int> formats;
    std::vector<bool> ledOffFirst;
    QSignalSpy led(win.get(), &MainWindow::scrollLockLedSet);
    commands->hooks.exportWindow = [&](int f) {
        formats.push_back(f);
        // True only if the light was switched since the last call and its latest state is off.
        // Clearing the spy afterwards makes each entry speak for its own export.
        ledOffFirst.push_back(!led.isEmpty() && led.last().at(0).toBool() == false);
        led.clear();
    };
    // Drops the signals that loading the picture may have sent, which would otherwise count
    // towards the first export.
    led.clear();
    button("SpeedButton1")->click();
    for (const char* name : {"Bitmap1", "Png1", "Pcx1", "Gif1"}) action(name)->trigger();
    // The button passes kKeepFormat; the four menu entries pass 0 to 3 in the order in which they
    // are triggered.
    EXPECT_EQ(formats, (std::vector<int>{WindowHooks::kKeepFormat, 0, 1, 2, 3}));
    // Only the plain export puts the light out first.
    EXPECT_EQ(ledOffFirst, (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(CommandsTest, EffectsStretchTheViewsFirst) {
    int calls = 0;
    // Starts as true, so only a real call of the hook can turn it false.
    bool stretchedAtCall = true;
    QAction* stretchAction = action("estender1");
    commands->hooks.effects = [&] {
        ++calls;
        stretchedAtCall = stretchAction->isChecked();
    };
    // Without a picture the stretch is still toggled on, although no effects window opens. The
    // next command toggles it back off before the hook runs, which is why the hook sees it
    // unchecked: the step is a toggle and does not force stretching on.
    button("JvSpeedButton1")->click();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(stretchAction->isChecked());
    load(bmp("a.bmp"));
    action("aplicarefeitos1")->trigger();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(stretchedAtCall); // toggled as by the user before the window shows
}

TEST_F(CommandsTest, ViewerGetsTheGeneratedPicture) {
    std::vector<const Picture*> seen;
    commands->hooks.viewer = [&](const Picture* p) { seen.push_back(p); };
    // Without a picture the hook is called all the same, with a null pointer, so whoever fills
    // this hook has to cope with null.
    commands->showViewer();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], nullptr);
    load(bmp("a.bmp"));
    button("SpeedButton8")->click();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_NE(seen[1], nullptr);
    // The file loaded was a BMP, so a Jpeg kind shows that the generated picture was handed over.
    EXPECT_EQ(seen[1]->kind(), PictureKind::Jpeg);
}

TEST_F(CommandsTest, OtherWindowsAreReachedThroughTheirHooks) {
    // Counts calls by hook name. No picture is loaded, so these commands must work without one.
    std::map<std::string, int> calls;
    commands->hooks.capture = [&] { ++calls["capture"]; };
    commands->hooks.explorer = [&] { ++calls["explorer"]; };
    commands->hooks.download = [&] { ++calls["download"]; };
    commands->hooks.about = [&] { ++calls["about"]; };
    button("SpeedButton11")->click();
    action("Area1")->trigger();
    button("SpeedButton13")->click();
    action("ImagemdaInternet1")->trigger();
    button("SpeedButton15")->click();
    action("sobre1")->trigger();
    // Six triggers must give six calls, split as 2, 1, 1 and 2; a control tied to the wrong hook
    // would shift these counts.
    EXPECT_EQ(calls, (std::map<std::string, int>{{"capture", 2}, {"explorer", 1}, {"download", 1}, {"about", 2}}));
}

} // namespace
} // namespace tavorn::test
