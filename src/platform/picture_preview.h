#pragma once
// The preview pane of the picture-open dialog: the highlighted file's picture
// shrunk to fit, with its dimensions and file size under it.

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace tavorn {

struct PreviewImage {
    QImage image;   // at most the asked box, aspect kept; null when unreadable
    QSize size;     // the picture's own dimensions
    qint64 bytes = -1;
};

// The one preview loader: reads a picture for previewing, decoding no more
// than the box needs where the format allows (JPEG by our decoder at a
// reduced scale, upright), other kinds by Qt's readers, and what they refuse
// (PCX...) by our own loader. A progressive JPEG that needs more than its DC
// scans first gives `sketch` a quick 1/8 scale picture. A JPEG's loading
// stops, giving nothing, once `wanted` (asked now and then) returns false.
// Regular files only. Never throws.
PreviewImage LoadPreviewImage(const QString& path, QSize box, const std::function<void(const QImage&)>& sketch = {},
                              const std::function<bool()>& wanted = {});

// "640 x 480 — 123,456 bytes"
QString PreviewCaption(QSize size, qint64 bytes);

class PicturePreview : public QWidget {
    Q_OBJECT
public:
    inline static const QString kUnavailable = QStringLiteral("Pré-visualização indisponível");
    static constexpr int kBox = 200;

    explicit PicturePreview(QWidget* parent = nullptr);

    QLabel* picture() const { return picture_; }
    QLabel* caption() const { return caption_; }

public slots:
    // Folders and empty paths clear the pane.
    void showFile(const QString& path);

private:
    QLabel* picture_;
    QLabel* caption_;
};

} // namespace tavorn
