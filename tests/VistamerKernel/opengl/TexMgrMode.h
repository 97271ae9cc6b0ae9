#pragma once
// The texture manager's mode ("kernel/gpuFastRender", read when a manager is
// made) for a scope, on the process's kernel parameters or a local record.
#include "VistamerKernel/kernel/KernelParameters.h"

struct TexMgrMode
{
    explicit TexMgrMode(bool fast)
    {
        if (!kernelParameters)
            kernelParameters = &local;
        saved = kernelParameters->gpuFastRender;
        kernelParameters->gpuFastRender = fast;
    }
    ~TexMgrMode()
    {
        kernelParameters->gpuFastRender = saved;
        if (kernelParameters == &local)
            kernelParameters = nullptr;
    }
    TexMgrMode(const TexMgrMode &) = delete;
    TexMgrMode &operator=(const TexMgrMode &) = delete;
    KernelParameters local;
    bool saved = true;
};
