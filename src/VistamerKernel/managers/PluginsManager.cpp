/*
 * Turns a folder of shared libraries into registered plug-in objects that serve as patterns for
 * new ones. Load works in passes: it lists and judges the files, loads them, asks each root object
 * for its plug-ins and registers the first one seen under an id. GetPlugins and GetPlugin do not
 * hand out the registered objects; they take the class from an object's meta-object and construct
 * another, so both find nothing before Load has run.
 */
#include "VistamerKernel/managers/PluginsManager.h"

#include "VistamerKernel/managers/PluginInterfaces.h"
#include "ZTools/GuardedFolders.h"
#include "ZTools/TrustRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// The built-in < promises no order for pointers to unrelated objects; std::less gives the total
// order that std::sort needs.
bool addressLess(const QObject *a, const QObject *b) { return std::less<const QObject *>()(a, b); }

} // namespace

PluginsManager::PluginsManager(QObject *parent) : QObject(parent) {}

PluginsManager::~PluginsManager()
{
    for (const QPointer<QPluginLoader> &loader : loaders) {
        if (!loader)
            continue;
        // Deleting a QPluginLoader does not unload its library, so unload comes first.
        loader->unload();
        delete loader.data();
    }
}

void PluginsManager::Load(const QString &folder)
{
    searched = folder;
    // A folder that does not exist has no canonical path: Load then ends without a Log line,
    // though Folder() already gives its name.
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
            // The wildcard alone would take debug builds too: in libfoo_x64_d.so the second star
            // matches _d. The test after it drops that name and keeps libfoo_x64.so.
            if (QDir::match(QStringLiteral("lib*_x64*.so"), name) && !name.contains(QLatin1String("_x64_d.so")))
                names << name;
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting fixes the order in which libraries are loaded.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QSet<QString> judged;
    for (const QString &name : qAsConst(names)) {
        // A regular file, not a link, in the canonical folder: its own canonical name.
        const QString path = inside + name;
        struct stat st;
        // lstat looks at the entry itself, so a link fails S_ISREG even when it points to a
        // regular file.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Code is loaded only from what no other user can change (the trust
        // rule), and exactly the file judged: through its descriptor.
        ZTools::TrustVerdict verdict;
        const int fd = ZTools::openTrusted(path, O_RDONLY, &verdict, &st);
        if (fd < 0) {
            // A file gone since the listing, or an open that failed despite a trusted verdict, is
            // passed over without a message.
            if (!verdict.trusted() && verdict.why != ZTools::TrustVerdict::Missing)
                emit Log(tr("The plug-in %1 is not loaded: %2.").arg(path, verdict.reason()));
            continue;
        }
        if (verdict.path != path || !S_ISREG(st.st_mode)) {
            ::close(fd); // made a link, or replaced, since it was listed
            continue;
        }
        const QString byDescriptor = ZTools::judgedName(fd);
        if (byDescriptor.isEmpty() || judged.contains(byDescriptor))
            continue; // a file reached twice is loaded once
        judged.insert(byDescriptor);
        // The descriptor stays open because the loader's file name refers to it and would no
        // longer lead to the judged file once it was closed.
        loaders.append(new QPluginLoader(byDescriptor, this));
        // Grows in step with loaders: files[k] is the file behind loaders[k], as the loading pass
        // below relies on.
        files.append(path);
    }

    struct Library
    {
        QObject *root;
        ZIPluginLibrary *library;
        QString file;
    };
    std::vector<Library> libraries;
    for (int k = 0; k < loaders.size(); ++k) {
        QPluginLoader *loader = loaders[k].data();
        // Qt's texts name the descriptor: the file's own name stands in them.
        const auto named = [&](const QString &text) { return QString(text).replace(loader->fileName(), files[k]); };
        // A library that fails here keeps its place in loaders and files, so their indexes still
        // match.
        if (!loader->load()) {
            emit Log(named(loader->errorString()));
            continue;
        }
        QObject *object = loader->instance();
        if (!object) {
            emit Log(named(loader->errorString()));
            continue;
        }
        if (auto *library = qobject_cast<ZIPluginLibrary *>(object))
            libraries.push_back({object, library, files[k]});
        else
            emit Log(tr("Interface ZIPluginLibrary is not found in object %1 file(%2)")
                         .arg(object->objectName(), files[k]));
    }
    // When two libraries offer one id, this order decides: the one whose root object has the lower
    // address registers it, whatever the file names.
    std::sort(libraries.begin(), libraries.end(),
              [](const Library &a, const Library &b) { return addressLess(a.root, b.root); });

    QHash<QString, QString> ownerById;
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
            // If two libraries offer the id blur, the first one's plug-in is registered; the
            // second one's is not, and the report names the second file, then the owner's.
            if (!ownerById.contains(id)) {
                ownerById.insert(id, lib.file);
                registered.append(plugin);
                continue;
            }
            duplicates += tr("Plugin <b>%1 v%2</b> already exists in file:<br>").arg(about->GetName(), about->GetVersion());
            duplicates += QStringLiteral("%1<br>").arg(lib.file);
            duplicates += QStringLiteral("%1<br>").arg(ownerById.value(id));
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
        // newInstance reaches only constructors marked Q_INVOKABLE and gives null when none fits
        // the arguments. A class that fits neither call is left out of the result.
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
    // Only the constructor taking a parent is tried here, so null means an unknown id or a class
    // without such an invokable constructor.
    for (const QPointer<QObject> &plugin : registered) {
        QObject *object = plugin.data();
        auto *about = object ? qobject_cast<ZIAbout *>(object) : nullptr;
        if (about && about->GetId() == id)
            return object->metaObject()->newInstance(Q_ARG(QObject *, parent));
    }
    return nullptr;
}
