// The explorer ExplorerWindow under Xvfb: listing folders off the interface thread,
// the grid, the preview, list files, the popup menu and its two commands.
#include "workbench/mainwin_fixture.h"

#include "app/startup.h"
#include "explorer/explorer_window.h"
#include "explorer/folder_tree.h"
#include "explorer/list_file.h"
#include "support/exif_fixtures.h"
#include "support/screenshot.h"
#include "support/startup_options.h"
#include "viewer/viewer_window.h"
#include "workbench/main_commands.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

namespace tavorn::test {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so that the "\r\n" line ends of list files are compared as they stand. A file
// that cannot be opened gives an empty string, not an error.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Adds a viewer and an explorer to the main window of the base fixture. The explorer hands a
// picture to the viewer through a callback and takes its dialog replies from prompts, where a test
// queues file names and answers before it clicks, and finds the messages afterwards.
class ExplorerTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        viewer = std::make_unique<ViewerWindow>(win.get());
        // The callback reaches the viewer through this fixture each time it is called, so viewer
        // has to exist for as long as the explorer can call it.
        ex = std::make_unique<ExplorerWindow>(
            win.get(), [this](const Picture& p) { viewer->showPicture(&p, ViewerMode::Single); }, prompts);
        ex->resize(1200, 800);
        ex->show(); // the program shows it modally; a test drives it from outside
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ex.get()));
    }
    void TearDown() override {
        // Taken down in the reverse order of creation: the explorer's callback uses the viewer,
        // and both were built on the main window, which the base fixture releases last.
        ex.reset();
        viewer.reset();
        MainWindowTest::TearDown();
    }
    // A sub-folder of the test folder holding the given BMPs (name, width, height).
    std::string makeFolder(const std::string& name, std::vector<std::tuple<std::string, int, int>> pictures) {
        const fs::path p = dir.path() / name;
        fs::create_directories(p);
        for (const auto& [file, w, h] : pictures) writeFile((p / file).string(), encodeBmp(gradientBitmap(w, h)));
        return p.string();
    }
    // Chooses the folder in the tree, as a user would, and waits for the listing that this starts.
    // Once it returns, the rows can be compared.
    void listAndWait(const std::string& folder) {
        ASSERT_TRUE(ex->folders->selectFolder(QString::fromStdString(folder)));
        TAVORN_WAIT_FOR(!ex->listing(), 20000);
    }
    // The grid as the table shows it, row 0 from the header.
    std::vector<std::vector<std::string>> shown() const {
        // One row more than the table has, because the headings are not among the rows of a
        // QTableWidget. Table row r therefore lands in rows[r + 1], numbered like the grid.
        std::vector<std::vector<std::string>> rows(size_t(ex->list->rowCount() + 1));
        for (int c = 0; c < ex->list->columnCount(); ++c) {
            auto* h = ex->list->horizontalHeaderItem(c);
            rows[0].push_back(h ? h->text().toStdString() : "");
            for (int r = 0; r < ex->list->rowCount(); ++r) {
                auto* item = ex->list->item(r, c);
                rows[size_t(r) + 1].push_back(item ? item->text().toStdString() : "");
            }
        }
        return rows;
    }
    // Gives the explorer's grid in the same layout as shown(), headings first, so that the data
    // and what the table displays can be compared directly.
    std::vector<std::vector<std::string>> gridRows() const {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < ex->grid().rowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < ex->grid().columnCount(); ++c) rows.back().push_back(ex->grid().cell(c, r));
        }
        return rows;
    }
    QPoint rowCentre(int gridRow) const {
        // Grid row 0 is the heading, so grid row 1 is table row 0. Rows are numbered as in the
        // grid throughout these helpers.
        return ex->list->visualRect(ex->list->model()->index(gridRow - 1, 0)).center();
    }
    void rightClickRow(int gridRow) {
        const QPoint at = rowCentre(gridRow);
        QWidget* port = ex->list->viewport();
        // QTest sends only the mouse events it is asked for, so the context menu event that the
        // platform would add is sent by hand between press and release.
        QTest::mousePress(port, Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, port->mapToGlobal(at));
        QApplication::sendEvent(port, &menu);
        QTest::mouseRelease(port, Qt::RightButton, {}, at);
    }
    // Runs `check` once the modal viewer is up, then closes it.
    void whileViewerIsUp(std::function<void()> check) {
        bool ran = false;
        // Queued before the action is triggered, because trigger does not return while the modal
        // viewer is up. The timer fires inside the viewer's own event loop, and closing the viewer
        // there lets trigger return.
        QTimer::singleShot(0, viewer.get(), [&] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
            check();
            ran = true;
            viewer->close();
        });
        ex->viewAction->trigger();
        // Still false if the viewer did not open, in which case none of the expectations in check
        // were tried.
        EXPECT_TRUE(ran);
    }

    std::unique_ptr<ViewerWindow> viewer;
    std::unique_ptr<ExplorerWindow> ex;
};

