#include "platform/picture_preview.h"

#include "picture/codecs.h"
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

std::string fileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Our JPEG decoder reads only what the box's scale needs, and turns the
// picture upright. A progressive JPEG that needs more than its DC scans first
// gives `sketch` its 1/8 scale picture from those scans. Once `wanted`
// returns false the decoding stops (`stopped` set).
bool readJpeg(ByteView data, QSize box, const std::function<void(const QImage&)>& sketch,
              const std::function<bool()>& wanted, PreviewImage& out, bool& stopped) {
    try {
        if (sketch) {
            const JpegBoxPlan plan = planJpegForBox(data, box.width(), box.height());
            if (plan.progressive && plan.eighths > 1) {
                // Smaller than the box, so drawn enlarged, never blocky.
                const QImage first = toQImage(decodeJpegForBox(data, 1, 1, wanted).bitmap);
                if (!first.isNull()) sketch(first);
                if (wanted && !wanted()) {
                    stopped = true;
                    return false;
                }
            }
        }
        const JpegForBox j = decodeJpegForBox(data, box.width(), box.height(), wanted);
        const QImage img = reducedImage(j.bitmap, fitted(QSize(j.bitmap.width(), j.bitmap.height()), box));
        if (img.isNull()) return false;
        out.image = img;
        out.size = QSize(j.width, j.height);
        return true;
    } catch (const DecodeStopped&) {
        stopped = true; // no longer wanted: nobody else tries
        return false;
    } catch (const std::exception&) {
        return false; // Qt's reader and our loader have their own go
    }
}

// Qt's readers, asked for the reduced size up front. A photo's EXIF
// orientation is applied by us, not by Qt, so that it is turned exactly as the
// picture once opened.
bool readWithQt(const QString& path, QSize box, PreviewImage& out) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead()) return false;
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) return false;
    const int orientation = readPictureOrientation(fileName(path));
    const bool turned = orientationSwapsSides(orientation);
    const QSize storedBox = turned ? box.transposed() : box;
    reader.setScaledSize(fitted(stored, storedBox));
    QImage img = reader.read();
    if (img.isNull()) return false;
    if (img.size() != fitted(stored, storedBox)) img = reducedImage(img, fitted(stored, storedBox));
    img = orientedUpright(img, orientation);
    if (img.isNull()) return false;
    out.size = turned ? stored.transposed() : stored;
    out.image = img;
    return true;
}

bool readWithOurLoader(const QString& path, QSize box, PreviewImage& out) {
    const Picture pic = Picture::load(fileName(path));
    if (pic.bitmap().empty()) return false; // unsupported kind (icon, metafile)
    const QImage img = toQImage(pic.bitmap());
    if (img.isNull()) return false;
    out.size = QSize(pic.width(), pic.height());
    out.image = reducedImage(img, fitted(out.size, box));
    return !out.image.isNull();
}

} // namespace

PreviewImage LoadPreviewImage(const QString& path, QSize box, const std::function<void(const QImage&)>& sketch,
                              const std::function<bool()>& wanted) {
    PreviewImage out;
    const QFileInfo info(path);
    if (!info.isFile()) return out; // regular files only: never a FIFO
    out.bytes = info.size();
    try {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.peek(2) == QByteArrayLiteral("\xFF\xD8")) {
            file.close();
            // Into huge pages: a 4K photo's file read into malloc's 4 KiB
            // pages cost more page faults than its 1/8 decode takes.
            const Bytes bytes = readFile(fileName(path));
            bool stopped = false;
            if (readJpeg(bytes, box, sketch, wanted, out, stopped)) return out;
            if (stopped) return PreviewImage{};
        }
        out.image = {};
        if (readWithQt(path, box, out)) return out;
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
