// ImageDef::ReadFile: one picture file into a new description.
#include "ZImage/picture/CameraProperties.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewStore.h"
#include "ZImage/picture/LensIDProperties.h"
#include "ZImage/ZImageModule.h"

#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"
#include "ZGFL/ZGFL_MetadataBitmap.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/ZException.h"
#include "ZTools/ZInputFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

const char *const kRawSuffixes[] = {".ARW", ".CRW", ".CR2", ".RAF", ".NEF", ".DNG", ".SRF",
                                    ".SR2", ".ORF", ".MRW", ".PEF", ".MEF", ".MOS"};

bool endsWithAny(const QString &path, std::initializer_list<const char *> suffixes)
{
    for (const char *s : suffixes)
        if (path.endsWith(QLatin1String(s), Qt::CaseInsensitive))
            return true;
    return false;
}

struct ExifLists
{
    GFL_EXIF_DATA *list = nullptr;
    GFL_EXIF_DATAEX *raw = nullptr;
    ~ExifLists()
    {
        gflFreeEXIF(list);
        gflFreeEXIF2(raw);
    }
};

// The flags of the metadata blocks a decoded bitmap carries, and its EXIF in
// both forms from one decoding of the block. The blocks themselves stay in
// the file, which the flags say holds them, until an output carries them:
// thousands of pictures would each hold several KB of them.
void blocksOf(ImageDef *def, const GFL_BITMAP *bm, ExifLists &exif)
{
    def->hasIccProfile = gflBitmapHasICCProfile(bm) != 0;
    def->hasIptc = gflBitmapHasIPTC(bm) != 0;
    def->hasXmp = gflBitmapHasXMP(bm) != 0;
    if (gflBitmapHasEXIF(bm))
        gflBitmapGetEXIFLists(bm, &exif.list, &exif.raw);
}

// The preview's pixels from the picture of `whole` size decoded at `scale`:
// its part that holds the picture (the last decoded column and line may hold
// less than a pixel's worth) brought to the size a lock for the preview
// would give, then made as BuildPreview makes them. A decoder that gave less
// than asked (a camera RAW whose half size is stretched otherwise) is
// enlarged to it.
void previewPixelsOf(const ZImage &decoded, const QSize &whole, double scale, const QSize &size, ZImage &made)
{
    ZImage sized;
    decoded.ResizePartTo(sized, size.width(), size.height(), std::min(double(decoded.Width()), whole.width() * scale),
                         std::min(double(decoded.Height()), whole.height() * scale));
    ImageDef::MakePreviewPixels(sized, made);
}

// The file decoded at the preview's scale of a picture of `info`'s size with
// its metadata blocks, as the pixel locks read it (the file's own depth, its
// own colour model); false when it cannot be decoded or is no longer the
// size `info` says.
bool decodeAtPreviewScale(const QByteArray &utf8, const GFL_FILE_INFORMATION &info, ZImage &decoded, double &scale)
{
    const QSize size = ImageDef::PreviewLockSize(info.Width, info.Height);
    GFL_LOAD_PARAMS params;
    ZImageGetLoadParams(&params);
    params.Flags |= GFL_LOAD_ORIGINAL_DEPTH | GFL_LOAD_METADATA;
    GFL_BITMAP *bm = nullptr;
    GFL_FILE_INFORMATION whole{};
    const GFL_ERROR err =
        gflLoadBitmapReducedUTF8(utf8.constData(), size.width(), size.height(), &bm, &params, &whole, &scale);
    gflFreeFileInformation(&whole);
    if (err != GFL_NO_ERROR || !bm || whole.Width != info.Width || whole.Height != info.Height) {
        gflFreeBitmap(bm);
        return false;
    }
    decoded.bitmap = bm;
    return true;
}