TEST_F(ExplorerTest, WindowControlsAsBuilt) {
    EXPECT_EQ(ex->objectName(), "thumber");
    EXPECT_EQ(ex->windowTitle(), "About");
    EXPECT_EQ(ex->list->columnCount(), 4);
    // The same four widths are checked again after refused lists, where the table must not have
    // been rebuilt.
    const int widths[] = {108, 64, 156, 64};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(ex->list->columnWidth(c), widths[c]);
    EXPECT_EQ(ex->list->verticalHeader()->defaultSectionSize(), ExplorerWindow::kRowHeight);
    EXPECT_EQ(ex->list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(ex->list->palette().color(QPalette::Base), QColor(0, 0, 255));
    EXPECT_EQ(ex->list->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_FALSE(ex->increment->isChecked());
    EXPECT_EQ(ex->increment->text(), "Incrementar");
    EXPECT_EQ(ex->openButton->text(), "Abrir");
    EXPECT_EQ(ex->saveButton->text(), "Salvar");
    EXPECT_EQ(ex->clearButton->text(), "Limpar");
    QStringList menu;
    for (QAction* a : ex->rowMenu->actions()) menu << a->text();
    EXPECT_EQ(menu, QStringList({"Visualizar", "Compactar", "Cancela"}));
    // One letter to a line, so that the word reads downwards.
    EXPECT_EQ(ex->favouritesLabel->text(), QStringLiteral("\n\nF\na\nv\no\nr\ni\nt\no\ns"));
    EXPECT_TRUE(ex->favouritesLabel->font().bold());
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{
                           {"Imagem", "Dimensão", "Tamanho (bytes)", "Pasta"}, {" ", " ", " ", " "}}));
}

TEST_F(ExplorerTest, ListsOnlyPicturesWithTheirDimensionsAndSize) {
    const std::string folder = makeFolder("caso", {{"a.BMP", 100, 50}});
    writeFile(folder + "/b.jpeg", encodeJpeg(gradientBitmap(8, 8), JpegOptions{}));
    writeFile(folder + "/c.txt", Bytes{'x'});
    writeFile(folder + "/d.png", Bytes{});
    listAndWait(folder);
    const std::string size = std::to_string(fs::file_size(folder + "/a.BMP"));
    const std::vector<std::vector<std::string>> expected = {
        {"Imagem", "Dimensão", "Tamanho (bytes)", "Pasta"}, {"a.BMP", "100x50", size, folder}};
    // The stored grid and the visible table are checked apart, since a row could reach one and not
    // the other.
    EXPECT_EQ(gridRows(), expected);
    EXPECT_EQ(shown(), expected);
    EXPECT_TRUE(ex->previewPane->image().isNull()) << "a listing does not change the preview";
}

TEST_F(ExplorerTest, ATurnedPhotoIsListedPreviewedAndViewedUpright) {
    const fs::path folder = dir.path() / "girada";
    fs::create_directories(folder);
    JpegOptions opt;
    // The highest quality keeps the block colours close to the originals, so that a difference
    // found at a block centre points to wrong turning and not to compression.
    opt.quality = 100;
    const std::string photo = (folder / "foto.jpg").string();
    // Stored 32x48, to be turned 90 degrees clockwise for a 48x32 picture.
    writeFile(photo, withExif(encodeJpeg(storedPixels(blockPicture(3, 2), 6), opt), exifBlock(6, true)));
    // Wraps an image as a function from a position to its colour, the form blockCentresDiffer
    // samples. The function holds its own QImage, so it stays valid after the argument is gone.
    auto colours = [](const QImage& img) {
        return [img](int x, int y) {
            const QRgb c = img.pixel(x, y);
            return Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))};
        };
    };
    listAndWait(folder.string());
    EXPECT_EQ(gridRows()[1][1], "48x32");
    ex->list->setCurrentCell(0, 0);
    TAVORN_WAIT_FOR(!ex->previewPane->busy() && !ex->previewPane->image().isNull(), 5000);
    EXPECT_EQ(ex->previewPane->image().size(), QSize(48, 32));
    EXPECT_EQ(blockCentresDiffer(colours(ex->previewPane->image()), 3, 2, 1), "");
    saveShot(ex.get(), "explorer-orientation-6.png");
    // A pane smaller than the photo: Qt decodes the stored picture reduced, turned after.
    const QImage reduced = ExplorerPreview::decode(QString::fromStdString(photo), QSize(24, 24));
    // Upright the photo is 48x32. Fitting that into 24x24 halves it to 24x16, and the block
    // centres are then looked up at a reduction of 2.
    EXPECT_EQ(reduced.size(), QSize(24, 16));
    EXPECT_EQ(blockCentresDiffer(colours(reduced), 3, 2, 2), "");
    whileViewerIsUp([&] {
        EXPECT_EQ(viewer->pictureView->image().size(), QSize(48, 32));
        EXPECT_EQ(blockCentresDiffer(colours(viewer->pictureView->image()), 3, 2, 1), "");
    });
}

