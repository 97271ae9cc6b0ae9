#include "ZTools/ZSettingsManager.h"

#include "ZTools/GuardedFolders.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/SystemReason.h"
#include "ZTools/TrustRule.h"
#include "ZTools/ZNumber.h"
#include "ZTools/ZSettingsScreen.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <utility>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool KernelSettingsReader::value(const QString &, bool defaultValue) const { return defaultValue; }
int KernelSettingsReader::value(const QString &, int defaultValue) const { return defaultValue; }
double KernelSettingsReader::value(const QString &, double defaultValue) const { return defaultValue; }
QString KernelSettingsReader::value(const QString &, const QString &defaultValue) const { return defaultValue; }

namespace {

// What a path that exists is when it is no regular file; empty for a
// regular file and for a path that does not exist (a first start).
QString notRegularKind(const QString &path)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    if (S_ISFIFO(st.st_mode))
        return QCoreApplication::translate("ZSettingsManager", "a named pipe");
    if (S_ISDIR(st.st_mode))
        return QCoreApplication::translate("ZSettingsManager", "a folder");
    if (S_ISSOCK(st.st_mode))
        return QCoreApplication::translate("ZSettingsManager", "a socket");
    return QCoreApplication::translate("ZSettingsManager", "a device");
}

// The first of `files` that exists and is no regular file, and what it is;
// empty when every one may be read.
QPair<QString, QString> refusedFile(const QStringList &files)
{
    for (const QString &file : files) {
        const QString kind = notRegularKind(file);
        if (!kind.isEmpty())
            return {QDir::toNativeSeparators(file), kind};
    }
    return {};
}

// What is said when the settings store is refused: `why` (naming the file
// or folder and what is wrong with it), then what the program does.
QString notUsedText(const QString &why)
{
    return QCoreApplication::translate("ZSettingsManager",
                                       "%1, so the settings were not read: the program runs with its default "
                                       "settings and will not save them.")
        .arg(why);
}

QString refusalFor(const QStringList &files)
{
    const QPair<QString, QString> refused = refusedFile(files);
    if (refused.first.isEmpty())
        return QString();
    return notUsedText(QCoreApplication::translate("ZSettingsManager", "The settings file %1 is %2, not a regular file")
                           .arg(refused.first, refused.second));
}

// Makes the folder that holds the settings file `file`, and the folders
// above it that are missing, for the user alone (QSettings would make them
// at its first save, with whatever modes the umask leaves). Why the
// settings cannot be saved there: a folder that cannot be made (a file in
// its place, a folder above that may not be written, a name too long) or
// one that may not be written; empty when they can.
QString folderRefusal(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray path = QFile::encodeName(folder);
    const auto said = [&folder](const char *what, int error) {
        return notUsedText(QCoreApplication::translate("ZSettingsManager", what)
                               .arg(QDir::toNativeSeparators(folder), ZTools::systemReason(error)));
    };
    const char *const cannotMake = QT_TRANSLATE_NOOP("ZSettingsManager", "The settings folder %1 cannot be made (%2)");
    // Too long a path is refused before any folder of it is made.
    if (path.size() >= PATH_MAX)
        return said(cannotMake, ENAMETOOLONG);
    for (int end = path.indexOf('/', 1); ; end = path.indexOf('/', end + 1)) {
        const QByteArray part = end < 0 ? path : path.left(end);
        struct stat st;
        if (::stat(part.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return said(cannotMake, ENOTDIR);
        } else if (errno != ENOENT || (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)) {
            return said(cannotMake, errno);
        }
        if (end < 0)
            break;
    }
    if (::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return said(QT_TRANSLATE_NOOP("ZSettingsManager", "The settings folder %1 cannot be written (%2)"), errno);
    return QString();
}

// The messages said about the stores beside the settings, and where they go.
struct Notices
{
    QMutex lock;
    QSet<QString> said;
    QStringList pending;
    std::function<void(const QString &)> sink;
};

Notices &notices()
{
    static Notices n;
    return n;
}

// Says `text` once per process: to the sink, or kept until one is set.
void notice(const QString &text)
{
    if (text.isEmpty())
        return;
    Notices &n = notices();
    const QMutexLocker locked(&n.lock);
    if (n.said.contains(text))
        return;
    n.said.insert(text);
    if (n.sink)
        n.sink(text);
    else
        n.pending << text;
}

// The trust rule's verdict on `file`, a file the store only falls back on:
// refused when it exists and the rule refuses it. The file is guarded from
// then on (ZTools::guardFile): what QSettings reads of it is the entry the
// guard judges then, so a file made or swapped after this verdict brings in
// nothing the rule refuses either.
ZTools::TrustVerdict fallbackVerdict(const QString &file)
{
    ZTools::guardFile(file);
    struct stat st;
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
        ZTools::TrustVerdict nothing; // nothing to read, nothing to say
        nothing.why = ZTools::TrustVerdict::Trusted;
        return nothing;
    }
    return ZTools::judgeTrust(file);
}

} // namespace

