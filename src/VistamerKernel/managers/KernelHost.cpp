/*
 * Answers plug-ins and the kernel by passing calls on to a manager, the settings store or the
 * image module, and keeps a process-wide pointer to the live host so that code without a reference
 * can find it. The managers are held through guarded pointers, so a call whose manager was never
 * set or is already gone does nothing or returns null. File names for opening and saving share one
 * setting, and plug-in values live in the same store under a prefix.
 */
#include "VistamerKernel/managers/KernelHost.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/ImportGroupDatas.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/project/PanoToolsReader.h"
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>

namespace {
std::atomic<KernelHost *> liveHost{nullptr};
}

KernelHost::KernelHost(QObject *parent) : QObject(parent) { liveHost.store(this); }

KernelHost::~KernelHost()
{
    KernelHost *self = this;
    // Clears the pointer only while it still names this host, so one destroyed after a newer one
    // was made leaves the newer in place. A failed exchange writes into its first argument, hence
    // the local copy.
    liveHost.compare_exchange_strong(self, nullptr);
}

KernelHost *KernelHost::instance() { return liveHost.load(); }

ZIApplication *KernelHost::application()
{
    if (auto *app = qobject_cast<ZIApplication *>(QCoreApplication::instance()))
        return app;
    return instance();
}

QPointer<QObject> KernelHost::FindPlugin(QString id)
{
    PluginsManager *p = plugins.data();
    return p ? QPointer<QObject>(p->GetPlugin(id, nullptr)) : QPointer<QObject>();
}

SettingsManager *KernelHost::store() const { return settings ? settings : appSettings(); }

QString KernelHost::GetOpenFolder()
{
    SettingsManager *s = store();
    const QString file = s ? s->appFFilename : QString();
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath()) + QDir::separator();
}

void KernelHost::SetOpenFileName(const QString &file)
{
    if (SettingsManager *s = store())
        s->appFFilename = file;
}

QString KernelHost::GetSaveFolder() { return GetOpenFolder(); }

void KernelHost::SetSaveFileName(const QString &file) { SetOpenFileName(file); }

QVariant KernelHost::GetPluginValue(const QString &plugin, const QString &key, const QVariant &defaultValue)
{
    SettingsManager *s = store();
    if (!s)
        return defaultValue;
    // Plug-in "Crop" with key "size" gives "Plugins/Crop/size"; SetPluginValue builds the same
    // name, and the two have to match.
    const QString name = QStringLiteral("Plugins/") + plugin + QLatin1Char('/') + key;
    s->setDefault(name, defaultValue, true);
    return s->variantValue(name, defaultValue);
}

void KernelHost::SetPluginValue(const QString &plugin, const QString &key, const QVariant &value)
{
    if (SettingsManager *s = store())
        s->setValue(QStringLiteral("Plugins/") + plugin + QLatin1Char('/') + key, value);
}

int KernelHost::GetThreadCount() { return KernelParametersSnapshot().nbThread; }

void KernelHost::InstallTranslator(const QString &fileName)
{
    installTranslationsFrom(fileName, QStringLiteral("Translation:"));
}

ZIImageDef *KernelHost::LoadImageDef(const QString &file)
{
    ImageDef *picture = nullptr;
    // The pointer filled in by Get counts only when Get succeeds; otherwise the caller sees null.
    return ImageDef::Get(file, picture, true) ? picture : nullptr;
}

void KernelHost::AddGroup(ImportGroupDatas group)
{
    if (GroupsManager *g = groups.data())
        g->ImportGroup(group);
}

void KernelHost::AddGroups(QVector<ImportGroupDatas> list)
{
    GroupsManager *g = groups.data();
    if (g && !list.isEmpty())
        g->ImportGroup(list);
}

void *KernelHost::GetImageState() { return ZImageContext(); }

void KernelHost::ImportPanotools(const QString &file, int option)
{
    PanoToolsReader reader;
    GroupsManager *g = groups.data();
    // The reader serves only as a test: a file it cannot read queues nothing, and the manager is
    // given the path, not what was read.
    if (g && reader.Read(file))
        g->ImportPanotools(file, option);
}

void KernelHost::StartDetection(Group *group)
{
    if (ThreadingManager *t = threading.data())
        t->StartDetection(group);
}