// The kinds read through their own libraries are listed with their header's
// size and previewed; their pictures are made by each library's own tool.
TEST_F(ExplorerTest, ListsAndPreviewsTheKindsReadThroughTheirOwnLibraries) {
    const std::string folder = makeFolder("novos", {});
    writeFile(folder + "/fonte.png", encodePng(gradientBitmap(48, 24), PngOptions{}));
    const std::string source = folder + "/fonte.png";
    const struct {
        const char* tool;
        const char* file;
        std::vector<std::string> command;
    } kinds[] = {
        {"cwebp", "a.webp", {"cwebp", "-quiet", "-lossless", source, "-o", folder + "/a.webp"}},
        {"convert", "b.tif", {"convert", source, "-depth", "8", folder + "/b.tif"}},
        {"avifenc", "c.avif", {"avifenc", "-s", "10", "-d", "8", source, folder + "/c.avif"}},
        {"heif-enc", "d.heic", {"heif-enc", "-q", "60", source, "-o", folder + "/d.heic"}},
    };
    std::vector<std::string> made;
    for (const auto& k : kinds) {
        // A kind whose tool is not installed is left out of the expectations too, as only the
        // files in made are looked for.
        if (!haveProgram(k.tool)) continue;
        ASSERT_EQ(runProgram(k.command), 0) << k.file;
        made.push_back(k.file);
    }
    if (made.empty()) GTEST_SKIP() << "none of the libraries' tools is installed";
    // The source is a picture itself and would add a row of its own to the listing.
    fs::remove(source);
    listAndWait(folder);
    std::vector<std::string> names;
    for (const auto& row : gridRows()) {
        if (row[0] == "Imagem") continue;
        EXPECT_EQ(row[1], "48x24") << row[0];
        EXPECT_EQ(row[2], std::to_string(fs::file_size(folder + "/" + row[0]))) << row[0];
        names.push_back(row[0]);
    }
    std::sort(names.begin(), names.end());
    // The kinds are declared in alphabetical order of their files, so made needs no sorting of its
    // own.
    EXPECT_EQ(names, made);
    for (int row = 1; row <= int(made.size()); ++row) {
        const QString file = QString::fromStdString(folder + "/" + ex->grid().cell(0, row));
        QTest::mouseClick(ex->list->viewport(), Qt::LeftButton, {}, rowCentre(row));
        // Waiting for busy() alone could end at once with the previous row's picture still in the
        // pane; the file name tells whose picture it is.
        TAVORN_WAIT_FOR(ex->previewPane->file() == file && !ex->previewPane->busy(), 10000);
        EXPECT_FALSE(ex->previewPane->image().isNull()) << file.toStdString();
        // The pictures are 48x24, so the drawn area must keep the ratio of 2 to 1 at whatever size
        // the pane gives it.
        EXPECT_EQ(ex->previewPane->drawRect().width(), 2 * ex->previewPane->drawRect().height()) << file.toStdString();
    }
    saveShot(ex.get(), "explorer-new-kinds.png");
}

TEST_F(ExplorerTest, PlaceholderRowKeepsThePreviewAndVisualizarShowsIt) {
    const std::string pics = makeFolder("fotos", {{"p.bmp", 64, 32}});
    const std::string empty = makeFolder("vazia", {});
    listAndWait(pics);
    ex->list->setCurrentCell(0, 0);
    TAVORN_WAIT_FOR(!ex->previewPane->busy(), 5000);
    EXPECT_EQ(ex->previewPane->file(), QString::fromStdString(pics + "/p.bmp"));
    // Fitted to the pane, enlarged and keeping proportions.
    EXPECT_GT(ex->previewPane->drawRect().width(), 64);
    EXPECT_EQ(ex->previewPane->drawRect().width(), 2 * ex->previewPane->drawRect().height());

    listAndWait(empty);
    EXPECT_EQ(shown()[1], (std::vector<std::string>{" ", " ", " ", " "}));
    ex->list->setCurrentCell(0, 1);
    // Called directly as well, so that the handler is sure to run for the placeholder row whether
    // or not the table reports the move above.
    ex->rowSelected(1);
    EXPECT_FALSE(ex->previewPane->busy());
    EXPECT_EQ(ex->previewPane->file(), QString::fromStdString(pics + "/p.bmp"));

    whileViewerIsUp([&] {
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_TRUE(viewer->isModal());
        EXPECT_TRUE(viewer->switchButton->isHidden()) << "only estender from the explorer";
        EXPECT_FALSE(viewer->stretchButton->isHidden());
        EXPECT_EQ(viewer->pictureView->image().size(), QSize(64, 32))
            << "the picture itself, not the preview's reduction";
    });
    EXPECT_FALSE(ex->isVisible()) << "Visualizar closes the explorer";
}

