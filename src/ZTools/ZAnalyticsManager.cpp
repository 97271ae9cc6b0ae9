#include "ZTools/ZAnalyticsManager.h"

namespace {
ZAnalyticsManager *g_manager = nullptr;
}

ZAnalyticsManager::ZAnalyticsManager()
{
    connect(this, &ZAnalyticsManager::flushRequested, this, &ZAnalyticsManager::send, Qt::QueuedConnection);
}

ZAnalyticsManager *ZAnalyticsManager::instance()
{
    if (!g_manager)
        g_manager = new ZAnalyticsManager;
    return g_manager;
}

void ZAnalyticsManager::adoptInstance(ZAnalyticsManager *manager)
{
    if (manager)
        g_manager = manager;
    else
        instance();
}

void ZAnalyticsManager::destroyInstance()
{
    delete g_manager;
    g_manager = nullptr;
}
