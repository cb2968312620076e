// Qt's file dialogs in the program's language: Portuguese texts, types and
// dates whatever the desktop's language, and the folder last used.
#include "picture/codecs.h"
#include "picture/picture.h"
#include "platform/portuguese.h"
#include "platform/prompts.h"
#include "support/screenshot.h"
#include "support/test_support.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>


namespace tavorn::test {
namespace {

// Runs one of the prompts' file dialogs and hands it to drive() once shown;
// a dialog that drive() left open is cancelled.
QString runDialog(const std::function<QString()>& open, const std::function<void(QFileDialog*)>& drive) {
    QTimer::singleShot(0, [&] {
        QFileDialog* dlg = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dlg = d;
            return dlg != nullptr;
        }, 10000);
        if (!dlg) {
            ADD_FAILURE() << "the dialog never showed";
            return;
        }
        drive(dlg);
        if (dlg->isVisible()) dlg->reject();
    });
    return open();
}

std::string canonical(const QString& path) { return QFileInfo(path).canonicalFilePath().toStdString(); }

std::string labelText(QFileDialog* dlg, const char* name) {
    auto* l = dlg->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text().toStdString() : "(missing)";
}

std::string shown(const QModelIndex& index) { return index.data().toString().toStdString(); }

// Every text the detail view and its captions show is Portuguese, whatever
// the language of the environment the test runs in.
TEST(FileDialogLanguage, TextsTypesDatesAndSizesArePortuguese) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "fotos");
    writeFile(dir.file("a.bmp"), encodeBmp(gradientBitmap(100, 80))); // 24,054 bytes
    const QString folder = QString::fromStdString(dir.path().string());
    const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
    WidgetPrompts prompts;
    runDialog([&] { return prompts.openFile(QStringLiteral("Abrir lista"), QStringLiteral("Lista|*.bmp"), folder); },
              [&](QFileDialog* dlg) {
        EXPECT_TRUE(dlg->testOption(QFileDialog::DontUseNativeDialog));
        dlg->setViewMode(QFileDialog::Detail);
        auto* model = dlg->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        QModelIndex sub, file;
        TAVORN_WAIT_FOR((sub = model->index(folder + "/fotos", 2)).isValid() &&
                            (file = model->index(folder + "/a.bmp", 3)).isValid() && !file.data().toString().isEmpty(),
                        10000);
        saveShot(dlg, "dialogo-arquivo-pt.png");

        EXPECT_EQ(labelText(dlg, "lookInLabel"), "Procurar em:");
        EXPECT_EQ(labelText(dlg, "fileNameLabel"), "&Nome do arquivo:");
        EXPECT_EQ(labelText(dlg, "fileTypeLabel"), "Arquivos do tipo:");
        auto* box = dlg->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->button(QDialogButtonBox::Open)->text(), QStringLiteral("&Abrir"));
        EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
        QStringList headers;
        for (int c = 0; c < 4; ++c) headers << model->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(headers, (QStringList{"Nome", "Tamanho", "Tipo", "Data de modificação"}));

        EXPECT_EQ(shown(sub), "Pasta");
        const QDateTime modified = QFileInfo(folder + "/a.bmp").lastModified();
        EXPECT_EQ(shown(file), pt.toString(modified, QLocale::ShortFormat).toStdString()); // 15/12/2026 18:29
        EXPECT_EQ(shown(model->index(folder + "/a.bmp", 1)), pt.formattedDataSize(24054).toStdString()); // 23,49 KiB
        EXPECT_EQ(shown(model->index(folder + "/a.bmp", 2)).find("image"), std::string::npos);
    });
}

// Only Qt's view changed: libc and the programs we start see the user's own
// locale variables again.
TEST(FileDialogLanguage, TheUsersLocaleVariablesComeBack) {
    ASSERT_NE(std::getenv("LC_ALL"), nullptr);
    EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
    for (const char* var : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"}) EXPECT_EQ(std::getenv(var), nullptr) << var;
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

// A dialog given no folder opens where the last file was chosen, open or save.
TEST(FileDialogLanguage, TheNextDialogOpensInTheFolderLastUsed) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "primeira");
    std::filesystem::create_directories(dir.path() / "segunda");
    writeFile(dir.file("primeira/a.bmp"), encodeBmp(gradientBitmap(10, 10)));
    writeFile(dir.file("segunda/b.bmp"), encodeBmp(gradientBitmap(10, 10)));
    const QString first = QString::fromStdString(dir.file("primeira"));
    const QString second = QString::fromStdString(dir.file("segunda"));
    const QString filter = QStringLiteral("Bitmap|*.bmp");
    WidgetPrompts widgets;
    Prompts& prompts = widgets;
    auto chooseIn = [](const QString& folder, const QString& name) {
        // The user goes to the folder, types the name and confirms.
        return [folder, name](QFileDialog* dlg) {
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* box = dlg->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(edit && box);
            QPushButton* ok = box->button(dlg->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                       : QDialogButtonBox::Open);
            ASSERT_NE(ok, nullptr);
            dlg->setDirectory(folder);
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, name);
            TAVORN_WAIT_FOR(ok->isEnabled(), 5000);
            QTest::mouseClick(ok, Qt::LeftButton);
        };
    };

    QString chosen = runDialog([&] { return prompts.openPicture(QStringLiteral("Selecione a imagem"), filter); },
                               chooseIn(first, QStringLiteral("a.bmp")));
    EXPECT_EQ(canonical(chosen), canonical(first + "/a.bmp"));

    // The next one, a save dialog, starts there; a file saved elsewhere moves it on.
    QString startedIn;
    chosen = runDialog([&] { return prompts.saveFile(QStringLiteral("Salvar"), filter, QStringLiteral(".bmp")); },
                       [&](QFileDialog* dlg) {
                           startedIn = dlg->directory().absolutePath();
                           chooseIn(second, QStringLiteral("nova.bmp"))(dlg);
                       });
    EXPECT_EQ(canonical(startedIn), canonical(first));
    EXPECT_EQ(canonical(QFileInfo(chosen).absolutePath()), canonical(second));

    runDialog([&] { return prompts.openFile(QStringLiteral("Abrir lista"), filter); },
              [&](QFileDialog* dlg) { startedIn = dlg->directory().absolutePath(); });
    EXPECT_EQ(canonical(startedIn), canonical(second));

    // Cancelling leaves it; a folder given by the caller still wins.
    runDialog([&] { return prompts.openFile(QStringLiteral("Abrir lista"), filter, first); },
              [&](QFileDialog* dlg) { startedIn = dlg->directory().absolutePath(); });
    EXPECT_EQ(canonical(startedIn), canonical(first));
    runDialog([&] { return prompts.openFile(QStringLiteral("Abrir lista"), filter); },
              [&](QFileDialog* dlg) { startedIn = dlg->directory().absolutePath(); });
    EXPECT_EQ(canonical(startedIn), canonical(second));
}

} // namespace
} // namespace tavorn::test

int main(int argc, char** argv) {
    // Qt's dialogs keep their state in the user's config folder: a private one.
    tavorn::test::TempDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::filesystem::path p = home.path() / var;
        std::filesystem::create_directories(p);
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        setenv(var, p.c_str(), 1);
    }
    // A desktop that forces another language on every category.
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const char* var : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"}) unsetenv(var);
    // As the program starts: the formats before the application, the texts after.
    tavorn::preferPortugueseFormats();
    QApplication app(argc, argv);
    tavorn::installPortuguese(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