// Row 1 may already be current when a new grid arrives; a click on it still
// shows its own picture, not the one left from the grid before.
TEST_F(ExplorerTest, AClickOnRowOneAfterAListingOrALoadShowsThatRowsPicture) {
    const std::string before = makeFolder("antes", {{"a.bmp", 40, 20}});
    const std::string after = makeFolder("depois", {{"b.bmp", 20, 40}});
    listAndWait(after);
    const std::string list = folder() + "depois.tvn";
    // The queued name stands for the user's choice in the save dialog, so it has to be in place
    // before the click.
    prompts.files << QString::fromStdString(list);
    QTest::mouseClick(ex->saveButton, Qt::LeftButton);
    ASSERT_TRUE(fs::exists(list));
    const QString wanted = QString::fromStdString(after + "/b.bmp");
    // Both ways of replacing the whole grid go through the same steps: preview a.bmp, replace the
    // grid, then click on row 1, which now holds b.bmp.
    struct Case { const char* name; std::function<void()> replaceGrid; } cases[] = {
        {"listing", [&] { listAndWait(after); }},
        {"loading", [&] {
             prompts.files << QString::fromStdString(list);
             QTest::mouseClick(ex->openButton, Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listAndWait(before);
        QTest::mouseClick(ex->list->viewport(), Qt::LeftButton, {}, rowCentre(1));
        TAVORN_WAIT_FOR(
            ex->previewPane->file() == QString::fromStdString(before + "/a.bmp") && !ex->previewPane->busy(), 5000);
        c.replaceGrid();
        ASSERT_EQ(ex->grid().cell(0, 1), "b.bmp");
        QTest::mouseClick(ex->list->viewport(), Qt::LeftButton, {}, rowCentre(1));
        TAVORN_WAIT_FOR(!ex->previewPane->busy() && ex->previewPane->file() == wanted, 5000);
        // a.bmp is 40x20 and b.bmp 20x40, so a picture left over from the earlier grid would show
        // in the size.
        EXPECT_EQ(ex->previewPane->image().size(), QSize(20, 40));
        EXPECT_EQ(ex->selectedRow(), 1);
    }
    // A right click on the current row previews it too, so the menu acts on what is shown.
    const std::string third = makeFolder("terceira", {{"c.bmp", 30, 30}});
    listAndWait(third);
    QTest::mouseClick(ex->list->viewport(), Qt::LeftButton, {}, rowCentre(1));
    TAVORN_WAIT_FOR(ex->previewPane->file() == QString::fromStdString(third + "/c.bmp") && !ex->previewPane->busy(),
                    5000);
    // Row 1 was clicked just before, so after this new listing the right click again falls on a
    // row that may be current already.
    listAndWait(before);
    rightClickRow(1);
    ex->rowMenu->close();
    TAVORN_WAIT_FOR(!ex->previewPane->busy() && ex->previewPane->file() == QString::fromStdString(before + "/a.bmp"),
                    5000);
    saveShot(ex.get(), "explorer-row-one.png");
}

TEST_F(ExplorerTest, AnEntryThatFailsToOpenEmptiesThePreviewAndTheViewer) {
    const std::string folder = makeFolder("some", {{"x.bmp", 10, 10}, {"y.bmp", 12, 12}});
    listAndWait(folder);
    ex->list->setCurrentCell(0, 0);
    TAVORN_WAIT_FOR(!ex->previewPane->busy(), 5000);
    ASSERT_FALSE(ex->previewPane->image().isNull());
    // Removed after the listing, so the row remains and only opening it fails. The name is read
    // from the grid because the order of the two files is not assumed.
    fs::remove(folder + "/" + ex->grid().cell(0, 2));
    ex->list->setCurrentCell(1, 0);
    TAVORN_WAIT_FOR(!ex->previewPane->busy(), 5000);
    EXPECT_TRUE(ex->previewPane->image().isNull());
    EXPECT_TRUE(ex->previewPane->file().isEmpty());
    // Shown on purpose beforehand; otherwise the check below would pass even if opening the viewer
    // from here did nothing to the button.
    viewer->switchButton->show();
    whileViewerIsUp([&] {
        EXPECT_TRUE(viewer->pictureView->image().isNull());
        EXPECT_TRUE(viewer->switchButton->isHidden());
    });
}

TEST_F(ExplorerTest, IncrementarOverTwoFoldersMatchesTavornList) {
    const std::string a = makeFolder("A", {{"a1.bmp", 11, 11}, {"a2.bmp", 12, 12}, {"a3.bmp", 13, 13}});
    const std::string b = makeFolder("B", {{"b1.bmp", 21, 21}, {"b2.bmp", 22, 22}});
    ex->increment->setChecked(true);
    // Starts the count from an empty grid. With Incrementar on, the second listing then continues
    // below the three rows of the first.
    QTest::mouseClick(ex->clearButton, Qt::LeftButton);
    listAndWait(a);
    listAndWait(b);
    const auto rows = gridRows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(ex->grid().listedCount, 5);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(rows[size_t(r)][3], a);
    for (int r = 4; r <= 5; ++r) EXPECT_EQ(rows[size_t(r)][3], b);
    EXPECT_EQ(shown(), rows);

    std::string out, err;
    ASSERT_EQ(runProgram({TAVORN_CLI_PATH, "list", a, b}, &out, &err), 0) << err;
    // The program prints the same rows, headings included, with tabs between the cells, so the
    // expected text can be built from the window's grid.
    std::string expected;
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) expected += (c ? "\t" : "") + row[c];
        expected += "\n";
    }
    EXPECT_EQ(out, expected);

    ASSERT_EQ(runProgram({TAVORN_CLI_PATH, "list", a, b, "--out", folder() + "cli.tvn"}), 0);
    prompts.files << QString::fromStdString(folder() + "window.tvn");
    QTest::mouseClick(ex->saveButton, Qt::LeftButton);
    // Compared byte by byte, so encoding and line ends must agree between window and command line,
    // not just the cells.
    EXPECT_EQ(readAll(folder() + "window.tvn"), readAll(folder() + "cli.tvn"));
}

TEST_F(ExplorerTest, EmptiedGridSavesAsTenLinesAndLoadsBack) {
    const std::string list = folder() + "vazia.tvn";
    QTest::mouseClick(ex->clearButton, Qt::LeftButton);
    prompts.files << QString::fromStdString(list);
    QTest::mouseClick(ex->saveButton, Qt::LeftButton);
    EXPECT_EQ(prompts.filtersSeen.value(0), QStringLiteral("Arquivo tavorn Image Explore|*.tvn"));
    EXPECT_EQ(readAll(list), "4\r\n2\r\nImagem\r\n \r\nDimens\xE3o\r\n \r\nTamanho (bytes)\r\n \r\nPasta\r\n \r\n");

    // Puts a real row in the grid first, so that loading has something to replace and the count
    // something to keep.
    listAndWait(makeFolder("cheia", {{"q.bmp", 5, 5}}));
    ASSERT_EQ(ex->grid().cell(0, 1), "q.bmp");
    prompts.files << QString::fromStdString(list);
    QTest::mouseClick(ex->openButton, Qt::LeftButton);
    EXPECT_EQ(shown(), (std::vector<std::vector<std::string>>{
                           {"Imagem", "Dimensão", "Tamanho (bytes)", "Pasta"}, {" ", " ", " ", " "}}));
    EXPECT_EQ(ex->grid().listedCount, 1) << "loading leaves the count alone";
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join("|").toStdString();
}

TEST_F(ExplorerTest, SavingOverAnExistingListAsksFirst) {
    const std::string list = folder() + "l.tvn";
    writeFile(list, Bytes{'o', 'l', 'd'});
    // Each step answers the question once. No must leave the three bytes "old" in place and Yes
    // must replace them, with exactly one message shown in either case.
    struct Step { Prompts::Answer answer; bool replaced; } steps[] = {{Prompts::Answer::No, false}, {Prompts::Answer::Yes, true}};
    for (const Step& s : steps) {
        prompts.messages.clear();
        prompts.files << QString::fromStdString(list);
        prompts.answers << s.answer;
        QTest::mouseClick(ex->saveButton, Qt::LeftButton);
        EXPECT_EQ(prompts.messages.size(), 1);
        EXPECT_EQ(readAll(list) != "old", s.replaced);
    }
    // A list that cannot be written is reported, and the window goes on.
    prompts.messages.clear();
    // There is no file here to overwrite, so the single message is the failure itself and no
    // question comes before it.
    prompts.files << QString::fromStdString(folder() + "no/such/folder/l.tvn");
    QTest::mouseClick(ex->saveButton, Qt::LeftButton);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith(QStringLiteral("Não foi possível salvar a lista"))) << prompts.messages[0].toStdString();
}

