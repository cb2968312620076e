/*
 * Runs the explorer dialog: a folder tree, a preview and a list of pictures side by side. Choosing
 * a folder starts a listing on a worker, which fills a locked queue; drainListed moves the entries
 * into grid_ in short slices and syncRow copies the cells to the table. Selecting a row asks the
 * preview for that file, then prepares its neighbours through a shared image cache. grid_ is the
 * data and the table only its display: grid row r is table row r - 1, with row 0 as the header. A
 * running listing must be stopped before grid_ is emptied or replaced.
 */
#include "explorer/explorer_window.h"

#include "explorer/folder_tree.h"
#include "explorer/list_file.h"
#include "picture/codecs.h"
#include "picture/exif.h"
#include "picture/picture.h"
#include "platform/messages.h"
#include "platform/picture_preview.h"
#include "platform/prompts.h"
#include "platform/qtpicture.h"
#include "workbench/workbench_access.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <list>
#include <mutex>
#include <optional>

namespace tavorn {

namespace {

// Paths go through Qt's file-name encoding in both directions, while syncRow decodes the cells it
// displays as UTF-8.
QString fromBytes(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string toBytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The whole picture of a file for the viewer: our loader first (it keeps what
// the workbench would see), then Qt's readers for kinds ours only sizes (icons).
Picture fullPicture(const QString& file) {
    // An empty bitmap counts as a failure just as an exception does; either way Qt's reader gets
    // its turn.
    try {
        Picture p = Picture::load(toBytes(file));
        if (!p.bitmap().empty()) return p;
    } catch (const std::exception&) {
    }
    QImageReader reader(file);
    reader.setAutoTransform(false); // turned by us, as our loader turns it
    const QImage img = reader.read();
    // An unreadable file gives an empty picture rather than an exception; viewSelected tests for
    // that and may use the preview instead.
    if (img.isNull()) return Picture();
    Bitmap bmp = fromQImage(img);
    orientUpright(bmp, readPictureOrientation(toBytes(file)));
    return Picture::fromBitmap(std::move(bmp));
}

// A file as it is now, at a box size: a changed file is another key.
QString cacheKey(const QString& path, QSize box) {
    const QFileInfo info(path);
    // Something that is no longer a regular file has no key. Callers take the empty key to mean
    // neither looking in the cache nor adding to it.
    if (!info.isFile()) return {};
    // The box belongs to the key because the image is decoded for it: one made for a 400x300 pane
    // is not reused at 800x600. Entries of an edited file are never matched again and leave the
    // cache by age.
    return QStringLiteral("%1\n%2\n%3\n%4x%5")
        .arg(path)
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size())
        .arg(box.width())
        .arg(box.height());
}

} // namespace

// The latest previews decoded, the newest first; shared with the worker.
struct ExplorerPreview::Cache {
    // Locked by find and add, and directly by prepared and forgetPrepared. It is not recursive, so
    // code that holds it must not call find or add.
    mutable std::mutex mutex;
    std::list<std::pair<QString, QImage>> entries;

