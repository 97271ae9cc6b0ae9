#include "VistamerKernel/managers/SettingsManager.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/SettingsField.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZSystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <algorithm>
#include <climits>
#include <cstdio>

SettingsDatas::SettingsDatas()
{
    optimOptions.Reset();
    optimOptions.ApplyPreset(OptimOptions::PresetStrong, false);
    const QString folder = StandardPaths::defaultFolder();
    render_lastFolder = folder;
    tempFolderPath = StandardPaths::windowsTemp();
    cacheMaxFreeMeasured = static_cast<int64_t>(ZSystemInfo::defaultCacheSize());
    const QLocale system = QLocale::system();
    language = static_cast<int32_t>(system.language());
    country = static_cast<int32_t>(system.country());
    browseFolderName = folder;
    workspaceFFilename = folder;
    pictureFFilname = folder;
    appFFilename = folder;
    extsave_pictureFolderTpl = QStringLiteral("%p/%a");
    styleSheet = QStringLiteral("style_sheet");
    soundRenderDoneFullFilename = QStringLiteral("Sound:notify.wav");
}

namespace {

using D = SettingsDatas;

// One key of the record: a number, a flag or a text through its field, or
// the recent files' list of texts.
struct Key
{
    SettingsField<D> field;
    QStringList D::*list = nullptr;
};

// Every key of the record but the measured memory (written only) and the
// interface optimiser options (their own table, under "ui"), read and
// written alike. A text holding a character XML cannot store keeps the
// record's value, as the kernel records' texts do. The numbers carry the values the settings pages can give, so a
// hand-edited file never keeps the program from starting (and is mended
// when the settings are written back): a block of 0 (automatic) to 32 MiB,
// a share of 10 to 100 percent of the measured memory (less leaves the tiled
// cache too few blocks to hold one image's tiles), a language and country
// that Qt knows.
const Key kKeys[] = {
    {{"ui/optim_showAdvanced", &D::optim_showAdvanced, SettingsRange{0, 1}}},
    {{"ui/algorithm_showAdvanced", &D::algorithm_showAdvanced}},
    {{"ui/render_lastFolder", &D::render_lastFolder}},
    {{"application/tempFolderPath", &D::tempFolderPath}},
    {{"application/cacheMemSize", &D::cacheMemSize, SettingsRange{D::kMinCacheMemSize, 100}}},
    {{"application/cacheBlocSize", &D::cacheBlocSize, SettingsRange{0, D::kMaxCacheBlocSize}}},
    {{"application/language", &D::language, SettingsRange{0, QLocale::LastLanguage}}},
    {{"application/country", &D::country, SettingsRange{0, QLocale::LastCountry}}},
    {{"ui/extsave_action", &D::extsave_action, SettingsRange{0, 1}}},
    {{"ui/extsave_pictureFolderTpl", &D::extsave_pictureFolderTpl}},
    {{"ui/panotools_keypoints", &D::panotools_keypoints, SettingsRange{0, INT_MAX}}},
    {{"application/browseFolderName", &D::browseFolderName}},
    {{"application/workspaceFFilename", &D::workspaceFFilename}},
    {{"application/appFFilename", &D::appFFilename}},
    {{"application/pictureFFilname", &D::pictureFFilname}},
    {SettingsField<D>("application/MRUFiles"), &D::MRUFiles},
    {{"application/plugAutoDetection", &D::plugAutoDetection}},
    {{"application/styleSheet", &D::styleSheet}},
    {{"application/alwaysCheckBeta", &D::alwaysCheckBeta}},
    {{"application/soundRenderDoneEnable", &D::soundRenderDoneEnable}},
    {{"application/soundRenderDoneFullFilename", &D::soundRenderDoneFullFilename}},
    {{"application/disableUsageStatistics", &D::disableUsageStatistics}},
};

const QLatin1String kOptionsPrefix("ui");

} // namespace