TEST_F(ExplorerTest, MissingOrMalformedListSaysListaInvalidaOnceAndKeepsTheGrid) {
    listAndWait(makeFolder("keep", {{"k.bmp", 7, 7}}));
    const auto before = gridRows();
    writeFile(folder() + "bad.tvn", Bytes{'x', 'y', '\r', '\n'});
    writeFile(folder() + "negative.tvn", Bytes{'4', '\r', '\n', '-', '2', '\r', '\n'});
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    writeFile(folder() + "zero-columns.tvn", text("0\r\n2\r\n"));
    writeFile(folder() + "two-columns.tvn", text("2\r\n2\r\nImagem\r\nx.bmp\r\nDimens\xE3o\r\n1x1\r\n"));
    writeFile(folder() + "header-only.tvn", text("4\r\n1\r\nImagem\r\nDimens\xE3o\r\nTamanho (bytes)\r\nPasta\r\n"));
    // Covers a file that is not there, contents that are not numbers, a negative count and shapes
    // the explorer does not write. The user sees the same single message for all of them.
    for (const std::string name :
         {"missing.tvn", "bad.tvn", "negative.tvn", "zero-columns.tvn", "two-columns.tvn", "header-only.tvn"}) {
        SCOPED_TRACE(name);
        prompts.messages.clear();
        prompts.files << QString::fromStdString(folder() + name);
        QTest::mouseClick(ex->openButton, Qt::LeftButton);
        EXPECT_EQ(prompts.messages, QStringList{QStringLiteral("Lista Inválida!")});
        EXPECT_EQ(gridRows(), before);
        EXPECT_EQ(shown(), before);
        const int widths[] = {108, 64, 156, 64};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(ex->list->columnWidth(c), widths[c]) << c;
    }
    // The next listing still finds the columns as they were.
    listAndWait(makeFolder("next", {{"n.bmp", 8, 8}}));
    // A refused list with two columns must not have left the table with two.
    EXPECT_EQ(ex->list->columnCount(), 4);
    EXPECT_EQ(ex->list->columnWidth(2), 156);
}

