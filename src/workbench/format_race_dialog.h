#pragma once
// "Comparar formatos": the format race for the workbench's picture, run off
// the interface thread at the SSIM of the JPEG on screen, with its progress,
// "Cancelar", and the table of winners, each of which "Salvar" writes.

#include "workbench/format_race.h"

#include <QDialog>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tavorn {

class Prompts;

class FormatRaceDialog : public QDialog {
    Q_OBJECT
public:
    // The table's columns.
    enum Column { FormatColumn, QualityColumn, BytesColumn, SsimColumn, TimeColumn, SaveColumn };

    FormatRaceDialog(Prompts& prompts, QWidget* parent = nullptr);
    ~FormatRaceDialog() override;

    // Starts the race: `source` the original's pixels, `shown` the JPEG on
    // screen (its SSIM against the original is the target). Both are copied;
    // the picture may change while the race runs. shownFile: that JPEG's file
    // when the race's JPEG settings make the same one at shownQuality (it
    // joins the race without being encoded again); empty otherwise.
    void start(const Bitmap& source, const Bitmap& shown, RaceOptions options, const Bytes& shownFile = {},
               int shownQuality = 0);
    bool running() const { return running_; }
    // "Jpeg", "WebP", "Avif": the names the labels give the kinds.
    static QString formatLabel(RaceFormat f);

    QLabel* targetLabel = nullptr;         // the target
    QProgressBar* progressBar = nullptr;
    QLabel* statusLabel = nullptr;     // what is going on, and the smallest once done
    QTableWidget* resultsTable = nullptr; // one row per format
    QPushButton* cancelButton = nullptr; // "Cancelar" while running, "Fechar" after

    const std::vector<RaceEntry>& entries() const { return entries_; }
    // The marked row: the smallest file; -1 while none.
    int smallestRow() const { return smallest_; }

signals:
    // The race ended, finished or cancelled (tests and the window wait on it).
    void raceEnded(bool cancelled);

public slots:
    // Escape and the close box: cancel first while the race runs.
    void reject() override;

private:
    struct Shared;
    void showProgress(double fraction, RaceFormat f);
    void showTarget(double ssim);
    void showResult(RaceResult result, double target);
    void showFailure(const QString& message);
    void saveRow(int row);
    void cancelOrClose();

    Prompts& prompts_;
    std::shared_ptr<Shared> shared_;
    bool running_ = false;
    std::vector<RaceEntry> entries_;
    int smallest_ = -1;
};

} // namespace tavorn
