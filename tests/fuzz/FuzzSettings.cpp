// The settings file end to end over arbitrary INI text: screened and loaded
// as the program starts (the application's values and the kernel records: kernel
// parameters, group and panorama defaults, picture import settings), every
// key it holds read through each typed getter of the store, written back as
// the program does at exit into a second file, and that file loaded and
// written once more. Loading never fails, every numeric value the start-up
// relies on comes out within its range, and the second writing is the first
// one: what the program writes it reads back unchanged.
#include "../common/IniAgreement.h"
#include "FuzzSupport.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZImage/bitmap/ZImageImportSettings.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <cstdlib>

namespace {

KernelParameters g_parameters;
PanoDatas g_pano;
GroupDatas g_group;
ImageImportSettings g_import;

// The kernel records as a fresh start has them.
void resetRecords()
{
    g_parameters = KernelParameters();
    g_pano = PanoDatas();
    g_group = GroupDatas();
    g_import = ImageImportSettings();
}

void checkRanges(const SettingsManager &s)
{
    if (s.cacheMemSize < SettingsDatas::kMinCacheMemSize || s.cacheMemSize > 100)
        std::abort();
    if (s.cacheBlocSize < 0 || s.cacheBlocSize > SettingsDatas::kMaxCacheBlocSize)
        std::abort();
    if (s.extsave_action < 0 || s.extsave_action > 1)
        std::abort();
    if (g_parameters.nbThread < 1 || g_parameters.stackForcedDepth < 1)
        std::abort();
    if (g_parameters.gpuEnabled != 0 && g_parameters.gpuEnabled != 1)
        std::abort();
}

// Writes what `loaded` holds (and the kernel records) into `path` as the
// program's exit does; the memory measured at the start is left out, it is
// the machine's and not the file's. Returns the file's bytes.
QByteArray save(const SettingsManager &loaded, const QString &path)
{
    QFile::remove(path);
    {
        SettingsManager out(path);
        static_cast<SettingsDatas &>(out) = loaded;
        out.Save();
        out.remove(QStringLiteral("application/cacheMaxFreeMeasured"));
        out.sync();
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    return f.readAll();
}

// Every key the file holds, through every typed getter of the store.
void readEveryKey(SettingsManager &s)
{
    const QStringList keys = s.settings.allKeys();
    for (const QString &key : keys) {
        s.boolValue(key);
        s.intValue(key);
        s.stringValue(key);
        s.colorValue(key);
        s.byteArrayValue(key);
        s.value(key, 0.5);
        s.value(key, QStringList());
        s.value(key, QColor(Qt::red));
        s.value(key, QDateTime());
        s.variantValue(key, QVariant(3));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    kernelParameters = &g_parameters;
    defaultPanoDatas = &g_pano;
    defaultGroupDatas = &g_group;
    ZImageSetSettings(&g_import);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, ".ini");
    if (path.empty())
        return 0;
    // Our INI reader reads what QSettings reads (files with typed values
    // excepted: QSettings decodes them as it reads, damaged ones included).
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    if (!VoxTest::iniHoldsTyped(bytes)) {
        const QString differs = VoxTest::iniDisagreement(bytes, QString::fromStdString(VoxFuzz::processFolder()));
        if (!differs.isEmpty()) {
            std::fprintf(stderr, "INI reader and QSettings differ:\n%s", qPrintable(differs));
            std::abort();
        }
    }
    const QString first = QString::fromStdString(path) + QStringLiteral(".first.ini");
    const QString second = QString::fromStdString(path) + QStringLiteral(".second.ini");
    resetRecords();
    QByteArray written;
    {
        SettingsManager settings(QString::fromStdString(path));
        // Damaged typed values were set aside, the file as it was kept beside it.
        const QString damaged = QString::fromStdString(path) + QStringLiteral(".damaged");
        if (settings.setAside().isEmpty() == QFile::exists(damaged) && settings.refusal().isEmpty())
            std::abort();
        QFile::remove(damaged);
        settings.Load();
        checkRanges(settings);
        if (g_pano.render_graphcut_split_max != 4)
            std::abort();
        readEveryKey(settings);
        written = save(settings, first);
    }
    resetRecords();
    {
        SettingsManager again(first);
        if (!again.setAside().isEmpty()) // what the program writes it reads back whole
            std::abort();
        again.Load();
        checkRanges(again);
        if (save(again, second) != written)
            std::abort();
    }
    QFile::remove(first);
    QFile::remove(second);
    return 0;
}
