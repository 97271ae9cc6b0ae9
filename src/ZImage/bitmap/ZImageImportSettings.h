#pragma once
// The picture import settings and the image library's memory functions.
//
// ImageImportSettings steers how pictures are described and decoded; exactly
// one live instance exists per process (ZImageSettings()), created by the
// image module start-up. ZImageAlloc / ZImageRealloc / ZImageFree are the one
// heap of every GFL bitmap: the library is started with them, and ZImage
// allocates its records and pixels with them, so either side may release.
struct GFL_LOAD_PARAMS; // the image-file layer's record, filled by ZImageGetLoadParams

#include <QSize>
#include <QStringList>
#include <cstddef>

class KernelSettingsReader;
class KernelSettingsWriter;
class ZSettingsManager;

class ImageImportSettings
{
public:
    ImageImportSettings();
    ~ImageImportSettings();

    // Copies the live settings into this record, then reads the 16 "image/" keys
    // (each with the current value as default; unconvertible values keep it,
    // and numbers are brought into the values the images settings page offers).
    void LoadSettings(KernelSettingsReader *reader);
    void LoadSettings(ZSettingsManager *settings);
    // Writes the 16 keys (never the preview size nor the suffix list).
    void SaveSettings(KernelSettingsWriter *writer) const;

    QSize previewSize{128, 128};         // limits of thumbnails and preview reductions (not stored)
    int exifMode = 0;                    // "image/exifMode": 0 own EXIF, 1 defaults when no focal, 2 forced
    float exifDefaultFocal35mm = 50.0f;  // "image/exifDefaultFocal35mm"
    int exifDefaultLensModel = 0;        // "image/exifDefaultLensModel": 0 standard, 1 fisheye, 2 equirectangular
    float exifForcedFocal35mm = 50.0f;   // "image/exifForcedFocal35mm"
    float exifForcedK1 = 0.0f;           // "image/exifForcedK1"
    float exifForcedK2 = 0.0f;           // "image/exifForcedK2"
    float exifForcedK3 = 0.0f;           // "image/exifForcedK3"
    int exifForcedLensModel = 0;         // "image/exifForcedLensModel"
    bool rawUseAutomaticBalance = false; // "image/rawUseAutomaticBalance"
    bool rawUseCameraBalance = true;     // "image/rawUseCameraBalance"
    int rawHighlight = 0;                // "image/rawHighlight": 0 Clip, 1 Unclip, 2 Blend
    bool rawAutoBright = false;          // "image/rawAutoBright"
    float rawGamma = 2.2f;               // "image/rawGamma"
    float rawBrightness = 2.5f;          // "image/rawBrightness"
    float rawRedScaling = 1.0f;          // "image/rawRedScaling"
    float rawBlueScaling = 1.0f;         // "image/rawBlueScaling"
    QStringList excludedExtensions{QStringLiteral(".THM")}; // refused suffixes, case-insensitive (not stored)

    // Replaces the refused suffixes of the module's live settings (nothing
    // before start-up).
    static void SetSkippedSuffixes(const QStringList &suffixes);
};

// The module's live settings object (null before start-up / after exit).
ImageImportSettings *ZImageSettings();
void ZImageSetSettings(ImageImportSettings *settings);

// Process heap wrappers; `tag` names the caller and is ignored.
void *ZImageAlloc(size_t size, void *tag);
void *ZImageRealloc(void *block, size_t size);
void ZImageFree(void *block, void *tag);

// The library's default load parameters with the camera-RAW fields taken from
// the live settings (the defaults of a fresh record when there is none).
void ZImageGetLoadParams(GFL_LOAD_PARAMS *params);
