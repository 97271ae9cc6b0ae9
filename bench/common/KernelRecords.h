#pragma once
// The kernel's process-wide records for a benchmark program: parameters and
// the default panorama and group settings, installed for the records'
// lifetime, as the application's kernel module installs its own.
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDatas.h"

namespace VoxBench {

struct KernelRecords
{
    KernelRecords()
    {
        kernelParameters = &parameters;
        defaultPanoDatas = &pano;
        defaultGroupDatas = &group;
    }
    KernelRecords(const KernelRecords &) = delete;
    KernelRecords &operator=(const KernelRecords &) = delete;
    KernelParameters parameters;
    PanoDatas pano;
    GroupDatas group;
};

} // namespace VoxBench
