#include "VistamerKernel/managers/KernelHost.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"

#include <QCoreApplication>
#include <atomic>

namespace {
std::atomic<KernelHost *> liveHost{nullptr};
}

KernelHost::KernelHost(QObject *parent) : QObject(parent) { liveHost.store(this); }

KernelHost::~KernelHost()
{
    KernelHost *self = this;
    liveHost.compare_exchange_strong(self, nullptr);
}

KernelHost *KernelHost::instance() { return liveHost.load(); }

ZIApplication *KernelHost::application()
{
    if (auto *app = qobject_cast<ZIApplication *>(QCoreApplication::instance()))
        return app;
    return instance();
}

QPointer<QObject> KernelHost::FindPlugin(const QString &id)
{
    PluginsManager *p = plugins.data();
    return p ? QPointer<QObject>(p->GetPlugin(id, nullptr)) : QPointer<QObject>();
}

void KernelHost::StartDetection(Group *group)
{
    if (ThreadingManager *t = threading.data())
        t->StartDetection(group);
}