// A store's files screened, then the store over them: every file's damaged
// values set aside (ZSettingsScreen) before QSettings reads any. When the
// user's own file (the first) cannot be screened, nothing is read and the
// store is a private scratch file; when a file it only falls back on (the
// system's, which the user may not rewrite) cannot, the store is the user's
// file alone and the other files it falls back on are read beside it.
struct ZSettingsManager::Opened
{
    QString refusal;
    QString setAside;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<QSettings> store;
    std::vector<std::unique_ptr<QSettings>> fallbacks;
};

ZSettingsManager::Opened ZSettingsManager::openStore(QSettings::Format format, const QStringList &files,
                                                     const std::function<QSettings *()> &normal, bool ownFolder)
{
    Opened o;
    o.refusal = refusalFor(files);
    if (o.refusal.isEmpty() && ownFolder && !files.isEmpty())
        o.refusal = folderRefusal(files.first());
    QStringList said;
    QSet<int> leftOut;
    for (int k = 0; o.refusal.isEmpty() && k < files.size(); ++k) {
        // A file the store only falls back on (the system's) steers the
        // user's program: one that another user owns or may change, or that
        // lies in such a folder, is left out unread and untouched.
        const ZTools::TrustVerdict verdict = k > 0 ? fallbackVerdict(files[k]) : ZTools::TrustVerdict();
        if (k > 0 && !verdict.trusted()) {
            leftOut.insert(k);
            said << QCoreApplication::translate("ZSettingsManager",
                                                "The system-wide settings file %1 is not used: %2. Your own settings "
                                                "are read and saved as usual.")
                        .arg(QDir::toNativeSeparators(files[k]), verdict.reason());
            continue;
        }
        ZSettingsScreen::Failure failure;
        const QString text = ZSettingsScreen::setAside(files[k], &failure);
        if (!text.isEmpty()) {
            said << text;
        } else if (!failure.keys.isEmpty() && k == 0) {
            o.refusal = ZSettingsScreen::notReadMessage(files[k], failure);
        } else if (!failure.keys.isEmpty()) {
            leftOut.insert(k);
            said << ZSettingsScreen::leftOutMessage(files[k], failure);
        }
    }
    if (!o.refusal.isEmpty()) {
        // The refused files are never opened.
        o.scratch = std::make_unique<QTemporaryDir>();
        o.store = std::make_unique<QSettings>(o.scratch->filePath(QStringLiteral("unsaved.ini")), QSettings::IniFormat);
        return o;
    }
    o.setAside = said.join(QStringLiteral("\n\n"));
    if (leftOut.isEmpty()) {
        o.store.reset(normal());
        return o;
    }
    o.store = std::make_unique<QSettings>(files.first(), format);
    for (int k = 1; k < files.size(); ++k)
        if (!leftOut.contains(k) && QFileInfo(files[k]).isFile())
            o.fallbacks.push_back(std::make_unique<QSettings>(files[k], format));
    return o;
}

