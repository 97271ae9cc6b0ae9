// The settings file end to end over arbitrary INI text: loaded as the
// program starts (the application's values and the kernel records: kernel
// parameters, group and panorama defaults, picture import settings), every
// key it holds read through each typed getter of the store, written back as
// the program does at exit into a second file, and that file loaded and
// written once more. Loading never fails, every numeric value the start-up
// relies on comes out within its range, and the second writing is the first
// one: what the program writes it reads back unchanged.
#include "FuzzSupport.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZImage/bitmap/ZImageImportSettings.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cstdlib>
#include <iterator>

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

// Qt 5.15's reader of typed values ("@Variant(...)", and "@DateTime(...)",
// which holds the same stream) itself ends the process on some kinds the
// program neither writes nor reads: a polygon declaring more points than
// memory holds is filled through the refused allocation. Inputs holding a
// typed value of another kind than the ones below are left out. The kind is
// read with Qt's own unescaping, from a copy in which every typed value is
// plain text.
bool onlyProgramKinds(const QByteArray &bytes)
{
    static const QByteArray typed[] = {QByteArray("@Variant("), QByteArray("@DateTime(")};
    static const QByteArray plainForm[] = {QByteArray("@Xariant("), QByteArray("@XateTime(")};
    QByteArray plain = bytes;
    for (int k = 0; k < 2; ++k)
        plain.replace(typed[k], plainForm[k]);
    if (plain == bytes)
        return true;
    const std::string copy = VoxFuzz::writeInput(reinterpret_cast<const uint8_t *>(plain.constData()),
                                                 size_t(plain.size()), ".plain.ini");
    if (copy.empty())
        return false;
    // Numbers, characters, texts, byte arrays, dates and times, colours, by
    // the numbers of the stream format the settings file is written in
    // (Qt 4's: single-precision reals are 135).
    static const int kinds[] = {1,  2,  3,  4,  5,  6,  7,  10, 12,  14,  15,  16,  32,  33,
                                34, 35, 36, 37, 38, 40, 67, 129, 130, 131, 132, 133, 134, 135};
    QSettings s(QString::fromStdString(copy), QSettings::IniFormat);
    for (const QString &key : s.allKeys()) {
        const QVariant v = s.value(key);
        const QStringList parts = v.userType() == QMetaType::QStringList ? v.toStringList() : QStringList{v.toString()};
        for (const QString &part : parts) {
            // A typed value spelt with escapes comes out of the copy typed.
            for (const QByteArray &prefix : typed)
                if (part.startsWith(QLatin1String(prefix)))
                    return false;
            int start = -1;
            for (const QByteArray &prefix : plainForm)
                if (part.startsWith(QLatin1String(prefix)))
                    start = prefix.size();
            if (start < 0)
                continue;
            if (part.size() < start + 4)
                return false;
            quint32 kind = 0;
            for (int k = 0; k < 4; ++k)
                kind = (kind << 8) | (part.at(start + k).unicode() & 0xFF);
            if (std::find(std::begin(kinds), std::end(kinds), int(kind)) == std::end(kinds))
                return false;
        }
    }
    return true;
}

} // namespace

// Qt's reader of typed values ("@Variant(...)") takes the sizes a file
// declares and copes when the memory is refused, as malloc refuses a size
// beyond any machine; the sanitizer is asked to refuse as malloc does instead
// of ending the run.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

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
    if (!onlyProgramKinds(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))))
        return 0;
    const std::string path = VoxFuzz::writeInput(data, size, ".ini");
    if (path.empty())
        return 0;
    const QString first = QString::fromStdString(path) + QStringLiteral(".first.ini");
    const QString second = QString::fromStdString(path) + QStringLiteral(".second.ini");
    resetRecords();
    QByteArray written;
    {
        SettingsManager settings(QString::fromStdString(path));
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
        again.Load();
        checkRanges(again);
        if (save(again, second) != written)
            std::abort();
    }
    QFile::remove(first);
    QFile::remove(second);
    return 0;
}