    std::optional<QImage> find(const QString& key) {
        std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->first == key) {
                // splice relinks the node without copying it, so the iterator stays valid for the
                // return. Moving each hit to the front makes the back of the list the least
                // recently used entry.
                entries.splice(entries.begin(), entries, it);
                return it->second;
            }
        return std::nullopt;
    }
    void add(const QString& key, const QImage& img) {
        std::lock_guard lock(mutex);
        // Replaces an entry of the same key, so keys stay unique; the loop below then drops the
        // oldest entries beyond kPreparedCount.
        entries.remove_if([&](const auto& e) { return e.first == key; });
        entries.emplace_front(key, img);
        while (entries.size() > size_t(kPreparedCount)) entries.pop_back();
    }
};

ExplorerPreview::ExplorerPreview(QWidget* parent) : QWidget(parent), cache_(std::make_shared<Cache>()) {
    setObjectName(QStringLiteral("Image1"));
    setMinimumSize(32, 32);
}

ExplorerPreview::~ExplorerPreview() = default; // the worker stops with work_

// Each side is at least 64, so a pane squeezed to 32x300 still asks for a picture decoded for
// 64x300.
QSize ExplorerPreview::box() const { return size().expandedTo(QSize(64, 64)); }

bool ExplorerPreview::prepared(const QString& path) const {
    // Built before the lock is taken, so the worker does not wait on the mutex while the file
    // system is asked. The search leaves the order of the entries alone, unlike Cache::find.
    const QString key = cacheKey(path, box());
    std::lock_guard lock(cache_->mutex);
    return !key.isEmpty() && std::any_of(cache_->entries.begin(), cache_->entries.end(),
                                         [&](const auto& e) { return e.first == key; });
}

void ExplorerPreview::forgetPrepared() {
    std::lock_guard lock(cache_->mutex);
    cache_->entries.clear();
}

void ExplorerPreview::clear() {
    work_.cancel();
    busy_ = false;
    image_ = {};
    file_.clear();
    // With no requested file, pressing the same row again passes the test in previewUnlessShown
    // and loads the picture anew.
    requested_.clear();
    update();
}

// Runs on the worker for both showFile and prepare. They differ in the test given as wanted, and
// prepare passes an empty sketch because nothing is to be shown yet.
QImage ExplorerPreview::decode(const QString& path, QSize box, const std::function<void(const QImage&)>& sketch,
                               const std::function<bool()>& wanted) {
    return LoadPreviewImage(path, box, sketch, wanted).image;
}

// Puts an image on display on the interface thread. A sketch comes with final false and leaves
// busy_ set until the finished image lands; a null image empties the pane and is reported as
// shown(false).
void ExplorerPreview::land(const QString& path, const QImage& img, bool final) {
    busy_ = !final;
    image_ = img;
    file_ = img.isNull() ? QString() : path;
    // A file that failed is forgotten as a request, so pressing its row tries it again instead of
    // taking it as already shown.
    if (img.isNull()) requested_.clear();
    update();
    emit shown(!img.isNull());
}

void ExplorerPreview::showFile(const QString& path) {
    requested_ = path;
    busy_ = true;
    // The widget's size is read here, on the interface thread, and the worker gets a copy.
    const QSize box = this->box();
    const QString key = cacheKey(path, box);
    if (!key.isEmpty())
        if (const auto img = cache_->find(key)) {
            // A hit needs no decoding, so the answer is handed over ready-made. The lambda holds
            // its own QImage, which stays valid even if the cache drops the entry before it runs.
            work_.postAnswered([this, path, img = *img] { land(path, img); });
            return;
        }
    // Ahead of any file still waiting to be prepared.
    work_.post([this, path, box, key, cache = cache_]() -> LatestWork::Completion {
        // Prepared meanwhile, while this waited for the worker.
        if (const auto img = key.isEmpty() ? std::nullopt : cache->find(key))
            return [this, path, img = *img] { land(path, img); };
        // A key pressed meanwhile stops a big photo's decoding where it is.
        QImage img = decode(
            path, box, [&](const QImage& first) { work_.interim([this, path, first] { land(path, first, false); }); },
            [this] { return !work_.superseded(); });
        // Failures are not cached, so the file is tried again next time. The key dates from before
        // the decoding: a file changed meanwhile is stored under its old time and size and will
        // not be found under the new ones.
        if (!key.isEmpty() && !img.isNull()) cache->add(key, img);
        return [this, path, img] { land(path, img); };
    });
}

void ExplorerPreview::prepare(const QStringList& paths) {
    work_.clearBackground(); // the selection moved on
    const QSize box = this->box();
    for (const QString& path : paths)
        work_.postBackground([this, path, box, cache = cache_] {
            // Made when the job runs, not when it was queued, so it describes the file as it is
            // just before decoding.
            const QString key = cacheKey(path, box);
            // find also moves a hit to the front, so a neighbour that is already prepared is not
            // the next to be dropped.
            if (key.isEmpty() || cache->find(key)) return;
            // What is asked for goes first: a request stops this where it is.
            const QImage img = decode(path, box, {}, [this] { return !work_.requestWaiting(); });
            if (!img.isNull()) cache->add(key, img);
        });
}

QRect ExplorerPreview::drawRect() const {
    if (image_.isNull()) return {};
    // Fits the whole image and centres it, enlarging small ones too: a 400x200 image in a 300x300
    // pane becomes 300x150 and starts at y = 75.
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ExplorerPreview::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(drawRect(), image_);
}

ExplorerWindow::ExplorerWindow(WorkbenchAccess* workbench, ViewPicture viewPicture, Prompts& prompts, QWidget* parent)
    : QDialog(parent), workbench_(workbench), viewPicture_(std::move(viewPicture)), prompts_(prompts) {
    setObjectName(QStringLiteral("thumber"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    buildControls();
    // Needs the table that buildControls creates; it shows the header and the placeholder row of
    // the new grid.
    syncTable();
    resize(1000, 700);
}

ExplorerWindow::~ExplorerWindow() {
    // Raises the stop flag before the wait, so the listing is told to end early. The wait itself
    // is needed because the jobs use this window's members through the captured this.
    stopListing();
    listings_.cancelAndWait();
}

void ExplorerWindow::buildControls() {
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);
    QWidget* leftPane = buildFolderPane();
    QWidget* middlePane = buildPreviewPane();
    QWidget* rightPane = buildListPane();
    splitter->addWidget(leftPane);
    splitter->addWidget(middlePane);
    splitter->addWidget(rightPane);
    // Only the preview in the middle has a stretch factor, so it takes the extra width when the
    // window grows.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    // The right pane starts as wide as the four column widths set in syncTable, 108 + 64 + 156 +
    // 64 = 392, plus 40, so 432 in all. A change to those widths belongs here too.
    splitter->setSizes({240, 400, 108 + 64 + 156 + 64 + 40});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // The menu's actions and the widgets of all three panes must exist before connectControls
    // wires them.
    buildRowMenu();
    connectControls();
}

QWidget* ExplorerWindow::buildFolderPane() {
    auto* leftPane = new QWidget;
    leftPane->setObjectName(QStringLiteral("PanLeft"));
    auto* leftLayout = new QVBoxLayout(leftPane);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    folders = new FolderTree(leftPane);
    leftLayout->addWidget(folders);
    return leftPane;
}

QWidget* ExplorerWindow::buildPreviewPane() {
    auto* middlePane = new QWidget;
    middlePane->setObjectName(QStringLiteral("PanMain"));
    auto* mainLayout = new QVBoxLayout(middlePane);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    previewPane = new ExplorerPreview(middlePane);
    mainLayout->addWidget(previewPane);
    return middlePane;
}

// The list of pictures with "Favoritos" beside it, and the list's buttons under them.
QWidget* ExplorerWindow::buildListPane() {
    auto* rightPane = new QWidget;
    rightPane->setObjectName(QStringLiteral("PanRight"));
    auto* rightLayout = new QVBoxLayout(rightPane);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(buildListRow(rightPane), 1);
    rightLayout->addLayout(buildListButtons(rightPane));
    return rightPane;
}

QLayout* ExplorerWindow::buildListRow(QWidget* rightPane) {
    auto* gridRow = new QHBoxLayout;
    gridRow->setSpacing(0);
    list = new QTableWidget(rightPane);
    list->setObjectName(QStringLiteral("list"));
    list->verticalHeader()->hide(); // no fixed column
    list->verticalHeader()->setMinimumSectionSize(4);
    list->verticalHeader()->setDefaultSectionSize(kRowHeight);
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list->horizontalHeader()->setDefaultSectionSize(64);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list->horizontalHeader()->setHighlightSections(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    QFont font(QStringLiteral("Verdana"));
    // Guides Qt's choice of a substitute where Verdana is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    list->setFont(font);
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, QColor(0, 0, 255));
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    list->setPalette(pal);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    gridRow->addWidget(list, 1);
    // One letter to a line makes the caption read downwards within the narrow strip.
    favouritesLabel = new QLabel(QStringLiteral("\n\nF\na\nv\no\nr\ni\nt\no\ns"), rightPane);
    favouritesLabel->setObjectName(QStringLiteral("Label1"));
    favouritesLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = favouritesLabel->font();
    bold.setBold(true);
    favouritesLabel->setFont(bold);
    favouritesLabel->setFixedWidth(18);
    gridRow->addWidget(favouritesLabel);
    return gridRow;
}

QLayout* ExplorerWindow::buildListButtons(QWidget* rightPane) {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 4);
    increment = new QCheckBox(QStringLiteral("Incrementar"), rightPane);
    increment->setObjectName(QStringLiteral("increment"));
    bar->addWidget(increment);
    bar->addStretch(1);
    auto makeButton = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, rightPane);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, so without this the Enter key could press
        // one of them.
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    openButton = makeButton("Button2", QStringLiteral("Abrir"));
    saveButton = makeButton("Button1", QStringLiteral("Salvar"));
    clearButton = makeButton("Button3", QStringLiteral("Limpar"));
    return bar;
}

