#include "ZImage/picture/ImageDef.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZLocation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPixmap>

#include <cstring>
#include <memory>
#include <mutex>
#include <sys/stat.h>

ImageDef::ImageDef() { applyImportDefaults(); }

void ImageDef::applyImportDefaults()
{
    const ImageImportSettings *s = ZImageSettings();
    if (!s)
        return;
    if (s->exifMode == 1) {
        exif.focal35mm = s->exifDefaultFocal35mm;
        lensModel = s->exifDefaultLensModel;
        hasExif = true;
    } else if (s->exifMode == 2) {
        exif.focal35mm = s->exifForcedFocal35mm;
        exif.k1 = s->exifForcedK1;
        exif.k2 = s->exifForcedK2;
        exif.k3 = s->exifForcedK3;
        lensModel = s->exifForcedLensModel;
        hasExif = true;
    }
}

ImageDef::~ImageDef()
{
    PreviewStore::instance().Forget(this);
    delete thumbnailPixmap;
}

namespace {
// Guards every description's thumbnail, its sharing with the preview and the
// pixmap's pointer: the pictures' readers share while the window draws.
std::mutex &thumbnailMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

bool ImageDef::ShareThumbnailWithPreview()
{
    std::lock_guard<std::mutex> lock(thumbnailMutex());
    if (thumbnailInPreview)
        return true;
    if (!previewBuilt || thumbnailPixmap)
        return false;
    thumbnail = QImage();
    thumbnailInPreview = true;
    return true;
}

QString ImageDef::GetFileName() const { return QFileInfo(path).fileName(); }

QString ImageDef::GetFolder() const { return QFileInfo(path).path(); }

QPixmap *ImageDef::GetThumbnailPixmap()
{
    QImage shown;
    bool inPreview = false;
    {
        std::lock_guard<std::mutex> lock(thumbnailMutex());
        if (thumbnailPixmap)
            return thumbnailPixmap;
        shown = thumbnail;
        inPreview = thumbnailInPreview;
    }
    // The thumbnail centred on a cleared canvas of the preview size.
    const ImageImportSettings *s = ZImageSettings();
    const QSize canvasSize = s ? s->previewSize : QSize(128, 128);
    if (inPreview) {
        // The picture fitted to the canvas, never enlarged beyond its own size.
        const QSize fitted = width > canvasSize.width() || height > canvasSize.height()
            ? QSize(width, height).scaled(canvasSize, Qt::KeepAspectRatio)
            : QSize(width, height);
        PreviewHold hold(this);
        if (const ZImage *built = hold.image())
            built->ToQImage(shown);
        if (!shown.isNull() && !fitted.isEmpty() && shown.size() != fitted)
            shown = shown.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    std::unique_ptr<QPixmap> made;
    if (!shown.isNull() && shown.size() != canvasSize && shown.width() <= canvasSize.width()
        && shown.height() <= canvasSize.height()) {
        const QImage own = shown.convertToFormat(QImage::Format_ARGB32);
        shown = QImage(canvasSize, QImage::Format_ARGB32);
        if (shown.isNull() || own.isNull()) {
            // No canvas to be had: no thumbnail rather than a crash.
            made.reset(new QPixmap);
        } else {
            shown.fill(0);
            const int x = (canvasSize.width() - own.width()) / 2;
            const int y = (canvasSize.height() - own.height()) / 2;
            for (int row = 0; row < own.height(); ++row)
                std::memcpy(shown.scanLine(y + row) + x * 4, own.constScanLine(row), size_t(own.width()) * 4);
        }
    }
    if (!made)
        made.reset(new QPixmap(QPixmap::fromImage(shown)));
    std::lock_guard<std::mutex> lock(thumbnailMutex());
    if (!thumbnailPixmap)
        thumbnailPixmap = made.release();
    thumbnail = QImage();
    return thumbnailPixmap;
}

bool ImageDef::FileStamp(const QString &path, int64_t &bytes, int64_t &modified)
{
    // stat itself, not QFileInfo's times: those go through the local time
    // zone, whose glibc state the picture-reading threads would share.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    bytes = int64_t(st.st_size);
    modified = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

QString ImageDef::ChangeOnDisk() const
{
    if (fileBytes < 0)
        return QString();
    int64_t bytes = 0, modified = 0;
    if (!FileStamp(path, bytes, modified))
        return QString(); // a missing file is named as such by its read
    if (bytes != fileBytes)
        return tr("its size is now %1 bytes instead of %2").arg(bytes).arg(fileBytes);
    if (modified != fileModified)
        return tr("it was modified at %1")
            .arg(QDateTime::fromMSecsSinceEpoch(modified, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'")));
    return QString();
}

void ImageDef::CheckUnchangedOnDisk(const ZImage *read) const
{
    if (read && !read->IsEmpty())
        CheckUnchangedOnDisk(read->Width(), read->Height());
    else
        CheckUnchangedOnDisk(width, height);
}

void ImageDef::CheckFileFound(const QString &path, const QString &location)
{
    if (!QFileInfo::exists(path))
        throw ZException(QCoreApplication::translate("QCoreApplication", "File \"%1\" is not found")
                             .arg(QFileInfo(path).absoluteFilePath()),
                         location);
}

void ImageDef::CheckUnchangedOnDisk(int32_t readWidth, int32_t readHeight) const
{
    QString why = ChangeOnDisk();
    if (why.isEmpty() && (readWidth != width || readHeight != height))
        why = tr("it now has %1 \u00d7 %2 pixels instead of %3 \u00d7 %4")
                  .arg(readWidth)
                  .arg(readHeight)
                  .arg(width)
                  .arg(height);
    if (why.isEmpty())
        return;
    const QString reason =
        tr("it changed on disk after it was read (%1); reload the picture and detect again to use the new file")
            .arg(why);
    throw ZImageFileError(tr("The picture %1 cannot be used: %2.").arg(QDir::toNativeSeparators(path), reason),
                          ZLOC("ZImage", 1730), reason);
}

QString ImageDef::Key(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

bool ImageDef::IsImageFile(const QString &path)
{
    // A pipe or a device named like a picture is no picture: opening it
    // would block the reading thread. Nor is a folder named "p.jpg".
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || ZTools::isSpecialFile(path))
        return false;
    return HasPictureSuffix(info.fileName());
}

bool ImageDef::HasPictureSuffix(const QString &name)
{
    const QString suffix = QLatin1Char('.') + QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String(".mos"))
        return true;
    return gflHasGoodExtension(suffix.toLocal8Bit().constData()) != 0;
}

// Largest power of two up to 32 that brings (w, h) within the preview size.
static int previewReduction(int w, int h)
{
    const ImageImportSettings *s = ZImageSettings();
    const QSize limit = s ? s->previewSize : QSize(128, 128);
    int e = 1;
    if (w > limit.width() && h > limit.height()) {
        while (!(w / e <= limit.width() || h / e <= limit.height() || e == 32))
            e *= 2;
    }
    return e;
}

QSize ImageDef::PreviewLockSize(int32_t width, int32_t height)
{
    const int d = previewReduction(width, height);
    return QSize(std::max(1, width / d), std::max(1, height / d));
}

void ImageDef::MakePreviewPixels(const ZImage &bitmap, ZImage &made)
{
    const int e = previewReduction(bitmap.Width(), bitmap.Height());
    ZImage reduced;
    bitmap.ResizeTo(reduced, std::max(1, bitmap.Width() / e), std::max(1, bitmap.Height() / e));
    if (reduced.BitsPerComponent() != 8)
        reduced.ConvertTo(made, reduced.Type(), 8);
    else
        made.Take(reduced);
}

void ImageDef::KeepPreview(ImageDef *def, ZImage &made)
{
    std::unique_ptr<ZImage> preview(new ZImage);
    preview->Take(made);
    PreviewStore::instance().Keep(def, std::move(preview), true);
}

void ImageDef::BuildPreview(ImageDef *def, const ZImage &bitmap)
{
    if (!def || def->previewBuilt || bitmap.IsEmpty())
        return;
    ZImage made;
    MakePreviewPixels(bitmap, made);
    KeepPreview(def, made);
}

void ImageDef::EnsurePreview(ImageDef *def, const ZImage *image, QMutex *mutex)
{
    if (!def || !image || image->IsEmpty() || def->previewBuilt)
        return;
    // Reduced before the lock, which only hands the pixels over: the
    // pictures' threads do not wait on each other's resizing.
    ZImage made;
    MakePreviewPixels(*image, made);
    {
        QMutexLocker lock(mutex);
        if (!def->previewBuilt)
            KeepPreview(def, made);
    }
    // Out of the registry's mutex: previews that leave memory are packed.
    PreviewStore::instance().helpSendAway();
}

std::shared_ptr<const ZImage> ImageDef::GetPreview(PreviewHold &hold)
{
    ImageDef *def = hold.m_def;
    PreviewStore &store = PreviewStore::instance();
    if (def->previewBuilt)
        if (std::shared_ptr<const ZImage> kept = store.bring(hold.m_entry)) {
            store.helpSendAway();
            return kept;
        }
    // Decoded with no lock held; the registry's mutex only settles which
    // thread's preview is kept when two build one at once.
    {
        ZImage made;
        DecodePreview(def, made);
        QMutexLocker lock(&ImageCache::instance()->mutex);
        if (!def->previewBuilt)
            KeepPreview(def, made);
    }
    std::shared_ptr<const ZImage> answer = store.bring(hold.m_entry);
    store.helpSendAway();
    return answer;
}
