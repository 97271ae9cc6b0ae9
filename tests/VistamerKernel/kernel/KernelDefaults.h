#pragma once
// Installs process-wide kernel defaults of the test's own for its duration
// and puts the previous ones back, so tests neither need the module started
// nor leave it changed.
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <gtest/gtest.h>

struct KernelDefaults : ::testing::Test
{
    void SetUp() override
    {
        savedParameters = kernelParameters;
        savedPano = defaultPanoDatas;
        savedGroup = defaultGroupDatas;
        kernelParameters = &parameters;
        defaultPanoDatas = &pano;
        defaultGroupDatas = &group;
    }
    void TearDown() override
    {
        kernelParameters = savedParameters;
        defaultPanoDatas = savedPano;
        defaultGroupDatas = savedGroup;
    }
    KernelParameters parameters;
    PanoDatas pano;
    GroupDatas group;
    KernelParameters *savedParameters = nullptr;
    PanoDatas *savedPano = nullptr;
    GroupDatas *savedGroup = nullptr;
};
