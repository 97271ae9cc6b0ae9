#include "ZImage/bitmap/ZImageImportSettings.h"

#include "ZGFL/ZGFL.h"
#include "ZTools/KernelSettings.h"
#include "ZTools/ZSettingsManager.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<ImageImportSettings *> g_settings{nullptr};
}

ImageImportSettings::ImageImportSettings() = default;
ImageImportSettings::~ImageImportSettings() = default;

void ImageImportSettings::LoadSettings(KernelSettingsReader *reader)
{
    if (ImageImportSettings *live = ZImageSettings(); live && live != this)
        *this = *live;
    if (!reader)
        return;
    exifMode = reader->value(QStringLiteral("image/exifMode"), exifMode);
    exifDefaultFocal35mm =
        float(reader->value(QStringLiteral("image/exifDefaultFocal35mm"), double(exifDefaultFocal35mm)));
    exifDefaultLensModel = reader->value(QStringLiteral("image/exifDefaultLensModel"), exifDefaultLensModel);
    exifForcedFocal35mm =
        float(reader->value(QStringLiteral("image/exifForcedFocal35mm"), double(exifForcedFocal35mm)));
    exifForcedK1 = float(reader->value(QStringLiteral("image/exifForcedK1"), double(exifForcedK1)));
    exifForcedK2 = float(reader->value(QStringLiteral("image/exifForcedK2"), double(exifForcedK2)));
    exifForcedK3 = float(reader->value(QStringLiteral("image/exifForcedK3"), double(exifForcedK3)));
    exifForcedLensModel = reader->value(QStringLiteral("image/exifForcedLensModel"), exifForcedLensModel);
    rawUseAutomaticBalance = reader->value(QStringLiteral("image/rawUseAutomaticBalance"), rawUseAutomaticBalance);
    rawUseCameraBalance = reader->value(QStringLiteral("image/rawUseCameraBalance"), rawUseCameraBalance);
    rawHighlight = reader->value(QStringLiteral("image/rawHighlight"), rawHighlight);
    rawAutoBright = reader->value(QStringLiteral("image/rawAutoBright"), rawAutoBright);
    rawGamma = float(reader->value(QStringLiteral("image/rawGamma"), double(rawGamma)));
    rawBrightness = float(reader->value(QStringLiteral("image/rawBrightness"), double(rawBrightness)));
    rawRedScaling = float(reader->value(QStringLiteral("image/rawRedScaling"), double(rawRedScaling)));
    rawBlueScaling = float(reader->value(QStringLiteral("image/rawBlueScaling"), double(rawBlueScaling)));
}

void ImageImportSettings::LoadSettings(ZSettingsManager *settings)
{
    if (!settings)
        return;
    KSRFromZSettingsManager reader(settings);
    LoadSettings(&reader);
}

void ImageImportSettings::SaveSettings(KernelSettingsWriter *writer) const
{
    if (!writer)
        return;
    writer->setValue(QStringLiteral("image/exifMode"), exifMode);
    writer->setValue(QStringLiteral("image/exifDefaultFocal35mm"), exifDefaultFocal35mm);
    writer->setValue(QStringLiteral("image/exifDefaultLensModel"), exifDefaultLensModel);
    writer->setValue(QStringLiteral("image/exifForcedFocal35mm"), exifForcedFocal35mm);
    writer->setValue(QStringLiteral("image/exifForcedK1"), exifForcedK1);
    writer->setValue(QStringLiteral("image/exifForcedK2"), exifForcedK2);
    writer->setValue(QStringLiteral("image/exifForcedK3"), exifForcedK3);
    writer->setValue(QStringLiteral("image/exifForcedLensModel"), exifForcedLensModel);
    writer->setValue(QStringLiteral("image/rawUseAutomaticBalance"), rawUseAutomaticBalance);
    writer->setValue(QStringLiteral("image/rawUseCameraBalance"), rawUseCameraBalance);
    writer->setValue(QStringLiteral("image/rawHighlight"), rawHighlight);
    writer->setValue(QStringLiteral("image/rawAutoBright"), rawAutoBright);
    writer->setValue(QStringLiteral("image/rawGamma"), rawGamma);
    writer->setValue(QStringLiteral("image/rawBrightness"), rawBrightness);
    writer->setValue(QStringLiteral("image/rawRedScaling"), rawRedScaling);
    writer->setValue(QStringLiteral("image/rawBlueScaling"), rawBlueScaling);
}

ImageImportSettings *ZImageSettings() { return g_settings.load(); }
void ZImageSetSettings(ImageImportSettings *settings) { g_settings = settings; }

void *ZImageAlloc(size_t size, void *) { return std::malloc(size ? size : 1); }
void *ZImageRealloc(void *block, size_t size) { return std::realloc(block, size ? size : 1); }
void ZImageFree(void *block, void *) { std::free(block); }

void ZImageGetLoadParams(GFL_LOAD_PARAMS *params)
{
    if (!params)
        return;
    gflGetDefaultLoadParams(params);
    const ImageImportSettings defaults;
    const ImageImportSettings *s = ZImageSettings();
    if (!s)
        s = &defaults;
    params->CameraRawUseAutomaticBalance = s->rawUseAutomaticBalance ? 1 : 0;
    params->CameraRawUseCameraBalance = s->rawUseCameraBalance ? 1 : 0;
    params->CameraRawHighlight = uint8_t(s->rawHighlight < 0 ? 0 : s->rawHighlight > 9 ? 9 : s->rawHighlight);
    params->CameraRawAutoBright = s->rawAutoBright ? 1 : 0;
    params->CameraRawGamma = s->rawGamma;
    params->CameraRawBrightness = s->rawBrightness;
    params->CameraRawRedScaling = s->rawRedScaling;
    params->CameraRawBlueScaling = s->rawBlueScaling;
}

void ImageImportSettings::SetSkippedSuffixes(const QStringList &suffixes)
{
    if (ImageImportSettings *settings = ZImageSettings())
        settings->excludedExtensions = suffixes;
}