TEST_F(ExplorerTest, ListWithNonAsciiNamesAndAWindowsListLoad) {
    const std::string folderName = makeFolder("férias", {{"ação.bmp", 9, 9}});
    listAndWait(folderName);
    ASSERT_EQ(ex->grid().cell(0, 1), "ação.bmp");
    prompts.files << QString::fromStdString(folder() + "nomes.tvn");
    QTest::mouseClick(ex->saveButton, Qt::LeftButton);
    // Empties the grid between saving and loading, so that the names checked below can only come
    // from the file.
    QTest::mouseClick(ex->clearButton, Qt::LeftButton);
    prompts.files << QString::fromStdString(folder() + "nomes.tvn");
    QTest::mouseClick(ex->openButton, Qt::LeftButton);
    EXPECT_EQ(ex->list->item(0, 0)->text(), QStringLiteral("ação.bmp"));
    EXPECT_EQ(ex->list->item(0, 3)->text(), QString::fromStdString(folderName));
    ex->list->setCurrentCell(0, 0);
    TAVORN_WAIT_FOR(!ex->previewPane->busy(), 5000);
    EXPECT_EQ(ex->previewPane->file(), QString::fromStdString(folderName + "/ação.bmp"))
        << "the loaded row opens its own file";

    writeFile(folder() + "windows.tvn", [] {
        const std::string t = "4\r\n2\r\nImagem\r\nCora\xE7\xE3o.jpg\r\nDimens\xE3o\r\n1x1\r\n"
                              "Tamanho (bytes)\r\n1\r\nPasta\r\nC:\\Fotos\r\n";
        return Bytes(t.begin(), t.end());
    }());
    prompts.files << QString::fromStdString(folder() + "windows.tvn");
    QTest::mouseClick(ex->openButton, Qt::LeftButton);
    EXPECT_EQ(ex->list->horizontalHeaderItem(1)->text(), QStringLiteral("Dimensão"));
    EXPECT_EQ(ex->list->item(0, 0)->text(), QStringLiteral("Coração.jpg"));
}

TEST_F(ExplorerTest, RightClickSelectsTheRowWithItsPreviewThenOpensTheMenu) {
    const std::string folder = makeFolder("menu", {{"m1.bmp", 30, 10}, {"m2.bmp", 10, 30}});
    listAndWait(folder);
    // Makes row 1 current first, so that the right click on row 2 has to move both the selection
    // and the preview.
    ex->list->setCurrentCell(0, 0);
    TAVORN_WAIT_FOR(!ex->previewPane->busy(), 5000);
    rightClickRow(2);
    EXPECT_EQ(ex->selectedRow(), 2);
    TAVORN_WAIT_FOR(!ex->previewPane->busy(), 5000);
    EXPECT_EQ(ex->previewPane->file(), QString::fromStdString(folder + "/" + ex->grid().cell(0, 2)));
    TAVORN_WAIT_FOR(ex->rowMenu->isVisible(), 5000);
    saveShot(ex.get(), "explorer-menu.png");
    ex->cancelAction->trigger(); // closes the menu and does nothing else
    ex->rowMenu->close();
    EXPECT_TRUE(ex->isVisible());
    EXPECT_EQ(ex->selectedRow(), 2);
}

TEST_F(ExplorerTest, CompactarLoadsTheRowsOwnFolderNotTheTreesFolder) {
    // Both folders hold a file of the same name, 30 pixels wide in one and 50 in the other, so the
    // width of the loaded picture tells which folder was used.
    const std::string a = makeFolder("primeira", {{"mesmo.bmp", 30, 20}});
    const std::string b = makeFolder("segunda", {{"mesmo.bmp", 50, 40}});
    ex->increment->setChecked(true);
    QTest::mouseClick(ex->clearButton, Qt::LeftButton);
    listAndWait(a);
    listAndWait(b);
    ASSERT_EQ(ex->grid().rowCount(), 3);
    EXPECT_EQ(ex->folders->currentFolder(), QString::fromStdString(b));
    rightClickRow(1); // A's entry, while the tree shows B
    ex->rowMenu->close();
    ex->openAction->trigger();
    EXPECT_EQ(win->originalPicture().width(), 30);
    EXPECT_TRUE(win->jpegGenerated());
    EXPECT_FALSE(ex->isVisible());
}