namespace {

// A format of its own suffix that reads nothing and writes nothing: a store
// of it names the files without opening any (no such file exists).
QSettings::Format probeFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("zsettingsprobe"), [](QIODevice &, QSettings::SettingsMap &) { return true; },
        [](QIODevice &, const QSettings::SettingsMap &) { return false; });
    return format;
}

// Where the user's native store of `organisation` lies, named as the INI
// probe names it: learnt from a store of a name of its own, which no file
// bears (so reading it opens nothing), as QSettings::setPath may have moved
// the native folder away from the INI one.
QString nativeProbe(const QString &organisation)
{
    const QString unique = QStringLiteral("zsettingsprobe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString tail = unique + QStringLiteral("/probe.conf");
    const QString probe = QSettings(QSettings::NativeFormat, QSettings::UserScope, unique, QStringLiteral("probe"))
                              .fileName();
    if (!probe.endsWith(tail))
        return QString();
    return probe.left(probe.size() - tail.size()) + organisation + QStringLiteral("/probe.zsettingsprobe");
}

} // namespace

QStringList ZSettingsManager::iniFiles(QSettings::Scope scope, const QString &organisation,
                                       const QString &application)
{
    return settingsFiles(QSettings::IniFormat, scope, organisation, application);
}

QStringList ZSettingsManager::settingsFiles(QSettings::Format format, QSettings::Scope scope,
                                            const QString &organisation, const QString &application)
{
    const QString suffix = format == QSettings::IniFormat ? QStringLiteral(".ini") : QStringLiteral(".conf");
    const QString appFile = organisation + QLatin1Char('/') + application + suffix;
    const QString orgFile = organisation + suffix;
    QStringList files;
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!dirs.isEmpty())
        dirs.removeFirst(); // the user's own folder
    if (scope == QSettings::UserScope) {
        // The user's folder as QSettings finds it (QSettings::setPath included).
        const QString probeTail = organisation + QStringLiteral("/probe.zsettingsprobe");
        const QString probe = format == QSettings::IniFormat
            ? QSettings(probeFormat(), scope, organisation, QStringLiteral("probe")).fileName()
            : nativeProbe(organisation);
        const QString user = probe.endsWith(probeTail)
            ? probe.left(probe.size() - probeTail.size())
            : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/');
        if (!application.isEmpty())
            files << user + appFile;
        files << user + orgFile;
    }
    if (!application.isEmpty())
        for (const QString &dir : qAsConst(dirs))
            files << dir + QLatin1Char('/') + appFile;
    for (const QString &dir : qAsConst(dirs))
        files << dir + QLatin1Char('/') + orgFile;
    return files;
}

std::unique_ptr<QSettings> ZSettingsManager::openCheckedStore(QSettings::Format format, QSettings::Scope scope,
                                                              const QString &organisation, const QString &application)
{
    const QStringList files = settingsFiles(format, scope, organisation, application);
    const QPair<QString, QString> refused = refusedFile(files);
    if (refused.first.isEmpty()) {
        Opened o = openStore(
            format, files, [&] { return new QSettings(format, scope, organisation, application); }, false);
        notice(o.setAside);
        notice(o.refusal);
        return o.refusal.isEmpty() ? std::move(o.store) : nullptr;
    }
    static QMutex lock;
    static QSet<QString> said;
    const QMutexLocker locked(&lock);
    if (!said.contains(refused.first)) {
        said.insert(refused.first);
        qWarning("%s", qUtf8Printable(QCoreApplication::translate("ZSettingsManager",
                                                                  "The settings file %1 is %2, not a regular file, "
                                                                  "so it is neither read nor written.")
                                          .arg(refused.first, refused.second)));
    }
    return nullptr;
}

void ZSettingsManager::setNoticeSink(std::function<void(const QString &)> sink)
{
    Notices &n = notices();
    const QMutexLocker locked(&n.lock);
    n.sink = std::move(sink);
    if (n.sink)
        for (const QString &text : std::exchange(n.pending, {}))
            n.sink(text);
}