bool readInto(ImageDef *def, const QString &path, bool wantThumbnail, const ImageImportSettings &settings,
              ZImage &holder, const GFL_FILE_INFORMATION &info, const ZImage &decoded, double scale)
{
    const QByteArray utf8 = path.toUtf8();
    const QSize ps = settings.previewSize;
    def->path = path;
    def->width = info.Width;
    def->height = info.Height;
    def->components = info.ComponentsPerPixel;
    def->bitsPerComponent = info.BitsPerComponent;
    def->key = ImageDef::Key(path);

    ExifLists exif;
    if (!decoded.IsEmpty()) {
        // The preview from real pixels stands in for the thumbnail.
        ZImage made;
        previewPixelsOf(decoded, QSize(def->width, def->height), scale,
                        ImageDef::PreviewLockSize(def->width, def->height), made);
        ImageDef::KeepPreview(def, made);
        def->thumbnailInPreview = true;
        blocksOf(def, decoded.bitmap, exif);
    } else if (wantThumbnail && !holder.IsEmpty()) {
        int l = 32;
        const int pw = ps.width(), ph = ps.height();
        if (pw > def->width / 32 && ph > def->height / 32) {
            l /= 2;
            while (pw > def->width / l && ph > def->height / l && l > 1)
                l /= 2;
        }
        std::unique_ptr<ZImage> placeholder(new ZImage);
        holder.ResizeTo(*placeholder, std::max(1, def->width / l), std::max(1, def->height / l));
        PreviewStore::instance().Keep(def, std::move(placeholder), false);
        // The thumbnail is kept at its own size and centred on the preview
        // canvas when its pixmap is made: thousands of pictures would
        // otherwise each hold a mostly empty canvas. It always fits the
        // preview size; should a larger one come, it is cropped at the canvas
        // rather than refusing a good picture.
        if (int64_t(pw) * ph * 4 > std::numeric_limits<int>::max())
            throw std::length_error("the thumbnail canvas would not fit in memory");
        if (holder.Width() <= pw && holder.Height() <= ph) {
            holder.ToQImage(def->thumbnail);
        } else {
            ZImage canvas(pw, ph, holder.Type(), holder.BitsPerComponent(), true);
            const int x = std::max(0, (pw - holder.Width()) / 2);
            const int y = std::max(0, (ph - holder.Height()) / 2);
            holder.CopyTo(canvas, x, y);
            canvas.ToQImage(def->thumbnail);
            canvas.Free();
        }

        blocksOf(def, holder.bitmap, exif);
    } else {
        def->hasIccProfile = gflHasICCProfileUTF8(utf8.constData()) != 0;
        def->hasIptc = gflHasIPTCUTF8(utf8.constData()) != 0;
        def->hasXmp = gflHasXMPUTF8(utf8.constData()) != 0;
        if (gflHasEXIFUTF8(utf8.constData())) {
            exif.list = gflLoadEXIFUTF8(utf8.constData(), 1);
            exif.raw = gflLoadEXIF2UTF8(utf8.constData(), 1);
        }
    }
    def->isRaw = false;
    for (const char *s : kRawSuffixes)
        if (path.endsWith(QLatin1String(s), Qt::CaseInsensitive))
            def->isRaw = true;
    def->isHdr = endsWithAny(path, {".HDR", ".EXR"});

    if (exif.list) {
        def->exifInFile = exif.raw != nullptr;
        ImageDef::ParseExif(def, exif.list, exif.raw);
        if (def->hasExif) {
            const int type = LensIDProperties::instance().GetLensType(def->exif.maker, def->exif.lensId);
            const float f = static_cast<float>(def->exif.focal35mm);
            if (type == -1)
                def->lensModel = (f != 0.0f && f < 16.0f) ? 1 : 0;
            else if (type == 1)
                def->lensModel = 1;
            else if (type == 0)
                def->lensModel = 0;
        }
    }
    if (settings.exifMode == 1) {
        if (!def->hasExif) {
            def->hasExif = true;
            def->exif.sensorScale = 1.0;
            def->exif.focal35mm = settings.exifDefaultFocal35mm;
            def->lensModel = settings.exifDefaultLensModel;
        }
    } else if (settings.exifMode == 2) {
        def->hasExif = true;
        def->exif.sensorScale = 1.0;
        def->exif.focal35mm = settings.exifForcedFocal35mm;
        def->exif.k1 = settings.exifForcedK1;
        def->exif.k2 = settings.exifForcedK2;
        def->exif.k3 = settings.exifForcedK3;
        def->lensModel = settings.exifForcedLensModel;
    }
    return true;
}

// Why a file of a colour layout the stitcher does not take is refused. A
// grey picture with alpha is still a grey one.
QString refusedColourReason(const GFL_FILE_INFORMATION &info, const QString &description)
{
    if (info.ColorModel == 6 || description.contains(QLatin1String("LAB"), Qt::CaseInsensitive))
        return ImageDef::tr("Lab pictures are not supported");
    if (info.ColorModel == 3 || description.contains(QLatin1String("CMYK"), Qt::CaseInsensitive))
        return ImageDef::tr("CMYK pictures are not supported");
    if (info.ComponentsPerPixel == 1 || info.ComponentsPerPixel == 2)
        return ImageDef::tr("gray pictures are not supported");
    if (description == QLatin1String("TIFF tiled"))
        return ImageDef::tr("tiled TIFF pictures are not supported");
    return ImageDef::tr("pictures of %1 components are not supported").arg(info.ComponentsPerPixel);
}

} // namespace