void ExplorerWindow::buildRowMenu() {
    rowMenu = new QMenu(this);
    rowMenu->setObjectName(QStringLiteral("PopupMenu1"));
    viewAction = rowMenu->addAction(QStringLiteral("Visualizar"));
    viewAction->setObjectName(QStringLiteral("Visualizar1"));
    openAction = rowMenu->addAction(QStringLiteral("Compactar"));
    openAction->setObjectName(QStringLiteral("Compactar1"));
    cancelAction = rowMenu->addAction(QStringLiteral("Cancela")); // only closes the menu
    cancelAction->setObjectName(QStringLiteral("Cancela1"));
}

void ExplorerWindow::connectControls() {
    connect(folders, &FolderTree::folderChanged, this, [this](const QString& f) { folderChosen(f); });
    connect(list, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        // syncing_ masks the changes of current cell that rebuilding the table causes, and a move
        // within the same row is ignored. The + 1 turns a table row into a grid row.
        if (!syncing_ && row >= 0 && row != previousRow) rowSelected(row + 1);
    });
    // A press on the row that is already current changes nothing above (row 1
    // stays current when a new grid arrives), yet it must show that row.
    connect(list, &QAbstractItemView::pressed, this, [this](const QModelIndex& at) {
        if (at.isValid()) previewUnlessShown(at.row() + 1);
    });
    connect(list, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { showRowMenu(p); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveList(); });
    connect(openButton, &QPushButton::clicked, this, [this] { openList(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { clearList(); });
    connect(viewAction, &QAction::triggered, this, [this] { viewSelected(); });
    connect(openAction, &QAction::triggered, this, [this] { openSelected(); });
}

void ExplorerWindow::present() {
    if (!isVisible())
        if (const QScreen* s = QGuiApplication::primaryScreen()) setGeometry(s->availableGeometry());
    // Maximizing is added on top of the geometry set above, which remains the size to return to
    // when the window is restored.
    setWindowState(windowState() | Qt::WindowMaximized);
    // Runs its own event loop until the dialog is closed, so listing slices and finished previews
    // keep arriving meanwhile.
    exec();
}

void ExplorerWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; those leave the count alone.
    if (!e->spontaneous()) resetListedCount();
}