ZSettingsManager::ZSettingsManager(QSettings::Scope scope, const QString &organisation, const QString &application)
    : ZSettingsManager(openStore(
        QSettings::IniFormat, iniFiles(scope, organisation, application),
        [&] { return new QSettings(QSettings::IniFormat, scope, organisation, application); }, true))
{
}

ZSettingsManager::ZSettingsManager(const QString &iniFile)
    : ZSettingsManager(openStore(
        QSettings::IniFormat, {iniFile}, [&] { return new QSettings(iniFile, QSettings::IniFormat); }, true))
{
}

ZSettingsManager::ZSettingsManager(Opened &&opened)
    : m_refusal(std::move(opened.refusal)),
      m_setAside(std::move(opened.setAside)),
      m_scratch(std::move(opened.scratch)),
      m_store(std::move(opened.store)),
      m_fallbacks(std::move(opened.fallbacks)),
      settings(*m_store)
{
}

// The store goes first: its last write reaches the scratch folder before
// that is removed.
ZSettingsManager::~ZSettingsManager() { m_store.reset(); }

// QSettings writes a group named "general", whatever its case, as the INI
// section "[%General]" (the plain "[General]" holds the keys outside any
// group) and reads that section back as the group "General". Keys of that
// group are spelled so in the store, so that what one run writes the next
// run finds.
QString ZSettingsManager::fileKey(const QString &key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    if (slash != 7 || !key.startsWith(QLatin1String("general"), Qt::CaseInsensitive))
        return key;
    return QLatin1String("General") + key.midRef(slash);
}

bool ZSettingsManager::contains(const QString &key) const
{
    const QString k = fileKey(key);
    return settings.contains(k)
        || std::any_of(m_fallbacks.cbegin(), m_fallbacks.cend(), [&k](const auto &f) { return f->contains(k); });
}

void ZSettingsManager::remove(const QString &key) { settings.remove(fileKey(key)); }

QVariant ZSettingsManager::storedValue(const QString &key) const
{
    const QString k = fileKey(key);
    if (!settings.contains(k))
        for (const auto &fallback : m_fallbacks)
            if (fallback->contains(k))
                return fallback->value(k);
    return settings.value(k);
}

void ZSettingsManager::setValue(const QString &key, const QVariant &value) { settings.setValue(fileKey(key), value); }

void ZSettingsManager::setDefault(const QString &key, const QVariant &value, bool overwrite)
{
    auto it = defaults.find(key);
    if (it != defaults.end() && !overwrite)
        return;
    defaults.insert(key, value);
}

QVariant &ZSettingsManager::entry(const QString &key)
{
    auto it = defaults.find(key);
    if (it == defaults.end())
        it = defaults.insert(key, QVariant());
    return it.value();
}

bool ZSettingsManager::toBool(const QVariant &v, bool &out)
{
    if (v.userType() == QMetaType::Bool) {
        out = v.toBool();
        return true;
    }
    if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray) {
        const QString t = v.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1")) {
            out = true;
            return true;
        }
        if (t == QLatin1String("false") || t == QLatin1String("0")) {
            out = false;
            return true;
        }
        return false;
    }
    if (!v.canConvert<bool>())
        return false;
    out = v.toBool();
    return true;
}

namespace {
// Text is parsed in the C locale and must be a number as a whole; other
// values go through the variant's own conversion.
template <class T, class Parse, class Convert> bool toNumber(const QVariant &v, T &out, Parse parse, Convert convert)
{
    if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray) {
        const auto n = parse(v.toString());
        if (!n)
            return false;
        out = *n;
        return true;
    }
    bool ok = false;
    const T n = convert(v, &ok);
    if (ok)
        out = n;
    return ok;
}
} // namespace

bool ZSettingsManager::toInt(const QVariant &v, int &out)
{
    return toNumber(
        v, out, [](const QString &t) { return ZNumber::toInt(t); },
        [](const QVariant &x, bool *ok) { return x.toInt(ok); });
}

