/*
 * Holds the process-wide pointer to the live import settings, moves settings records to and from
 * storage, and fills the library's load parameters from them. One key table drives both reading
 * and writing, so the two cannot drift apart. The live object is registered through
 * ZImageSetSettings; until then loads use the defaults of a fresh record. The malloc-based
 * functions are the heap that ZImage allocates from.
 */
#include "ZImage/bitmap/ZImageImportSettings.h"

#include "ZGFL/ZGFL.h"
#include "ZTools/KernelSettings.h"
#include "ZTools/SettingsField.h"
#include "ZTools/ZSettingsManager.h"

#include <atomic>
#include <cstdlib>

namespace {
// Only the pointer is atomic, not the fields behind it. Nothing here deletes the object, so
// whoever registers it must keep it alive while it is set.
std::atomic<ImageImportSettings *> g_settings{nullptr};
}

ImageImportSettings::ImageImportSettings() = default;
ImageImportSettings::~ImageImportSettings() = default;

namespace {

using I = ImageImportSettings;

// The RAW decoder's gamma, brightness and colour scalings, as the images
// settings page offers them.
constexpr SettingsRange kRawFactor{0, 99.99};
// A 35 mm equivalent focal length in millimetres, as the page offers it.
constexpr SettingsRange kFocal{0, 10000};
// A lens type: standard, fisheye or equirectangular.
constexpr SettingsRange kLens{0, 2};
// A forced radial distortion coefficient.
constexpr SettingsRange kDistortion{-10, 10};

// The 16 stored keys, in reading and writing order; the reals are written in
// single precision.
const SettingsField<I> kKeys[] = {
    {"image/exifMode", &I::exifMode, SettingsRange{0, 2}},
    {"image/exifDefaultFocal35mm", &I::exifDefaultFocal35mm, true, kFocal},
    {"image/exifDefaultLensModel", &I::exifDefaultLensModel, kLens},
    {"image/exifForcedFocal35mm", &I::exifForcedFocal35mm, true, kFocal},
    {"image/exifForcedK1", &I::exifForcedK1, true, kDistortion},
    {"image/exifForcedK2", &I::exifForcedK2, true, kDistortion},
    {"image/exifForcedK3", &I::exifForcedK3, true, kDistortion},
    {"image/exifForcedLensModel", &I::exifForcedLensModel, kLens},
    {"image/rawUseAutomaticBalance", &I::rawUseAutomaticBalance},
    {"image/rawUseCameraBalance", &I::rawUseCameraBalance},
    {"image/rawHighlight", &I::rawHighlight, SettingsRange{0, 2}},
    {"image/rawAutoBright", &I::rawAutoBright},
    {"image/rawGamma", &I::rawGamma, true, kRawFactor},
    {"image/rawBrightness", &I::rawBrightness, true, kRawFactor},
    {"image/rawRedScaling", &I::rawRedScaling, true, kRawFactor},
    {"image/rawBlueScaling", &I::rawBlueScaling, true, kRawFactor},
};

} // namespace

void ImageImportSettings::LoadSettings(KernelSettingsReader *reader)
{
    // Starting from the live record also brings over the preview size and suffix list, which have
    // no key. It happens even with a null reader, which then yields a plain copy of the live
    // settings.
    if (ImageImportSettings *live = ZImageSettings(); live && live != this)
        *this = *live;
    if (!reader)
        return;
    for (const SettingsField<I> &f : kKeys)
        f.read(*this, *reader, QLatin1String(f.key));
}

void ImageImportSettings::LoadSettings(ZSettingsManager *settings)
{
    // A null manager returns before the live settings are copied, so here the record stays
    // unchanged.
    if (!settings)
        return;
    KSRFromZSettingsManager reader(settings);
    LoadSettings(&reader);
}

void ImageImportSettings::SaveSettings(KernelSettingsWriter *writer) const
{
    if (!writer)
        return;
    for (const SettingsField<I> &f : kKeys)
        f.write(*this, *writer, QLatin1String(f.key));
}

ImageImportSettings *ZImageSettings() { return g_settings.load(); }
void ZImageSetSettings(ImageImportSettings *settings) { g_settings = settings; }

// malloc(0) may return null, which callers would take for a lack of memory; asking for 1 byte
// keeps null meaning failure.
void *ZImageAlloc(size_t size, void *) { return std::malloc(size ? size : 1); }
// A size of 0 could make realloc release the block, so it becomes 1 as well.
void *ZImageRealloc(void *block, size_t size) { return std::realloc(block, size ? size : 1); }
void ZImageFree(void *block, void *) { std::free(block); }

void ZImageGetLoadParams(GFL_LOAD_PARAMS *params)
{
    if (!params)
        return;
    gflGetDefaultLoadParams(params);
    // Declared at function level because s may point to it until the last field is copied.
    const ImageImportSettings defaults;
    const ImageImportSettings *s = ZImageSettings();
    if (!s)
        s = &defaults;
    params->CameraRawUseAutomaticBalance = s->rawUseAutomaticBalance ? 1 : 0;
    params->CameraRawUseCameraBalance = s->rawUseCameraBalance ? 1 : 0;
    // Limits the value before it is narrowed to 8 bits: -1 gives 0 and 12 gives 9, where a bare
    // cast of 256 would wrap to 0. Reading the key applies a range, but the field is public and
    // can be set directly.
    params->CameraRawHighlight = uint8_t(s->rawHighlight < 0 ? 0 : s->rawHighlight > 9 ? 9 : s->rawHighlight);
    params->CameraRawAutoBright = s->rawAutoBright ? 1 : 0;
    params->CameraRawGamma = s->rawGamma;
    params->CameraRawBrightness = s->rawBrightness;
    params->CameraRawRedScaling = s->rawRedScaling;
    params->CameraRawBlueScaling = s->rawBlueScaling;
}

void ImageImportSettings::SetSkippedSuffixes(const QStringList &suffixes)
{
    // Without live settings the list is dropped, not kept for later.
    if (ImageImportSettings *settings = ZImageSettings())
        settings->excludedExtensions = suffixes;
}