bool ImageDef::ReadFile(const QString &path, ImageDef *&out, bool wantThumbnail, bool wantPreview)
{
    CameraProperties::instance().Load();
    LensIDProperties::instance().Load();
    out = nullptr;
    if (!ZTools::isRegularFile(path))
        return false;
    // Projects and workspaces are XML, which cannot hold every character: a
    // picture they could not name is refused here, not at the first save.
    const QString unstorable = ZTools::xmlUnstorableCharacter(path);
    if (!unstorable.isEmpty()) {
        AppendImageReadError(
            path,
            tr("its name holds the character %1, which projects and workspaces cannot store; rename the file")
                .arg(unstorable));
        return false;
    }
    // What the layout made from this description relies on: the pixel reads
    // compare the file with it.
    int64_t fileBytes = -1, fileModified = 0;
    if (!FileStamp(path, fileBytes, fileModified))
        fileBytes = -1;
    static const ImageImportSettings defaults;
    const ImageImportSettings &settings = ZImageSettings() ? *ZImageSettings() : defaults;
    for (const QString &suffix : settings.excludedExtensions)
        if (path.endsWith(suffix, Qt::CaseInsensitive))
            return false;

    GFL_LOAD_PARAMS params;
    ZImageGetLoadParams(&params);
    params.Flags |= 0x6430;
    params.ColorModel = 32;
    params.DefaultAlpha = 255;
    ZImage holder;
    GFL_FILE_INFORMATION info{};
    const QByteArray utf8 = path.toUtf8();
    GFL_ERROR err;
    if (wantPreview) {
        // The header first: the preview's scale follows from the picture's size.
        err = gflGetFileInformationExUTF8(utf8.constData(), -1, &info, 4);
    } else if (wantThumbnail) {
        GFL_BITMAP *bm = nullptr;
        err = gflLoadThumbnailUTF8(utf8.constData(), settings.previewSize.width(), settings.previewSize.height(), &bm,
                                   &params, &info);
        if (err == GFL_NO_ERROR && bm)
            holder.bitmap = bm;
        else
            gflFreeBitmap(bm);
    } else {
        err = gflGetFileInformationExUTF8(utf8.constData(), -1, &info, 4);
    }
    if (err != GFL_NO_ERROR) {
        holder.Free();
        // A file that does not even call itself a picture (notes, sidecars)
        // is passed over; one that does is named with the library's reason.
        // A file that is not there is the caller's to name.
        if (ImageDef::IsImageFile(path)
            || (QFileInfo::exists(path) && err != GFL_ERROR_UNKNOWN_FORMAT && err != GFL_ERROR_FILE_READ))
            AppendImageReadError(path, QString::fromUtf8(gflGetLastErrorReason()));
        return false;
    }

    const QString description =
        QString::fromLatin1(info.Description, int(qstrnlen(info.Description, sizeof info.Description)));
    const bool psd = path.endsWith(QLatin1String("psb"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String("psd"), Qt::CaseInsensitive);
    bool questionable;
    if (info.ColorModel == 6 || description.contains(QLatin1String("LAB"), Qt::CaseInsensitive) || info.ColorModel == 3
        || description.contains(QLatin1String("CMYK"), Qt::CaseInsensitive))
        questionable = true;
    else if (info.ComponentsPerPixel == 3 || info.ComponentsPerPixel == 4 || psd)
        questionable = description == QLatin1String("TIFF tiled");
    else
        questionable = true;
    if (questionable && !(psd && info.ComponentsPerPixel >= 3)) {
        AppendImageReadError(path, refusedColourReason(info, description));
        gflFreeFileInformation(&info);
        holder.Free();
        return false;
    }

    ZImage decoded;
    double scale = 1.0;
    if (wantPreview && !decodeAtPreviewScale(utf8, info, decoded, scale)) {
        // Damaged picture data: the description as the reader without a
        // preview makes it, with the file's thumbnail when it has one.
        gflFreeFileInformation(&info);
        return ReadFile(path, out, wantThumbnail);
    }

    // The description is handed out only once it is complete: a read that an
    // exception interrupts gives no half-filled description.
    std::unique_ptr<ImageDef> def(new ImageDef);
    bool ok = false;
    QString failure;
    try {
        ok = readInto(def.get(), path, wantThumbnail, settings, holder, info, decoded, scale);
    } catch (const ZException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    gflFreeFileInformation(&info);
    holder.Free();
    decoded.Free();
    if (!ok) {
        AppendImageReadError(path, tr("cannot be read (%1)").arg(failure));
        return false;
    }
    def->fileBytes = fileBytes;
    def->fileModified = fileModified;
    out = def.release();
    // No lock is held here: the previews the new one pushed out of memory
    // are packed by the reading thread, not left to the store's one thread.
    if (wantPreview)
        PreviewStore::instance().helpSendAway();
    return true;
}

void ImageDef::DecodePreview(const ImageDef *def, ZImage &made)
{
    const QString &file = def->path;
    CheckFileFound(file, QStringLiteral("ImageDef::Lock"));
    def->CheckUnchangedOnDisk();
    const QSize size = PreviewLockSize(def->width, def->height);
    ZImage decoded;
    double scale = 1.0;
    const QSize whole = decoded.ID_ReadReduced(file, true, size.width(), size.height(), &scale);
    def->CheckUnchangedOnDisk(whole.width(), whole.height());
    previewPixelsOf(decoded, whole, scale, size, made);
}
