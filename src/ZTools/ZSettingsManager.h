#pragma once
// The settings store: the user's settings file (an INI file on Linux, found
// through QSettings by organisation and application name) plus a table of
// registered defaults. Keys are "group/name".
//
// Values in the INI file are text: a typed getter whose stored text does not
// convert to its type answers the registered default, as if nothing were
// stored. Not synchronised: one thread at a time per store.
//
// Only regular files are read: when the settings file, or another file the
// store would read beside it (the organisation's file, the system's
// defaults), exists but is not a regular file (a named pipe, a device, a
// folder), none of them is opened. The same holds when the folder of the
// settings file cannot be made (a file in its place, a folder above it that
// may not be written, a path too long) or may not be written: the settings
// could not be saved. The store then starts on the defaults, keeps its
// values in a private scratch file removed with the store, and refusal()
// says why; nothing is ever written at the refused path.
//
// The folder of the settings file, when missing, is made by the store's
// constructor, for the user alone.
//
// A file the store only falls back on (the organisation's, the system's
// from XDG_CONFIG_DIRS) that the trust rule refuses (another user's, one
// others may change, one in a folder on its way that they may change: see
// ZTools/TrustRule.h) is left out unread and untouched, and setAside() says
// so: it would steer the user's program. One the rule passes is read
// through the descriptor it judged (ZTools::guardFile).
//
// Typed values that do not decode (ZSettingsScreen) are set aside before
// QSettings reads a file: the file as it was is kept beside it, the file is
// rewritten without those keys, which start on their defaults, and
// setAside() says which file and keys. When that cannot be done for the
// settings file, it is refused as above; for a file the store only falls
// back on (the system's), that file alone is left out and setAside() says so.
#include "ZTools/KernelSettings.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QSettings>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTemporaryDir;

class ZSettingsManager : public KernelSettingsWriter
{
public:
    ZSettingsManager(QSettings::Scope scope, const QString &organisation, const QString &application);
    // A store over one given INI file (tools and tests).
    explicit ZSettingsManager(const QString &iniFile);
    virtual ~ZSettingsManager();

    // The INI files a store of this scope reads, the settings file first
    // (the files QSettings reads for the INI format, whether they exist or not).
    static QStringList iniFiles(QSettings::Scope scope, const QString &organisation, const QString &application);
    // The same for a store of `format` (IniFormat or, on Unix, NativeFormat:
    // the same folders, files ending in ".conf").
    static QStringList settingsFiles(QSettings::Format format, QSettings::Scope scope, const QString &organisation,
                                     const QString &application);
    // A store beside the settings (the organisation's own file, a store of
    // another application name), checked as the settings file is: null when
    // one of the files it would read exists but is not a regular file. None
    // is then opened, and the reason goes to the standard error, once per
    // refused file and process; the caller goes on with its defaults.
    // Its files are screened as the settings file's are: damaged values set
    // aside; a file the store falls back on that cannot be screened left out
    // (the store then reads the user's own file alone); null too when the
    // user's own file cannot be. What was done is said through the notice
    // sink, once per message and process. The one way a store over settings
    // files is opened, besides the constructors.
    static std::unique_ptr<QSettings> openCheckedStore(QSettings::Format format, QSettings::Scope scope,
                                                       const QString &organisation, const QString &application);
    // Where the messages about the stores openCheckedStore opened go (from
    // any thread); until a sink is set they are kept, and handed to it then.
    static void setNoticeSink(std::function<void(const QString &)> sink);
    // Why the settings were not read (the first file that is not a regular
    // file, in plain words); empty when they were.
    QString refusal() const { return m_refusal; }
    // Which file and keys were set aside as damaged; empty when none were.
    QString setAside() const { return m_setAside; }

    void setValue(const QString &key, const QVariant &value) override;
    void setDefault(const QString &key, const QVariant &value, bool overwrite = false);
    bool hasDefault(const QString &key) const { return defaults.contains(key); }
    QVariant defaultValue(const QString &key) const { return defaults.value(key); }

    // Stored value, else the registered default (registering an empty one
    // when there is none).
    bool boolValue(const QString &key);
    int intValue(const QString &key);
    QString stringValue(const QString &key);
    QColor colorValue(const QString &key);
    QByteArray byteArrayValue(const QString &key);

    // Stored value, else the given default; the table is not used.
    bool value(const QString &key, bool defaultValue) const;
    int value(const QString &key, int defaultValue) const;
    double value(const QString &key, double defaultValue) const;
    QString value(const QString &key, const QString &defaultValue) const;
    QString value(const QString &key, const char *defaultValue) const
    {
        return value(key, QString::fromUtf8(defaultValue));
    }
    QStringList value(const QString &key, const QStringList &defaultValue) const;
    QColor value(const QString &key, const QColor &defaultValue) const;
    QByteArray value(const QString &key, const QByteArray &defaultValue) const;
    QDateTime value(const QString &key, const QDateTime &defaultValue) const;

    // Registers `defaultValue` unless the key has a default, then answers the
    // stored value or `defaultValue`.
    QVariant variantValue(const QString &key, const QVariant &defaultValue);

    bool contains(const QString &key) const;
    void remove(const QString &key);
    void sync() { settings.sync(); }
    QString fileName() const { return settings.fileName(); }

    // Conversions of stored values; false when the value is not of the type.
    static bool toBool(const QVariant &v, bool &out);
    static bool toInt(const QVariant &v, int &out);
    static bool toDouble(const QVariant &v, double &out);
    static bool toColor(const QVariant &v, QColor &out);

private:
    struct Opened;
    // With `ownFolder`, the folder of the first file (the user's settings
    // file) is made when missing, and a folder that cannot be made or
    // written refuses the store as a file that is no regular file does.
    static Opened openStore(QSettings::Format format, const QStringList &files,
                            const std::function<QSettings *()> &normal, bool ownFolder);
    explicit ZSettingsManager(Opened &&opened);

    // Declared before `settings`, which refers to the store they hold.
    QString m_refusal;
    QString m_setAside;
    std::unique_ptr<QTemporaryDir> m_scratch; // the refused case's private folder
    std::unique_ptr<QSettings> m_store;
    // Files read beside the store when one it falls back on was left out.
    std::vector<std::unique_ptr<QSettings>> m_fallbacks;

public:
    QSettings &settings;
    bool defaultsOnly = false;
    QHash<QString, QVariant> defaults;

private:
    QVariant &entry(const QString &key);
    bool useStored(const QString &key) const { return !defaultsOnly && contains(key); }
    // The key as the INI file gives it back (see the source).
    static QString fileKey(const QString &key);
    QVariant storedValue(const QString &key) const;
};

// Reads kernel settings from a ZSettingsManager.
class KSRFromZSettingsManager : public KernelSettingsReader
{
public:
    explicit KSRFromZSettingsManager(ZSettingsManager *m) : manager(m) {}
    bool value(const QString &key, bool defaultValue) const override { return manager->value(key, defaultValue); }
    int value(const QString &key, int defaultValue) const override { return manager->value(key, defaultValue); }
    double value(const QString &key, double defaultValue) const override { return manager->value(key, defaultValue); }
    QString value(const QString &key, const QString &defaultValue) const override
    {
        return manager->value(key, defaultValue);
    }

    ZSettingsManager *manager;
};