// The rows stay in the grid and the table; only the numbering of the next entry starts again at
// row 1.
void ExplorerWindow::resetListedCount() { grid_.listedCount = 0; }

// Gives a grid row: 0 when nothing is selected, as currentRow() is then -1, and 5 for table row 4.
int ExplorerWindow::selectedRow() const { return list->currentRow() < 0 ? 0 : list->currentRow() + 1; }

void ExplorerWindow::stopListing() {
    // The worker shares ownership of the flag and the queue, so both outlive the resets below
    // until its job ends. Clearing queue_ also makes a drain still on its way return at its first
    // test, so a stopped listing does not emit listingFinished.
    if (stop_) stop_->store(true);
    stop_.reset();
    queue_.reset();
    listings_.cancel();
    listing_ = false;
}

// Entries found by the worker wait here for the interface thread, which takes
// them in slices of a few milliseconds so that it never stays away long.
struct ExplorerWindow::ListingQueue {
    std::mutex mutex;
    std::deque<FolderEntry> entries;
    // Set under the lock after the last entry, so an empty queue with done set means the listing
    // is complete.
    bool done = false;
    // True from the posting of a drain until drainListed finds the queue empty, including the
    // pauses between slices.
    bool drainPosted = false;
};

void ExplorerWindow::folderChosen(const QString& folder) {
    stopListing();
    // The grid is prepared and shown before the worker starts, so its first entry already meets
    // the right row count.
    grid_.beginListing(increment->isChecked());
    syncTable();
    const std::string dir = toBytes(folder);
    // Each listing gets its own flag and queue, so one that was stopped can run out without
    // touching its successor's.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto queue = std::make_shared<ListingQueue>();
    stop_ = stop;
    queue_ = queue;
    listing_ = true;
    auto post = [this, queue, dir] {
        // Called with the queue locked: one drain on its way is enough.
        if (queue->drainPosted) return;
        queue->drainPosted = true;
        listings_.interim([this, queue, dir] { drainListed(queue, dir); });
    };
    listings_.post([stop, queue, dir, post]() -> LatestWork::Completion {
        listFolder(
            dir,
            [&](const FolderEntry& e) {
                // The entry is added and the drain posted under one lock. drainListed clears
                // drainPosted under the same lock, and only when the queue is empty, so an entry
                // is either seen by the running drain or posts a new one; none is left lying.
                std::lock_guard lock(queue->mutex);
                queue->entries.push_back(e);
                post();
                return true;
            },
            stop.get());
        std::lock_guard lock(queue->mutex);
        // The last post is made even for a folder without pictures, so that drainListed runs once
        // and can emit listingFinished.
        queue->done = true;
        post();
        return {};
    });
}

