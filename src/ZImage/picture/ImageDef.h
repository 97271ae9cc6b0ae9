#pragma once
// ImageDef: the one shared description of a source picture file (path, size,
// pixel format, camera data, metadata blocks, thumbnail, preview, lens model
// and fisheye circle). Descriptions are obtained only through ImageDef::Get,
// which looks the path up in the registry (the picture cache) and reads the
// file only on a miss; one description per path exactly as passed.
#include "ZImage/picture/ZIImageDef.h"
#include "ZImage/writers/ZImageMetadata.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QMutex;
class PreviewHold;
class QPixmap;
class ZImage;
struct GFL_EXIF_DATA;
struct GFL_EXIF_DATAEX;

// Camera and EXIF values of a picture. A plain record, copied member by member.
struct ImageExifDatas
{
    QString maker;                       // EXIF Make
    QString model;                       // EXIF Model
    double sensorScale = 0.0;            // real focal -> 35 mm equivalent (crop factor)
    double focal35mm = 0.0;              // 35 mm-equivalent focal length, mm
    double k1 = 0.0, k2 = 0.0, k3 = 0.0; // radial distortion (forced import mode only)
    double speed = 0.0;                  // exposure time, s
    double aperture = 0.0;               // F number
    int32_t iso = 0;
    int32_t orientation = 0;    // EXIF orientation number
    float exposureBias = 0.0f;  // exposure compensation, EV
    double exposureValue = 0.0; // ln(aperture^2 / speed)
    int64_t dateTime = 0;       // capture time, seconds since 1970 through mktime (local time)
    int32_t exifWidth = 0, exifHeight = 0;
    QString lensId;                                        // maker-note LensID, trimmed (lens table key)
    double userFov1 = 0.0, userFov2 = 0.0, userFov3 = 0.0; // numbers after "FOV:" in the user comment
    double gpsLatitude = -9999.0;                          // degrees; -9999.0 means absent
    double gpsLongitude = -9999.0;
    double gpsAltitude = -9999.0;
    double gpsImgDirection = -9999.0;
    QString gpsLatitudeRef = QStringLiteral("North");
    QString gpsLongitudeRef = QStringLiteral("East");
    QString gpsImgDirectionRef;
    double zenithSecond = 0.0;       // second number of the maker-note entry "ZenithEs"
    double zenithFirst = 0.0;        // its first number
    QString software;                // EXIF Software; kept only with a maker block
    uint8_t makerBlockKind = 0;      // byte 0 of the maker-note block; 0: no block
    uint8_t makerBlockVariant = 0;   // byte 6 & 0x0F for kinds 8, 9, 10
    uint8_t makerBlockData[32] = {}; // bytes 96..127 of the block

    // The capture time written in the system locale's date format.
    QString GetDateText() const;
};

// Reads an EXIF number text: "1/250" 0.004, "0/0" 0, "2.8" 2.8, "2,8" 2, "1" 1.
float ParseExifRational(const QString &text);

class ImageDef : public QObject, public ZIImageDef
{
    Q_OBJECT
    Q_INTERFACES(ZIImageDef)
public:
    // Only the reader creates descriptions; the import-settings defaults apply.
    ImageDef();
    ~ImageDef() override;

    // ---- ZIImageDef ----
    QPixmap *GetThumbnailPixmap() override;
    QString GetPath() const override { return path; }
    QString GetFileName() const override;
    QString GetFolder() const override;
    int32_t GetHeight() const override { return height; }
    int32_t GetWidth() const override { return width; }
    int32_t GetComponents() const override { return components; }
    int32_t GetBitsPerComponent() const override { return bitsPerComponent; }
    bool HasExif() const override { return hasExif; }
    bool HasIccProfile() const override { return hasIccProfile; }
    bool IsRaw() const override { return isRaw; }
    float GetFocal35mm() const override { return hasExif ? static_cast<float>(exif.focal35mm) : 0.0f; }
    int32_t GetLensModel() const override { return lensModel; }
    int64_t GetDateTime() const override { return hasExif ? exif.dateTime : 0; }
    float GetExposureValue() const override { return hasExif ? static_cast<float>(exif.exposureValue) : 0.0f; }
    ZImage *Lock(int32_t width, int32_t height, bool fullDepth) override;
    void Unlock(int32_t width, int32_t height, bool fullDepth) override;
    ZImage *LockFullSize(bool fullDepth) override;
    void UnlockFullSize(bool fullDepth) override;

