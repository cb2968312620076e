#pragma once
// The preview pane of the picture-open dialog: the highlighted file's picture
// shrunk to fit, with its dimensions and file size under it.

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

namespace tavorn {

struct PreviewImage {
    QImage image;   // at most the asked box, aspect kept; null when unreadable
    QSize size;     // the picture's own dimensions
    qint64 bytes = -1;
};

// Reads a picture for previewing, decoding no more than the box needs where
// the format allows (JPEG is decoded at a reduced scale). PCX, and anything
// Qt's readers refuse, goes through our own loader. Never throws.
PreviewImage LoadPreviewImage(const QString& path, QSize box);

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
