#pragma once
// The image explorer `ExplorerWindow`: the folder tree, the preview and the grid of
// the selected folder's pictures with their dimensions and sizes; list files
// save and reload the grid. Listing runs off the user-interface thread; rows
// appear as they are found and choosing another folder stops it.

#include "explorer/explorer_grid.h"
#include "platform/latest_work.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace tavorn {

class FolderTree;
class Picture;
class Prompts;
class WorkbenchAccess;

// `previewPane`: the selected entry's picture fitted to the pane, proportions kept,
// small pictures enlarged too. Pictures are decoded on a worker thread, no
// more than the pane needs (JPEG at a reduced scale, a progressive one from its
// first scans where that scale allows); only the latest request is shown, so
// holding an arrow key skips the rows passed over. The rows the arrow keys
// reach next are decoded ahead, when the worker is otherwise idle, and kept in
// a small cache that knows a file by its path, time and size.
class ExplorerPreview : public QWidget {
    Q_OBJECT
public:
    explicit ExplorerPreview(QWidget* parent);
    ~ExplorerPreview() override;
    // Starts showing the file; a file that cannot be read empties the pane.
    void showFile(const QString& path);
    // Decodes these files ahead (first first), replacing what was still queued.
    void prepare(const QStringList& paths);
    // Whether the file's preview, as it is now, waits in the cache.
    bool prepared(const QString& path) const;
    void forgetPrepared();
    void clear();
    bool busy() const { return busy_; }
    const QImage& image() const { return image_; }
    const QString& file() const { return file_; }          // "" when empty
    const QString& requestedFile() const { return requested_; } // the latest asked for
    QRect drawRect() const;

    // The decoding itself (any thread): null when unreadable. A progressive
    // JPEG that needs more than its DC scans for the box first gives `sketch`
    // its exact 1/8 scale picture from those scans, quick to decode; a JPEG's
    // decoding goes on only while `wanted` returns true.
    static QImage decode(const QString& path, QSize box, const std::function<void(const QImage&)>& sketch = {},
                         const std::function<bool()>& wanted = {});

    static constexpr int kPreparedCount = 8;

signals:
    // The pane shows the file: the final picture (busy() false) or, first, a
    // big progressive JPEG's sketch while the rest is decoded (busy() true).
    void shown(bool ok);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Cache;
    QSize box() const;
    void land(const QString& path, const QImage& img, bool final = true);

    QImage image_;
    QString file_, requested_;
    bool busy_ = false;
    std::shared_ptr<Cache> cache_;
    // Shows first, the newest only; preparing when no show waits.
    LatestWork work_{nullptr, LatestWork::Delivery::NewestOnly};
};

class ExplorerWindow : public QDialog {
    Q_OBJECT
public:
    inline static const QString kFilter = QStringLiteral("Arquivo tavorn Image Explore|*.tvn");
    inline static const QString kInvalidList = QStringLiteral("Lista Inválida!");
    inline static const QString kSaveFailed = QStringLiteral("Não foi possível salvar a lista\r%1");
    static constexpr int kRowHeight = 18;
    // The longest the interface thread spends adding rows before serving events.
    static constexpr int kListingSliceMs = 8;

    // viewPicture: "Visualizar" hands it the selected entry's picture (empty
    // when that file cannot be read) after the explorer has closed.
    using ViewPicture = std::function<void(const Picture& picture)>;
    ExplorerWindow(WorkbenchAccess* workbench, ViewPicture viewPicture, Prompts& prompts, QWidget* parent = nullptr);
    ~ExplorerWindow() override;

    // Maximised and modal, until closed.
    void present();

    const ExplorerGrid& grid() const { return grid_; }
    bool listing() const { return listing_; }
    // The grid row (1-based, as in the grid) of the selected entry; 0 when none.
    int selectedRow() const;

    // ---- handlers ----
    void resetListedCount();
    void folderChosen(const QString& folder);
    void rowSelected(int row);
    void showRowMenu(const QPoint& viewportPos);
    void saveList();
    void openList();
    void clearList();
    void viewSelected();
    void openSelected();

    FolderTree* folders = nullptr;
    ExplorerPreview* previewPane = nullptr;
    QTableWidget* list = nullptr;
    QLabel* favouritesLabel = nullptr;
    QCheckBox* increment = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* clearButton = nullptr;
    QMenu* rowMenu = nullptr;
    QAction* viewAction = nullptr;
    QAction* openAction = nullptr;
    QAction* cancelAction = nullptr;
    QSplitter* splitter = nullptr;

signals:
    // The listing of a folder has reached its end (not sent when stopped).
    void listingFinished();
    // A row was appended by a listing.
    void rowListed(int row);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    QWidget* buildFolderPane();
    QWidget* buildPreviewPane();
    QWidget* buildListPane();
    QLayout* buildListRow(QWidget* pane);
    QLayout* buildListButtons(QWidget* pane);
    void buildRowMenu();
    void connectControls();
    void stopListing();
    struct ListingQueue;
    void drainListed(const std::shared_ptr<ListingQueue>& queue, const std::string& folder);
    void appendListed(const FolderEntry& e, const std::string& folder);
    void syncTable();          // the whole grid into the table
    void syncRow(int row);     // one grid row into the table
    // Shows the row's picture unless the preview already holds or awaits that file.
    void previewUnlessShown(int row);

    WorkbenchAccess* workbench_;
    ViewPicture viewPicture_;
    Prompts& prompts_;
    ExplorerGrid grid_;
    bool syncing_ = false;
    bool listing_ = false;
    std::shared_ptr<ListingQueue> queue_; // the current listing's
    std::shared_ptr<std::atomic<bool>> stop_;
    // The newest folder's listing only; a stopped one ends at its next file.
    LatestWork listings_{nullptr, LatestWork::Delivery::NewestOnly};
};

} // namespace tavorn