    // ---- Registry ----
    // The shared description of `path` (read on a registry miss); false and
    // null when the file is refused or cannot be read. With `wantPreview` a
    // miss reads the file as ReadFile does with it: its preview is built in
    // the same read.
    static bool Get(const QString &path, ImageDef *&out, bool wantThumbnail = true, bool wantPreview = false);
    // The live registered description of `path`, or null.
    static ImageDef *Find(const QString &path);
    // Reads the file again, keeping the lens model and the fisheye circle.
    static bool Reload(ImageDef *def);
    // The picture key: lower-case hex MD5 of the path in the local 8-bit encoding.
    static QString Key(const QString &path);

    // ---- File reading and EXIF ----
    // An existing regular file with a picture suffix.
    static bool IsImageFile(const QString &path);
    // The name ends with a picture suffix (the file itself is not looked at).
    static bool HasPictureSuffix(const QString &name);
    // A new description of the file in `out` (null on every refusal or failure).
    // With `wantPreview` (the import) the file is read once for everything:
    // its metadata and its pixels decoded at the preview's scale, from which
    // the preview is built at once and stands in for the thumbnail. When the
    // pixels cannot be decoded the file is read as with `wantThumbnail`
    // alone, so that a picture whose data is damaged keeps its thumbnail.
    static bool ReadFile(const QString &path, ImageDef *&out, bool wantThumbnail, bool wantPreview = false);
    static void ParseExif(ImageDef *def, const GFL_EXIF_DATA *exifList, const GFL_EXIF_DATAEX *rawList);
    // Makes the preview from a loaded bitmap and gives it to the preview
    // store (registry mutex held by the caller, or the description not
    // registered yet).
    static void BuildPreview(ImageDef *def, const ZImage &bitmap);
    // The picture cache's post-load step: unless a preview from real pixels
    // exists, reduces `image` to the preview (no lock held) and hands it to
    // the description under `mutex`.
    static void EnsurePreview(ImageDef *def, const ZImage *image, QMutex *mutex);
    // The size a preview is made from for a picture of width x height: each
    // side divided by the largest power of two up to 32 that brings one side
    // within the preview size (not reduced unless both sides exceed it).
    static QSize PreviewLockSize(int32_t width, int32_t height);
    // The pixels BuildPreview makes of `bitmap` (reduced by the same rule, 8
    // bits) into the empty `made`; no description and no lock involved.
    static void MakePreviewPixels(const ZImage &bitmap, ZImage &made);
    // Gives `made` to the preview store as the description's preview from
    // real pixels (`made` is left empty); under the registry mutex, or
    // before the description is registered.
    static void KeepPreview(ImageDef *def, ZImage &made);
    // The description's preview pixels into the empty `made`, from its file
    // decoded at the preview's scale (ZImage::ID_ReadReduced: a JPEG through
    // DCT scaling, a camera RAW at half size) and reduced to the preview's
    // size as a lock of that size would give it; no lock is held. Throws as
    // the pixel locks do: "File \"%1\" is not found" (location
    // "ImageDef::Lock") when the file is gone, the reader's error when it
    // cannot be decoded, and CheckUnchangedOnDisk's when it changed.
    static void DecodePreview(const ImageDef *def, ZImage &made);

