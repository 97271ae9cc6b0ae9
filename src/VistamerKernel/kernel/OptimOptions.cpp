#include "VistamerKernel/kernel/OptimOptions.h"

#include "ZTools/KernelSettings.h"

OptimOptions::OptimOptions()
{
    hardlinkGroups.clear();
    matLGLink.clear();
    cam_positions.clear();
    Reset();
}

// Qt's inline container copy has a branch on an allocation result that GCC
// cannot prove non-null; these are plain member-wise copies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
OptimOptions::OptimOptions(const OptimOptions &other) = default;
OptimOptions &OptimOptions::operator=(const OptimOptions &other) = default;
#pragma GCC diagnostic pop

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