SettingsManager::SettingsManager(QSettings::Scope scope, const QString &organisation, const QString &application)
    : ZSettingsManager(scope, organisation, application)
{
}

SettingsManager::SettingsManager(const QString &iniFile) : ZSettingsManager(iniFile) {}

SettingsManager::~SettingsManager() = default;

void SettingsManager::Load()
{
    QMutexLocker lock(&mutex);
    static_cast<SettingsDatas &>(*this) = SettingsDatas();
    SettingsDatas &d = *this;
    const KSRFromZSettingsManager reader(this);
    for (const Key &k : kKeys) {
        const QString key = QLatin1String(k.field.key);
        if (k.list)
            d.*k.list = value(key, d.*k.list);
        else
            k.field.read(d, reader, key);
    }
    d.optimOptions.LoadSettings(reader, kOptionsPrefix);

    // Scratch folders that no longer exist are dropped (an empty part names
    // the working folder and stays). One the scratch set refuses (not the
    // user's own, or not writable) stays in the settings and is skipped for
    // this run only, named with its reason.
    QStringList kept, refused;
    for (const QString &part : d.tempFolderPath.split(QLatin1Char(';'))) {
        if (!QDir(part).exists())
            continue;
        kept.append(part);
        const QString why = TempFolders::refusal(part);
        if (!why.isEmpty())
            refused << QCoreApplication::translate("SettingsManager", "The scratch folder %1 is not used: %2.")
                           .arg(QDir::toNativeSeparators(part), why);
    }
    d.tempFolderPath = kept.isEmpty() ? StandardPaths::windowsTemp() : kept.join(QLatin1Char(';'));
    m_refusedScratch = refused.join(QLatin1Char('\n'));

    if (kernelParameters)
        kernelParameters->ReadSettings(reader);
    if (defaultGroupDatas)
        defaultGroupDatas->ReadSettings(reader);
    if (defaultPanoDatas)
        defaultPanoDatas->ReadSettings(reader);
    if (ImageImportSettings *image = ZImageSettings())
        image->LoadSettings(this);
    if (kernelParameters)
        kernelParameters->gpuEnabled = value(QStringLiteral("kernel/gpuEnabled"), true) ? 1 : 0;
    if (defaultPanoDatas)
        defaultPanoDatas->render_graphcut_split_max = 4;
}

void SettingsManager::Save()
{
    QMutexLocker lock(&mutex);
    // The values go to the store's scratch file, never to the refused path.
    if (!refusal().isEmpty())
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(QCoreApplication::translate("SettingsManager", "The settings were not saved.")
                                    + QLatin1Char(' ') + refusal()));
    const SettingsDatas &d = *this;
    for (const Key &k : kKeys) {
        const QString key = QLatin1String(k.field.key);
        if (k.list)
            setValue(key, d.*k.list);
        else
            k.field.write(d, *this, key);
    }
    d.optimOptions.SaveSettings(*this, kOptionsPrefix);
    setValue(QStringLiteral("application/cacheMaxFreeMeasured"), static_cast<qlonglong>(d.cacheMaxFreeMeasured));
    if (kernelParameters)
        kernelParameters->WriteSettings(*this);
    if (defaultGroupDatas)
        defaultGroupDatas->WriteSettings(*this);
    if (defaultPanoDatas)
        defaultPanoDatas->WriteSettings(this);
    if (ImageImportSettings *image = ZImageSettings())
        image->SaveSettings(this);
}

void SettingsManager::AddMRUFile(const QString &fileName)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    MRUFiles.removeAll(path);
    MRUFiles.prepend(path);
    while (MRUFiles.size() > MRUMax)
        MRUFiles.removeLast();
}

void SettingsManager::RemoveMRUFile(const QString &fileName)
{
    MRUFiles.removeAll(QFileInfo(fileName).absoluteFilePath());
}

namespace {
SettingsManager *g_appSettings = nullptr;
}

SettingsManager *appSettings() { return g_appSettings; }
void setAppSettings(SettingsManager *settings) { g_appSettings = settings; }