    // ---- The file as it was read ----
    // Why the file no longer is the one this description was read from (its
    // size in bytes or its modification time differ); empty when it is the
    // same, or when the description was not read from a file.
    QString ChangeOnDisk() const;
    // The file's size in bytes and modification time (ms since 1970, UTC);
    // false when it cannot be asked.
    static bool FileStamp(const QString &path, int64_t &bytes, int64_t &modified);
    // Throws ZImageFileError naming the picture when ChangeOnDisk has a
    // reason, or when `read`, decoded from the file at full size, has another
    // pixel size than the description: a layout made from the old file would
    // place the new one wrongly.
    void CheckUnchangedOnDisk(const ZImage *read = nullptr) const;
    // The same with the whole picture's size as a reduced read gave it.
    void CheckUnchangedOnDisk(int32_t readWidth, int32_t readHeight) const;
    // What the pixel reads throw when no file is at `path`: "File \"%1\" is
    // not found" (the absolute path) at `location`.
    static void CheckFileFound(const QString &path, const QString &location);

    // Lets the thumbnail go once the preview is built from real pixels
    // (before any pixmap was made): the pixmap is then drawn from the
    // preview. True when it went. Thread-safe with itself and with the
    // pixmap's making.
    bool ShareThumbnailWithPreview();

    // Replaces the camera and EXIF record and marks the focal length known.
    void SetExifDatas(const ImageExifDatas &datas)
    {
        exif = datas;
        hasExif = true;
    }

    QString path; // exactly as passed to Get
    int32_t height = 0;
    int32_t width = 0;
    int32_t components = 0;
    int32_t bitsPerComponent = 0;
    bool hasExif = false; // a focal length was found, or the import settings supplied one
    ImageExifDatas exif;
    QString exifText; // summary of the recognised tags
    bool hasIccProfile = false;
    bool hasIptc = false;
    bool hasXmp = false;
    bool isRaw = false;
    bool isHdr = false;
    // Raw EXIF, IPTC, ICC and XMP blocks given to the description. The
    // reader leaves them in the file (thousands of pictures would each hold
    // KBs of them): an output that carries them reads them from there, as
    // the flags above and `exifInFile` say they are.
    ZImageMetadata metadata;
    // The file has an EXIF block that `metadata` does not hold.
    bool exifInFile = false;
    int32_t lensModel = 0;      // 0 standard, 1 fisheye, 2 equirectangular
    double fisheyeRadius = 0.0; // crop-circle radius, pixels; 0: no circle
    double fisheyeCoffX = 0.0;  // circle centre offset from the picture centre, pixels
    double fisheyeCoffY = 0.0;
    double fisheyeFactor = 0.0;         // 1.0 once an editor or a project set the circle
    // The fit quality of the circle: 0 unset, up to 1 when detected, 1.0 when set by hand.
    double &fisheyeConfidence() { return fisheyeFactor; }
    double fisheyeConfidence() const { return fisheyeFactor; }
    int32_t fisheyeFlags = 0;           // kept across reloads
    QImage thumbnail;                   // the file's thumbnail, within previewSize (centred on it by the pixmap)
    // The built preview stands in for the thumbnail (`thumbnail` is then
    // null), fitted to the preview size when the pixmap is made: thousands
    // of pictures need not hold both.
    bool thumbnailInPreview = false;
    QPixmap *thumbnailPixmap = nullptr; // owned; made on first request
    // The preview store holds the picture's preview (a placeholder from the
    // file's thumbnail, or one built from real pixels); its pixels are read
    // through a PreviewHold. True when it was built from real pixels: set by
    // the store, read without a lock by the cache's post-load step.
    std::atomic<bool> previewBuilt{false};
    QString key;
    // The file when it was read: its size in bytes (-1: not read from a file)
    // and its modification time in ms since 1970.
    int64_t fileBytes = -1;
    int64_t fileModified = 0;

private:
    friend class PreviewHold;
    // The preview of the held picture, built from real pixels first when
    // none is built (the file decoded at the preview's scale, DecodePreview,
    // whose exception passes): what the preview store answers under its
    // lock, valid while the hold lives.
    static std::shared_ptr<const ZImage> GetPreview(PreviewHold &hold);

    // Pixmaps a reload replaced: callers may still hold them, so they live
    // as long as the description (freed by its destructor).
    std::vector<std::unique_ptr<QPixmap>> replacedPixmaps;

    void applyImportDefaults();
};
