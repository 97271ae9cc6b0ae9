#pragma once
// ZIApplication: what the host offers plug-ins and the kernel's commands.
// The application object answers the interface cast "ZIApplication".
//
// Plug-ins are built against this declaration: the order of the virtual
// operations is part of the contract (the destructor is slot 0, FindPlugin
// slot 17). Never reorder, insert or remove one.
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QtPlugin>

class ZIImageDef;
struct ImportGroupDatas;

class ZIApplication
{
public:
    virtual ~ZIApplication() = default;
    // Folder of the last project file ("application/appFFilename"), with a trailing separator.
    virtual QString GetOpenFolder() = 0;
    // Stores the file as "application/appFFilename" (saved with the other settings).
    virtual void SetOpenFileName(const QString &file) = 0;
    virtual QString GetSaveFolder() = 0;
    virtual void SetSaveFileName(const QString &file) = 0;
    // "Plugins/<plugin>/<key>" with `defaultValue`, which becomes the registered default.
    virtual QVariant GetPluginValue(const QString &plugin, const QString &key, const QVariant &defaultValue) = 0;
    // Writes "Plugins/<plugin>/<key>" to the store at once.
    virtual void SetPluginValue(const QString &plugin, const QString &key, const QVariant &value) = 0;
    // "kernel/nbThread".
    virtual int GetThreadCount() = 0;
    virtual QLocale GetLocale() = 0;
    virtual QLocale::Language GetLanguage() = 0;
    virtual QLocale::Country GetCountry() = 0;
    // Installs a translation file found on the "Translation:" search path,
    // unless one of the same module is installed.
    virtual void InstallTranslator(const QString &fileName) = 0;
    // The registry's description of the file (read with its thumbnail when
    // new), or null when it cannot be read; the registry keeps it.
    virtual ZIImageDef *LoadImageDef(const QString &file) = 0;
    // Queues one import request per record (the vector under one lock).
    virtual void AddGroup(ImportGroupDatas group) = 0;
    virtual void AddGroups(QVector<ImportGroupDatas> groups) = 0;
    // The image module's and the toolkit's shared state records, which a
    // plug-in's own copies of the modules adopt.
    virtual void *GetImageState() = 0;
    virtual void *GetZuiState() = 0;
    // A new instance, without parent, of the registered plug-in with this
    // id, or null; the caller owns it.
    virtual QPointer<QObject> FindPlugin(QString id) = 0;
};

Q_DECLARE_INTERFACE(ZIApplication, "ZIApplication")
