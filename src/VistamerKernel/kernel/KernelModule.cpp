#include "VistamerKernel/kernel/KernelModule.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZImage/ZImageModule.h"

#include <memory>

QString kernelApplicationName;

namespace {
bool g_ownsDefaults = false;
KernelContext g_context;
} // namespace

// The kernel's shader and translation bundles, the feature detectors' PCA
// matrices and the projection shader pieces are compiled into their shared
// libraries, which register them when they are loaded; nothing to do here.

void kernelInit(QString applicationName, KernelContext *context)
{
    kernelApplicationName = std::move(applicationName);
    if (g_ownsDefaults)
        return;
    if (context) {
        ZImageInit(context->imageContext);
        kernelParameters = context->parameters;
        defaultPanoDatas = context->panoDefaults;
        defaultGroupDatas = context->groupDefaults;
    } else {
        ZImageInit(nullptr);
        // Published only once all three exist, so a failure leaves nothing half made.
        auto parameters = std::make_unique<KernelParameters>();
        auto panoDefaults = std::make_unique<PanoDatas>();
        auto groupDefaults = std::make_unique<GroupDatas>();
        kernelParameters = parameters.release();
        defaultPanoDatas = panoDefaults.release();
        defaultGroupDatas = groupDefaults.release();
        g_ownsDefaults = true;
    }
    g_context.imageContext = ZImageContext();
    g_context.parameters = kernelParameters;
    g_context.panoDefaults = defaultPanoDatas;
    g_context.groupDefaults = defaultGroupDatas;
}

void kernelExit()
{
    ZImageExit();
    if (!g_ownsDefaults)
        return;
    delete kernelParameters;
    kernelParameters = nullptr;
    delete defaultPanoDatas;
    defaultPanoDatas = nullptr;
    delete defaultGroupDatas;
    defaultGroupDatas = nullptr;
    g_context = KernelContext();
    g_ownsDefaults = false;
}

KernelContext *kernelContext() { return &g_context; }

bool kernelOwnsDefaults() { return g_ownsDefaults; }
