/*
 * Holds the process-wide log pointer, which instance() sets and release() deletes and clears.
 */
#include "ZTools/ZLog.h"

namespace {
ZLog *g_log = nullptr;
}

ZLog *ZLog::instance(ZLog *adopt)
{
    g_log = adopt ? adopt : new ZLog;
    return g_log;
}

ZLog *ZLog::current() { return g_log; }

void ZLog::release()
{
    delete g_log;
    g_log = nullptr;
}
