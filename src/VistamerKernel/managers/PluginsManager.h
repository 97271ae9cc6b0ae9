#pragma once
// PluginsManager: loads the plug-in libraries of the installation's plug-in
// folder once, registers the plug-in objects they offer under their ids and
// hands out fresh instances of them.
//
// Plug-ins are code: only regular files ("lib*_x64*.so", debug builds
// "*_x64_d.so" left out) whose canonical path lies inside the folder are
// loaded; symbolic links are not followed and a file reached twice is loaded
// once. Each is judged by the trust rule (ZTools/TrustRule.h: another
// user's, or one others may change, is not loaded and is named through Log)
// and loaded through the descriptor that was judged ("/proc/self/fd/<n>",
// ZTools::judgedName), so what is loaded is what was judged. Libraries stay
// loaded until the manager goes.
//
// Threads: Load, GetPlugins and the destructor run in the GUI thread;
// GetPlugin also in the groups thread, without a lock (nothing changes after
// Load). A new instance belongs to the thread that asked for it.
#include <QList>
#include <QObject>
#include <QPluginLoader>
#include <QPointer>
#include <QString>
#include <QStringList>

class PluginsManager : public QObject
{
    Q_OBJECT
public:
    explicit PluginsManager(QObject *parent = nullptr);
    // Unloads every library.
    ~PluginsManager() override;

    // Scans, loads and registers; a problem is reported through Log.
    void Load(const QString &folder);
    // A new instance of every registered plug-in implementing the interface
    // `iid`, each made with `parent` (or, failing that, without argument and
    // then given `parent`).
    QList<QPointer<QObject>> GetPlugins(const QString &iid, QObject *parent);
    // A new instance, made with `parent`, of the plug-in whose id is `id`
    // (case-sensitive), or null.
    QObject *GetPlugin(const QString &id, QObject *parent);

    // The registered plug-in objects, in ascending address order.
    const QList<QPointer<QObject>> &Registered() const { return registered; }
    // The loaders (each names its judged descriptor), and the file each was judged as.
    const QList<QPointer<QPluginLoader>> &Loaders() const { return loaders; }
    const QStringList &Files() const { return files; }
    // The folder of the last Load (empty before any).
    const QString &Folder() const { return searched; }

signals:
    void Log(QString log);

private:
    QList<QPointer<QObject>> registered;
    QList<QPointer<QPluginLoader>> loaders;
    QStringList files;
    QString searched;
};