void ExplorerWindow::drainListed(const std::shared_ptr<ListingQueue>& queue, const std::string& dir) {
    if (queue != queue_) return; // another folder was chosen meanwhile
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::vector<FolderEntry> taken;
        bool finished = false;
        {
            std::lock_guard lock(queue->mutex);
            // At most 32 entries are moved out per lock, and the table is filled after it is
            // released, so the worker is held up only briefly.
            while (!queue->entries.empty() && taken.size() < 32) {
                taken.push_back(std::move(queue->entries.front()));
                queue->entries.pop_front();
            }
            if (taken.empty()) {
                queue->drainPosted = false;
                finished = queue->done;
            }
        }
        if (taken.empty()) {
            // An empty queue without done only means the worker is behind; its next entry posts
            // another drain.
            if (finished) {
                listing_ = false;
                emit listingFinished();
            }
            return;
        }
        for (const FolderEntry& e : taken) appendListed(e, dir);
        // Tested after each batch, so a slice can overrun by the time 32 rows take. drainPosted
        // stays true here, which keeps the worker from posting a second drain beside the one the
        // timer starts.
        if (slice.elapsed() >= kListingSliceMs) {
            // The rest after the events that waited meanwhile.
            QTimer::singleShot(0, this, [this, queue, dir] { drainListed(queue, dir); });
            return;
        }
    }
}

void ExplorerWindow::appendListed(const FolderEntry& e, const std::string& folder) {
    const int row = grid_.appendEntry(e, folder);
    // Only the new row is copied, so a long listing does not rewrite the whole table for every
    // entry.
    syncRow(row);
    emit rowListed(row);
}

// Copies one grid row into the table, adjusting its column and row counts first; row 0 goes to the
// header items, any other to table row - 1.
void ExplorerWindow::syncRow(int row) {
    syncing_ = true;
    if (list->columnCount() != grid_.columnCount()) list->setColumnCount(grid_.columnCount());
    if (list->rowCount() != grid_.rowCount() - 1) list->setRowCount(grid_.rowCount() - 1);
    for (int c = 0; c < grid_.columnCount(); ++c) {
        const QString text = QString::fromUtf8(grid_.cell(c, row));
        if (row == 0) {
            auto* h = list->horizontalHeaderItem(c);
            if (!h) list->setHorizontalHeaderItem(c, h = new QTableWidgetItem);
            h->setText(text);
            continue;
        }
        QTableWidgetItem* item = list->item(row - 1, c);
        // Items are created once and reused afterwards, with only their text replaced.
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            list->setItem(row - 1, c, item);
        }
        item->setText(text);
    }
    syncing_ = false;
}

void ExplorerWindow::syncTable() {
    // Columns get their widths on the first fill only, so widths the user has dragged survive
    // later listings.
    const bool first = list->columnCount() == 0;
    // Changing the row count can move the current cell; with the flag set, that does not start a
    // preview. syncRow sets and clears the flag for itself, so the counts are settled before the
    // loop.
    syncing_ = true;
    list->setColumnCount(grid_.columnCount());
    list->setRowCount(grid_.rowCount() - 1);
    if (first) {
        const int widths[ExplorerGrid::kColumns] = {108, 64, 156, 64};
        for (int c = 0; c < ExplorerGrid::kColumns && c < list->columnCount(); ++c) list->setColumnWidth(c, widths[c]);
    }
    for (int r = 0; r < grid_.rowCount(); ++r) syncRow(r);
    syncing_ = false;
}

void ExplorerWindow::rowSelected(int row) {
    // The placeholder row can be selected like any other but names no file.
    if (row < 1 || row >= grid_.rowCount() || grid_.cell(0, row) == ExplorerGrid::kBlank) return;
    previewPane->showFile(fromBytes(grid_.pathOf(row))); // a file that fails leaves the pane empty
    // The rows one arrow key away, the one below first.
    QStringList next;
    // From row 5 this queues rows 6 and 4, in that order; from row 1 only row 2, since row 0 is
    // the header.
    for (int r : {row + 1, row - 1})
        if (r >= 1 && r < grid_.rowCount() && grid_.isEntry(r)) next << fromBytes(grid_.pathOf(r));
    // Called even with an empty list, because prepare also drops what was queued for the earlier
    // selection.
    previewPane->prepare(next);
}

