#pragma once
// KernelHost: the host object of the kernel's managers and of plug-ins. It
// answers ZIApplication and ZIPanotools over the settings, the plug-ins and
// groups managers and the image module, and hands the groups and panoramas
// managers the threading manager that schedules their detections and
// previews. One instance at a time, made and owned by whoever runs the
// kernel (the application, a test); the application object answers the
// interface casts with this object's interfaces. Its members are set in the
// GUI thread; the operations run in the caller's thread (FindPlugin also in
// the groups thread) and take no lock of their own.
#include "VistamerKernel/managers/ZIApplication.h"
#include "VistamerKernel/managers/ZIPanotools.h"

#include <QLocale>
#include <QObject>
#include <QPointer>

class Group;
class GroupsManager;
class PluginsManager;
class SettingsManager;
class ThreadingManager;

class KernelHost : public QObject, public ZIApplication, public ZIPanotools
{
    Q_OBJECT
    Q_INTERFACES(ZIApplication ZIPanotools)
public:
    explicit KernelHost(QObject *parent = nullptr);
    ~KernelHost() override;

    // The live host, or null.
    static KernelHost *instance();
    // The application object when it answers ZIApplication, else the live host.
    static ZIApplication *application();

    QString GetOpenFolder() override;
    void SetOpenFileName(const QString &file) override;
    QString GetSaveFolder() override;
    void SetSaveFileName(const QString &file) override;
    QVariant GetPluginValue(const QString &plugin, const QString &key, const QVariant &defaultValue) override;
    void SetPluginValue(const QString &plugin, const QString &key, const QVariant &value) override;
    int GetThreadCount() override;
    QLocale GetLocale() override { return locale; }
    QLocale::Language GetLanguage() override { return locale.language(); }
    QLocale::Country GetCountry() override { return locale.country(); }
    void InstallTranslator(const QString &fileName) override;
    ZIImageDef *LoadImageDef(const QString &file) override;
    void AddGroup(ImportGroupDatas group) override;
    void AddGroups(QVector<ImportGroupDatas> groups) override;
    void *GetImageState() override;
    void *GetZuiState() override { return zuiState; }
    QPointer<QObject> FindPlugin(QString id) override;

    void ImportPanotools(const QString &file, int option) override;

    // Hands `group` to the threading manager's detection queue (nothing
    // without one).
    void StartDetection(Group *group);

    QPointer<PluginsManager> plugins;
    QPointer<ThreadingManager> threading;
    QPointer<GroupsManager> groups;
    SettingsManager *settings = nullptr; // appSettings() when null
    QLocale locale = QLocale::system();  // the interface locale
    void *zuiState = nullptr;            // the toolkit's shared state record

private:
    SettingsManager *store() const;
};