bool ZSettingsManager::toDouble(const QVariant &v, double &out)
{
    return toNumber(
        v, out, [](const QString &t) { return ZNumber::toDouble(t); },
        [](const QVariant &x, bool *ok) { return x.toDouble(ok); });
}

namespace {
// Qt's reader of a stored colour ("@Variant(...)") keeps the kind byte the
// file holds, whatever it is; a colour of no known kind is no colour, and
// even copying one is undefined. The kind is read back from the colour's
// stream form, the first byte, without touching the colour itself.
bool isKnownColourKind(const QVariant &v)
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << *static_cast<const QColor *>(v.constData());
    }
    if (bytes.isEmpty())
        return false;
    const int kind = static_cast<qint8>(bytes.at(0));
    return kind >= QColor::Invalid && kind <= QColor::ExtendedRgb;
}
} // namespace

bool ZSettingsManager::toColor(const QVariant &v, QColor &out)
{
    if (v.userType() == QMetaType::QColor) {
        if (!isKnownColourKind(v))
            return false;
        out = v.value<QColor>();
        return true;
    }
    if (v.userType() == QMetaType::QString) {
        const QColor c(v.toString());
        if (c.isValid()) {
            out = c;
            return true;
        }
    }
    return false;
}

bool ZSettingsManager::boolValue(const QString &key)
{
    bool out = false;
    if (useStored(key) && toBool(storedValue(key), out))
        return out;
    out = false;
    toBool(entry(key), out);
    return out;
}

int ZSettingsManager::intValue(const QString &key)
{
    int out = 0;
    if (useStored(key) && toInt(storedValue(key), out))
        return out;
    out = 0;
    toInt(entry(key), out);
    return out;
}

QString ZSettingsManager::stringValue(const QString &key)
{
    if (useStored(key))
        return storedValue(key).toString();
    return entry(key).toString();
}

QColor ZSettingsManager::colorValue(const QString &key)
{
    QColor out;
    if (useStored(key) && toColor(storedValue(key), out))
        return out;
    out = QColor();
    toColor(entry(key), out);
    return out;
}

QByteArray ZSettingsManager::byteArrayValue(const QString &key)
{
    if (useStored(key))
        return storedValue(key).toByteArray();
    return entry(key).toByteArray();
}

bool ZSettingsManager::value(const QString &key, bool defaultValue) const
{
    // A stored value always answers through its own boolean conversion: any
    // text but "", "0" and "false" is true; only a missing key gets the default.
    if (!contains(key))
        return defaultValue;
    return storedValue(key).toBool();
}

int ZSettingsManager::value(const QString &key, int defaultValue) const
{
    int out = defaultValue;
    if (!contains(key) || !toInt(storedValue(key), out))
        return defaultValue;
    return out;
}

double ZSettingsManager::value(const QString &key, double defaultValue) const
{
    double out = defaultValue;
    if (!contains(key) || !toDouble(storedValue(key), out))
        return defaultValue;
    return out;
}

QString ZSettingsManager::value(const QString &key, const QString &defaultValue) const
{
    return contains(key) ? storedValue(key).toString() : defaultValue;
}

QStringList ZSettingsManager::value(const QString &key, const QStringList &defaultValue) const
{
    return contains(key) ? storedValue(key).toStringList() : defaultValue;
}

QColor ZSettingsManager::value(const QString &key, const QColor &defaultValue) const
{
    if (!contains(key))
        return defaultValue;
    QColor out;
    return toColor(storedValue(key), out) ? out : QColor();
}

QByteArray ZSettingsManager::value(const QString &key, const QByteArray &defaultValue) const
{
    return contains(key) ? storedValue(key).toByteArray() : defaultValue;
}

QDateTime ZSettingsManager::value(const QString &key, const QDateTime &defaultValue) const
{
    return contains(key) ? storedValue(key).toDateTime() : defaultValue;
}

QVariant ZSettingsManager::variantValue(const QString &key, const QVariant &defaultValue)
{
    if (!defaults.contains(key))
        defaults.insert(key, defaultValue);
    return contains(key) ? storedValue(key) : defaultValue;
}