void ExplorerWindow::previewUnlessShown(int row) {
    if (!grid_.isEntry(row)) return;
    // Already shown or on its way: no second decoding of the same file.
    if (previewPane->requestedFile() == fromBytes(grid_.pathOf(row))) return;
    rowSelected(row);
}

void ExplorerWindow::showRowMenu(const QPoint& viewportPos) {
    // The row under the pointer is selected first, with its preview, so the
    // menu acts on it.
    const QModelIndex at = list->indexAt(viewportPos);
    if (at.isValid() && at.row() != list->currentRow()) list->setCurrentCell(at.row(), 0);
    // A change of row above has already requested the file through currentCellChanged, and this
    // call then does nothing. It matters when the row was current before but its picture is not
    // the one requested.
    if (at.isValid()) previewUnlessShown(at.row() + 1);
    // The menu opens over empty space too and then acts on the current row. popup returns at once;
    // the choice arrives later through the triggered signals.
    rowMenu->popup(list->viewport()->mapToGlobal(viewportPos));
}

void ExplorerWindow::saveList() {
    const QString file = prompts_.saveFile(QStringLiteral("Salvar lista"), kFilter, QStringLiteral(".tvn"));
    if (file.isEmpty()) return;
    if (QFileInfo::exists(file) &&
        prompts_.question(kOverwriteQuestion.arg(QDir::toNativeSeparators(file))) != Prompts::Answer::Yes)
        return;
    // Only ListError becomes a message; any other exception passes on to the caller.
    try {
        SaveList(grid_, toBytes(file));
    } catch (const ListError&) {
        prompts_.message(kSaveFailed.arg(QDir::toNativeSeparators(file)));
    }
}

void ExplorerWindow::openList() {
    // A name that does not exist is ours to report, as "Lista Inválida!".
    const QString file = prompts_.openAnyFile(QStringLiteral("Abrir lista"), kFilter, QStringLiteral(".tvn"));
    if (file.isEmpty()) return;
    // Loading works on a copy, so an invalid file leaves the shown list and a running listing as
    // they were.
    ExplorerGrid loaded = grid_;
    try {
        LoadList(loaded, toBytes(file));
    } catch (const ListError&) {
        prompts_.message(kInvalidList);
        return;
    }
    stopListing(); // its rows would land in the loaded list
    grid_ = std::move(loaded);
    syncTable();
}

void ExplorerWindow::clearList() {
    // Comes first, as a drain still waiting would otherwise add its entries to the emptied grid.
    stopListing();
    grid_.clear();
    syncTable();
}

void ExplorerWindow::viewSelected() {
    if (!viewPicture_) return;
    // The latest selected entry, even when its preview is still being decoded.
    const QString shown = previewPane->requestedFile();
    // The file is read again in full, since the preview holds only an image decoded for the pane's
    // box.
    Picture picture = shown.isEmpty() ? Picture() : fullPicture(shown);
    // The preview stands in when the file cannot be loaded any more. The names are compared
    // because the pane keeps the earlier picture until the new one lands.
    if (picture.bitmap().empty() && !previewPane->image().isNull() && previewPane->file() == shown)
        picture = Picture::fromBitmap(fromQImage(previewPane->image()));
    // Hides the modal dialog before the callback runs, yet exec in present returns only after this
    // handler has ended. The callback is made even with an empty picture.
    done(QDialog::Accepted);
    viewPicture_(picture);
}

void ExplorerWindow::openSelected() {
    const int row = selectedRow();
    // Without a workbench, a selected row or a named entry the command does nothing and the dialog
    // stays open.
    if (!workbench_ || row < 1 || grid_.cell(0, row) == ExplorerGrid::kBlank) return;
    // The row's own folder, the one its preview came from.
    workbench_->LoadPicture(fromBytes(grid_.pathOf(row)));
    // The dialog closes before the workbench is raised, so its modality no longer blocks the
    // window that comes to the front.
    done(QDialog::Accepted);
    workbench_->bringToFront();
}

} // namespace tavorn