TEST_F(ExplorerTest, ChoosingAnotherFolderStopsTheListingUnderWay) {
    std::vector<std::tuple<std::string, int, int>> many;
    // Enough files that the listing is likely to be still running when the second folder is
    // chosen.
    for (int i = 0; i < 400; ++i) many.emplace_back("g" + std::to_string(i) + ".bmp", 4, 4);
    const std::string big = makeFolder("grande", many);
    const std::string small = makeFolder("pequena", {{"s.bmp", 6, 6}});
    ASSERT_TRUE(ex->folders->selectFolder(QString::fromStdString(big)));
    ASSERT_TRUE(ex->folders->selectFolder(QString::fromStdString(small)));
    TAVORN_WAIT_FOR(!ex->listing(), 20000);
    QTest::qWait(50); // any row of the stopped listing still queued would land now
    // The heading and the one entry of the second folder; nothing from the first may remain or
    // arrive late.
    EXPECT_EQ(gridRows().size(), 2u);
    EXPECT_EQ(ex->grid().cell(0, 1), "s.bmp");
    EXPECT_EQ(ex->list->rowCount(), 1);
}

TEST_F(ExplorerTest, ScreenshotOfAListedFolder) {
    ASSERT_EQ(missingPhoto(matePhoto("nature/Garden.jpg")), "");
    const std::vector<fs::path> photos = [] {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(matePhoto("nature"), ec))
            if (e.path().extension() == ".jpg") out.push_back(e.path());
        return out;
    }();
    const fs::path folder = dir.path() / "Fotos";
    fs::create_directories(folder);
    // Links stand in for copies of the photos. The listing follows links to regular files, so they
    // count as ordinary entries.
    for (const auto& p : photos) fs::create_symlink(p, folder / p.filename());
    writeFile((folder / "desenho.pcx").string(), encodePcx(gradientBitmap(80, 60)));
    listAndWait(folder.string());
    // One row for the headings and one for desenho.pcx, besides the photos.
    EXPECT_EQ(ex->grid().rowCount(), int(photos.size()) + 2);
    ex->list->setCurrentCell(0, 0);
    ex->list->setFocus();
    QTest::keyClick(ex->list, Qt::Key_Down);
    // The key moves from table row 0 to table row 1, which is row 2 of the grid.
    EXPECT_EQ(ex->selectedRow(), 2);
    TAVORN_WAIT_FOR(!ex->previewPane->busy(), 20000);
    EXPECT_FALSE(ex->previewPane->image().isNull());
    EXPECT_EQ(ex->previewPane->file(), QString::fromStdString((folder / ex->grid().cell(0, 2)).string()));
    saveShot(ex.get(), "explorer.png");
}

