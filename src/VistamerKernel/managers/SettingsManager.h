#pragma once
// SettingsManager: the application settings. The settings store plus the
// record of the application's own values (SettingsDatas), read once at
// start-up (Load) and written once at exit (Save); both times the kernel
// parameters, the group and panorama defaults and the image import settings
// read or write their own keys through it.
//
// Threads: GUI thread only; Load and Save hold the mutex.
#include "VistamerKernel/kernel/OptimOptions.h"
#include "ZTools/ZSettingsManager.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>

class SettingsDatas
{
public:
    // The defaults below (folders: the desktop, or where it is missing the
    // pictures or home folder; scratch: the system temporary folder).
    SettingsDatas();

    int32_t optim_showAdvanced = 0;       // "ui/optim_showAdvanced"
    OptimOptions optimOptions;            // "ui/oo_*": reset, then the strong preset
    bool algorithm_showAdvanced = false;  // "ui/algorithm_showAdvanced"
    QString render_lastFolder;            // "ui/render_lastFolder"
    QString tempFolderPath;               // "application/tempFolderPath": folders joined by ";"
    int32_t cacheMemSize = 100;           // "application/cacheMemSize": percent of cacheMaxFreeMeasured, 10..100
    int32_t cacheBlocSize = 0;            // "application/cacheBlocSize": MB, 0..32; 0 lets the pool choose
    int64_t cacheMaxFreeMeasured = 0;     // "application/cacheMaxFreeMeasured" (written only): bytes
    int32_t language = 0;                 // "application/language" (QLocale::Language)
    int32_t country = 0;                  // "application/country" (QLocale::Country)
    int32_t panotools_keypoints = 1;      // "ui/panotools_keypoints"
    QString browseFolderName;             // "application/browseFolderName"
    QString workspaceFFilename;           // "application/workspaceFFilename"
    QString pictureFFilname;              // "application/pictureFFilname"
    QString appFFilename;                 // "application/appFFilename"
    int32_t extsave_action = 0;           // "ui/extsave_action": 0 copy, 1 move
    QString extsave_pictureFolderTpl;     // "ui/extsave_pictureFolderTpl"
    QStringList MRUFiles;                 // "application/MRUFiles": newest first, at most 10
    bool plugAutoDetection = false;       // "application/plugAutoDetection"
    QString styleSheet;                   // "application/styleSheet"
    bool alwaysCheckBeta = false;         // "application/alwaysCheckBeta"
    bool soundRenderDoneEnable = true;    // "application/soundRenderDoneEnable"
    QString soundRenderDoneFullFilename;  // "application/soundRenderDoneFullFilename"
    bool disableUsageStatistics = true;   // "application/disableUsageStatistics": off unless the user opts in
    bool controlPointAdded = false;       // not stored

    static constexpr int32_t kMinCacheMemSize = 10;  // lowest share the settings page offers
    static constexpr int32_t kMaxCacheBlocSize = 32; // largest block the settings page offers
};

class SettingsManager : public ZSettingsManager, public SettingsDatas
{
public:
    SettingsManager(QSettings::Scope scope, const QString &organisation, const QString &application);
    // A store over one INI file (tools and tests).
    explicit SettingsManager(const QString &iniFile);
    ~SettingsManager() override;

    void Load();
    void Save();
    void AddMRUFile(const QString &fileName);
    void RemoveMRUFile(const QString &fileName);

    static constexpr int MRUMax = 10;

    // The scratch folders the last Load refused as not the user's own, said
    // by name; empty when none were.
    QString refusedScratchFolders() const { return m_refusedScratch; }

private:
    QMutex mutex;
    QString m_refusedScratch;
};

// The application's one settings object: set by the program's entry point
// right after it is made and cleared right after it is deleted; null in
// tools and tests that make their own.
SettingsManager *appSettings();
void setAppSettings(SettingsManager *settings);
