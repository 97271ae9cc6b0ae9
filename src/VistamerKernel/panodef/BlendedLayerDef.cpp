#include "VistamerKernel/panodef/BlendedLayerDef.h"

#include <QCoreApplication>

BlendedLayerDef::BlendedLayerDef() : name(QCoreApplication::translate("Layer Name", "Blended layer")) {}

// Qt's inline container copy has a branch on an allocation result that GCC
// cannot prove non-null; these are plain member-wise copies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
BlendedLayerDef::BlendedLayerDef(const BlendedLayerDef &other) = default;
BlendedLayerDef &BlendedLayerDef::operator=(const BlendedLayerDef &other) = default;
#pragma GCC diagnostic pop

BlendedLayerDef::~BlendedLayerDef() = default;

int BlendedLayerDef::OutputCount() const
{
    int n = 0;
    for (const BlendedLayerImage &entry : images)
        if (entry.output != 0)
            ++n;
    return n;
}
