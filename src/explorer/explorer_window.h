#pragma once
// The image explorer `Tthumber`: the folder tree, the preview and the grid of
// the selected folder's pictures with their dimensions and sizes; list files
// save and reload the grid. Listing runs off the user-interface thread; rows
// appear as they are found and choosing another folder stops it.

#include "explorer/explorer_grid.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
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
class Prompts;
class TForm1;
class Tvis;

// `Image1`: the selected entry's picture fitted to the pane, proportions kept,
// small pictures enlarged too. Pictures are decoded on a worker thread, no
// more than the pane needs (JPEG at a reduced scale); only the latest request
// is shown, so holding an arrow key skips the rows passed over.
class ExplorerPreview : public QWidget {
    Q_OBJECT
public:
    explicit ExplorerPreview(QWidget* parent);
    ~ExplorerPreview() override;
    // Starts showing the file; a file that cannot be read empties the pane.
    void showFile(const QString& path);
    void clear();
    bool busy() const { return busy_; }
    const QImage& image() const { return image_; }
    const QString& file() const { return file_; }          // "" when empty
    const QString& requestedFile() const { return requested_; } // the latest asked for
    QRect drawRect() const;

    // The decoding itself (any thread): null when unreadable.
    static QImage decode(const QString& path, QSize box);

signals:
    void shown(bool ok);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    QString file_, requested_;
    bool busy_ = false;
    std::shared_ptr<std::atomic<uint64_t>> latest_;
    QThreadPool pool_;
};

class Tthumber : public QDialog {
    Q_OBJECT
public:
    inline static const QString kFilter = QStringLiteral("Arquivo tavorn Image Explore|*.tvn");
    inline static const QString kInvalidList = QStringLiteral("Lista Inválida!");
    inline static const QString kSaveFailed = QStringLiteral("Não foi possível salvar a lista\r%1");
    static constexpr int kRowHeight = 18;
    // The longest the interface thread spends adding rows before serving events.
    static constexpr int kListingSliceMs = 8;

    Tthumber(TForm1* workbench, Tvis* viewer, Prompts& prompts, QWidget* parent = nullptr);
    ~Tthumber() override;

    // Maximised and modal, until closed.
    void present();

    const ExplorerGrid& grid() const { return grid_; }
    bool listing() const { return listing_; }
    // The grid row (1-based, as in the grid) of the selected entry; 0 when none.
    int selectedRow() const;

    // ---- handlers, named after their controls ----
    void FormShow();
    void pastaChange(const QString& folder);
    void listSelectCell(int row);
    void listContextPopup(const QPoint& viewportPos);
    void Button1Click(); // "Salvar"
    void Button2Click(); // "Abrir"
    void Button3Click(); // "Limpar"
    void Visualizar1Click();
    void Compactar1Click();

    FolderTree* pasta = nullptr;
    ExplorerPreview* Image1 = nullptr;
    QTableWidget* list = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* increment = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Visualizar1 = nullptr;
    QAction* Compactar1 = nullptr;
    QAction* Cancela1 = nullptr;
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
    void stopListing();
    struct ListingQueue;
    void drainListed(uint64_t generation, const std::shared_ptr<ListingQueue>& queue, const std::string& folder);
    void appendListed(const FolderEntry& e, const std::string& folder);
    void syncTable();          // the whole grid into the table
    void syncRow(int row);     // one grid row into the table
    // Shows the row's picture unless the preview already holds or awaits that file.
    void previewUnlessShown(int row);

    QPointer<TForm1> workbench_;
    QPointer<Tvis> viewer_;
    Prompts& prompts_;
    ExplorerGrid grid_;
    bool syncing_ = false;
    bool listing_ = false;
    uint64_t generation_ = 0;
    std::shared_ptr<std::atomic<bool>> stop_;
    QThreadPool pool_;
};

} // namespace tavorn
