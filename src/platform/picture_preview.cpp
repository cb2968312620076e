#include "platform/picture_preview.h"

#include "picture/exif.h"
#include "picture/picture.h"
#include "platform/qtpicture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QVBoxLayout>

namespace tavorn {

namespace {

// Shrinks only: a small icon stays at its own size.
QSize fitted(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Qt's readers, asked for the reduced size up front (libjpeg then decodes at
// 1/2, 1/4 or 1/8 scale, which is what makes big photos quick).
// A photo's EXIF orientation is applied by us, not by Qt, so that it is
// turned exactly as the picture once opened.
bool readWithQt(const QString& path, QSize box, PreviewImage& out) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead()) return false;
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return false;
    const int orientation = readPictureOrientation(QFile::encodeName(path).toStdString());
    const bool turned = orientationSwapsSides(orientation);
    const QSize storedBox = turned ? box.transposed() : box;
    reader.setScaledSize(fitted(stored, storedBox));
    QImage img = reader.read();
    if (img.isNull()) return false;
    if (img.size() != fitted(stored, storedBox))
        img = img.scaled(fitted(stored, storedBox), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    img = orientedUpright(img, orientation);
    if (img.isNull()) return false;
    out.size = turned ? stored.transposed() : stored;
    out.image = img;
    return true;
}

bool readWithOurLoader(const QString& path, QSize box, PreviewImage& out) {
    const Picture pic = Picture::load(QFile::encodeName(path).toStdString());
    if (pic.bitmap().empty()) return false; // unsupported kind (icon, metafile)
    const QImage img = toQImage(pic.bitmap());
    if (img.isNull()) return false;
    out.size = QSize(pic.width(), pic.height());
    const QSize target = fitted(out.size, box);
    out.image = img.size() == target ? img : img.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return true;
}

} // namespace

PreviewImage LoadPreviewImage(const QString& path, QSize box) {
    PreviewImage out;
    const QFileInfo info(path);
    if (!info.isFile()) return out;
    out.bytes = info.size();
    const QString ext = info.suffix().toLower();
    static const QStringList qtKinds = {"jpg", "jpeg", "png", "gif", "bmp"};
    try {
        if (qtKinds.contains(ext) && readWithQt(path, box, out)) return out;
        out.image = {};
        if (readWithOurLoader(path, box, out)) return out;
    } catch (...) {
        // A broken file only means there is nothing to show.
    }
    out.image = {};
    out.size = {};
    return out;
}

QString PreviewCaption(QSize size, qint64 bytes) {
    return QStringLiteral("%1 x %2 — %3 bytes")
        .arg(size.width())
        .arg(size.height())
        .arg(QString::fromStdString(FormatThousands(uint64_t(bytes < 0 ? 0 : bytes))));
}

PicturePreview::PicturePreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preview"));
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("previewPicture"));
    picture_->setFrameShape(QFrame::StyledPanel);
    picture_->setFrameShadow(QFrame::Sunken);
    picture_->setAlignment(Qt::AlignCenter);
    const int frame = 2 * picture_->frameWidth();
    picture_->setFixedSize(kBox + frame, kBox + frame);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("previewCaption"));
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption_->setWordWrap(true);
    caption_->setFixedWidth(kBox + frame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture_);
    layout->addWidget(caption_);
    layout->addStretch(1);
}

void PicturePreview::showFile(const QString& path) {
    picture_->clear();
    caption_->clear();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    const PreviewImage p = LoadPreviewImage(path, QSize(kBox, kBox));
    if (p.image.isNull()) {
        picture_->setText(kUnavailable);
        return;
    }
    picture_->setPixmap(QPixmap::fromImage(p.image));
    caption_->setText(PreviewCaption(p.size, p.bytes));
}

} // namespace tavorn
