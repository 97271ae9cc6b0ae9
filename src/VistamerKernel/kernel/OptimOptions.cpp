#include "VistamerKernel/kernel/OptimOptions.h"

#include "ZTools/QtContainerCopy.h"

#include "ZTools/KernelSettings.h"

OptimOptions::OptimOptions()
{
    hardlinkGroups.clear();
    matLGLink.clear();
    cam_positions.clear();
    Reset();
}

VOX_QT_CONTAINER_COPY_BEGIN
OptimOptions::OptimOptions(const OptimOptions &other) = default;
OptimOptions &OptimOptions::operator=(const OptimOptions &other) = default;
VOX_QT_CONTAINER_COPY_END

OptimOptions::~OptimOptions() = default;

void OptimOptions::Reset()
{
    automaticSteps = true;
    cam_positionProvided = false;
    hardlink = false;
}

void OptimOptions::ApplyPreset(int /*preset*/, bool /*doubleCbpThreshold*/)
{
    automaticSteps = false;
    cam_positionProvided = false;
    hardlink = false;
}

void OptimOptions::LoadSettings(const KernelSettingsReader &reader, const QString &prefix)
{
    const QString base = prefix + QStringLiteral("/oo_");
    automaticSteps = reader.value(base + QStringLiteral("automaticSteps"), automaticSteps);
    cam_positionProvided = reader.value(base + QStringLiteral("cam_positionProvided"), cam_positionProvided);
}

void OptimOptions::SaveSettings(KernelSettingsWriter &writer, const QString &prefix) const
{
    const QString base = prefix + QStringLiteral("/oo_");
    writer.setValue(base + QStringLiteral("automaticSteps"), automaticSteps);
    writer.setValue(base + QStringLiteral("cam_positionProvided"), cam_positionProvided);
}
