#include "VistamerKernel/managers/PluginsManager.h"

#include "VistamerKernel/managers/PluginInterfaces.h"
#include "ZTools/GuardedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <functional>

#include <dirent.h>
#include <sys/stat.h>


namespace {

bool addressLess(const QObject *a, const QObject *b) { return std::less<const QObject *>()(a, b); }

// Code is loaded only from what no other user can change (ZTools::distrust):
// a file and its folder owned by this user or by root, neither writable by
// group or others. Returns the reason for refusing `path`, or an empty text.
QString untrustedReason(const QString &path, const QString &folder)
{
    const ZTools::Distrust d = ZTools::distrust(path, folder);
    if (!d)
        return QString();
    const char *what = d.isFolder ? "folder" : "file";
    switch (d.why) {
    case ZTools::Distrust::Unexamined:
        return QStringLiteral("its %1 cannot be examined").arg(QLatin1String(what));
    case ZTools::Distrust::OtherOwner:
        return QStringLiteral("its %1 belongs to another user").arg(QLatin1String(what));
    default:
        return QStringLiteral("its %1 is writable by other users").arg(QLatin1String(what));
    }
}

} // namespace

PluginsManager::PluginsManager(QObject *parent) : QObject(parent) {}

PluginsManager::~PluginsManager()
{
    for (const QPointer<QPluginLoader> &loader : loaders) {
        if (!loader)
            continue;
        loader->unload();
        delete loader.data();
    }
}

void PluginsManager::Load(const QString &folder)
{
    searched = folder;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return;
    const QString inside = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // Listed and judged without Qt's file classes: below the program's
    // folder the guard (ZTools::setGuardedFolders) makes a refused file read
    // as absent, and a refused plug-in is to be named here, in these words.
    QStringList names;
    if (DIR *dir = ::opendir(QFile::encodeName(root).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (QDir::match(QStringLiteral("lib*_x64*.so"), name) && !name.contains(QLatin1String("_x64_d.so")))
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &name : qAsConst(names)) {
        // A regular file, not a link, in the canonical folder: its own canonical name.
        const QString path = inside + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const QString why = untrustedReason(path, root);
        if (!why.isEmpty()) {
            emit Log(tr("The plug-in %1 is not loaded: %2.").arg(path, why));
            continue;
        }
        loaders.append(new QPluginLoader(path, this));
    }

    struct Library
    {
        QObject *root;
        ZIPluginLibrary *library;
        QPluginLoader *loader;
    };
    std::vector<Library> libraries;
    for (const QPointer<QPluginLoader> &loader : loaders) {
        if (!loader->load()) {
            emit Log(loader->errorString());
            continue;
        }
        QObject *object = loader->instance();
        if (!object) {
            emit Log(loader->errorString());
            continue;
        }
        if (auto *library = qobject_cast<ZIPluginLibrary *>(object))
            libraries.push_back({object, library, loader.data()});
        else
            emit Log(tr("Interface ZIPluginLibrary is not found in object %1 file(%2)")
                         .arg(object->objectName(), loader->fileName()));
    }
    std::sort(libraries.begin(), libraries.end(),
              [](const Library &a, const Library &b) { return addressLess(a.root, b.root); });

    QHash<QString, QPluginLoader *> ownerById;
    QString duplicates;
    for (const Library &lib : libraries) {
        const QList<QPointer<QObject>> offered = lib.library->GetPlugins(2);
        for (const QPointer<QObject> &plugin : offered) {
            if (!plugin)
                continue;
            auto *about = qobject_cast<ZIAbout *>(plugin.data());
            if (!about)
                continue;
            const QString id = about->GetId();
            if (!ownerById.contains(id)) {
                ownerById.insert(id, lib.loader);
                registered.append(plugin);
                continue;
            }
            duplicates += tr("Plugin <b>%1 v%2</b> already exists in file:<br>").arg(about->GetName(), about->GetVersion());
            duplicates += QStringLiteral("%1<br>").arg(lib.loader->fileName());
            duplicates += QStringLiteral("%1<br>").arg(ownerById.value(id)->fileName());
            duplicates += QStringLiteral("<br>");
        }
    }
    if (!duplicates.isEmpty())
        emit Log(duplicates);
    std::sort(registered.begin(), registered.end(),
              [](const QPointer<QObject> &a, const QPointer<QObject> &b) { return addressLess(a.data(), b.data()); });
}

QList<QPointer<QObject>> PluginsManager::GetPlugins(const QString &iid, QObject *parent)
{
    QList<QPointer<QObject>> made;
    const QByteArray name = iid.toLocal8Bit();
    for (const QPointer<QObject> &plugin : registered) {
        QObject *object = plugin.data();
        if (!object || !object->qt_metacast(name.constData()))
            continue;
        const QMetaObject *meta = object->metaObject();
        QObject *instance = meta->newInstance(Q_ARG(QObject *, parent));
        if (!instance) {
            instance = meta->newInstance();
            if (instance && parent)
                instance->setParent(parent);
        }
        if (instance)
            made.append(instance);
    }
    return made;
}

QObject *PluginsManager::GetPlugin(const QString &id, QObject *parent)
{
    for (const QPointer<QObject> &plugin : registered) {
        QObject *object = plugin.data();
        auto *about = object ? qobject_cast<ZIAbout *>(object) : nullptr;
        if (about && about->GetId() == id)
            return object->metaObject()->newInstance(Q_ARG(QObject *, parent));
    }
    return nullptr;
}