// Arrowing down a folder of 4K photos (progressive, baseline, one cut short)
// shows each row's own picture, the rows prepared ahead included; a photo
// changed on disk meanwhile shows as it is now.
TEST_F(ExplorerTest, ArrowingDownShowsEachRowsPictureAndAChangedFileAsItIsNow) {
    auto flat = [](Rgb c) {
        Bitmap b(3840, 2160, 24);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) b.setPixel(x, y, c);
        return b;
    };
    struct Photo {
        std::string name;
        Rgb colour;
        bool progressive;
        bool cut; // cut to half once listed (the listing leaves out a file without its end)
    };
    const std::vector<Photo> photos = {{"vermelha.jpg", {220, 30, 30}, true, false},
                                       {"verde.jpg", {30, 200, 40}, false, false},
                                       {"azul.jpg", {30, 40, 210}, true, false},
                                       {"amarela.jpg", {230, 220, 20}, true, true},
                                       {"branca.jpg", {240, 240, 240}, false, false}};
    const fs::path folder = dir.path() / "fotos4k";
    fs::create_directories(folder);
    for (const Photo& p : photos)
        writeFile((folder / p.name).string(), encodeJpeg(flat(p.colour), JpegOptions{90, p.progressive, false}));
    writeFile((folder / "pequena.bmp").string(), encodeBmp(gradientBitmap(40, 30)));
    listAndWait(folder.string());
    // Five photos, pequena.bmp and the headings make 7 rows. The photo to be cut has to be counted
    // here, so it is cut only afterwards.
    ASSERT_EQ(ex->grid().rowCount(), int(photos.size()) + 2);
    for (const Photo& p : photos)
        if (p.cut) fs::resize_file(folder / p.name, fs::file_size(folder / p.name) / 2);
    // Gives nothing for pequena.bmp, a gradient without a single colour; for that row only the
    // file and the presence of an image are checked.
    auto colourOf = [&](const std::string& name) -> std::optional<Rgb> {
        for (const Photo& p : photos)
            if (p.name == name) return p.colour;
        return std::nullopt;
    };
    // JPEG does not return exact colours, so each channel may be off by up to 15. The photos'
    // colours lie far enough apart not to be confused.
    auto near = [](QColor got, Rgb want) {
        return std::abs(got.red() - want.r) < 16 && std::abs(got.green() - want.g) < 16 &&
               std::abs(got.blue() - want.b) < 16;
    };
    // The preview shows the row's file, and its colour where that is known.
    auto expectShows = [&](int row, std::optional<Rgb> colour) {
        const QString wanted = QString::fromStdString((folder / ex->grid().cell(0, row)).string());
        TAVORN_WAIT_FOR(!ex->previewPane->busy() && ex->previewPane->file() == wanted, 20000);
        const QImage& img = ex->previewPane->image();
        // An ASSERT inside a lambda leaves only the lambda: the pixel check is skipped for this
        // row, and the test goes on to the next one.
        ASSERT_FALSE(img.isNull());
        // The pane holds a picture reduced to its own width at most, not all 3840 pixels of the
        // photo.
        EXPECT_LE(img.width(), ex->previewPane->width());
        if (colour) {
            EXPECT_TRUE(near(img.pixelColor(2, 2), *colour)) << img.pixelColor(2, 2).name().toStdString();
        }
    };
    ex->list->setCurrentCell(0, 0);
    ex->list->setFocus();
    expectShows(1, colourOf(ex->grid().cell(0, 1)));
    for (int row = 2; row < ex->grid().rowCount(); ++row) {
        SCOPED_TRACE(ex->grid().cell(0, row));
        QTest::keyClick(ex->list, Qt::Key_Down);
        ASSERT_EQ(ex->selectedRow(), row);
        expectShows(row, colourOf(ex->grid().cell(0, row)));
    }
    // The row above, prepared ahead, is rewritten in another colour.
    const int above = ex->grid().rowCount() - 2;
    const fs::path changed = folder / ex->grid().cell(0, above);
    // Waits until the old picture is really held ready. Without that, the new colour could appear
    // simply because nothing had been prepared.
    TAVORN_WAIT_FOR(ex->previewPane->prepared(QString::fromStdString(changed.string())), 20000);
    const auto before = fs::last_write_time(changed);
    const Rgb purple{150, 20, 160};
    writeFile(changed.string(), encodeJpeg(flat(purple), JpegOptions{90, true, false}));
    // Sets the file's time 5 seconds past the old one, so that the change can be told by its time
    // even where the file system keeps coarse times or the rewrite came quickly.
    fs::last_write_time(changed, before + std::chrono::seconds(5));
    QTest::keyClick(ex->list, Qt::Key_Up);
    expectShows(above, purple);
    saveShot(ex.get(), "explorer-4k.png");
}

TEST_F(ExplorerTest, ShowingAgainRestartsTheCountSoIncrementarOverwritesFromRowOne) {
    const std::string a = makeFolder("tres", {{"t1.bmp", 3, 3}, {"t2.bmp", 4, 4}, {"t3.bmp", 5, 5}});
    const std::string b = makeFolder("uma", {{"u.bmp", 6, 6}});
    ex->increment->setChecked(true);
    listAndWait(a);
    ASSERT_EQ(ex->grid().rowCount(), 4);
    // Showing the window again sets the count to 0 but keeps the 4 rows. The next listing
    // therefore starts at row 1, and its first entry cuts the grid to 2 rows.
    ex->hide();
    ex->show();
    EXPECT_EQ(ex->grid().listedCount, 0);
    EXPECT_EQ(ex->grid().rowCount(), 4) << "the grid is kept between showings";
    listAndWait(b);
    EXPECT_EQ(gridRows().size(), 2u);
    EXPECT_EQ(ex->grid().cell(0, 1), "u.bmp");
}

// "Explorar imagens" of the main window, as the start-up wires it.
TEST(ExplorerStartup, ExplorarImagensOpensTheExplorerModallyAndMaximised) {
    TempDir dir;
    FixedSettings settings;
    settings.values.oani = false;
    ScriptedPrompts prompts;
    StartupOptions o = testStartupOptions(dir, settings, prompts);
    ProgramWindows w = startProgram(o);
    ASSERT_TRUE(w.explorer);
    bool seen = false;
    // Queued before showExplorer, which does not return until the modal window is closed. The
    // timer runs inside that window's event loop, makes its checks there and closes it.
    QTimer::singleShot(0, w.explorer.get(), [&] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.explorer.get()));
        EXPECT_TRUE(w.explorer->isModal());
        EXPECT_TRUE(w.explorer->windowState() & Qt::WindowMaximized);
        seen = true;
        w.explorer->close();
    });
    w.commands->showExplorer();
    // Shows that the checks in the timer were made before showExplorer returned.
    EXPECT_TRUE(seen);
    EXPECT_FALSE(w.explorer->isVisible());
}

} // namespace
} // namespace tavorn::test
