#include "VistamerKernel/panodef/BlendedLayerDef.h"

#include <QCoreApplication>

BlendedLayerDef::BlendedLayerDef() : name(QCoreApplication::translate("Layer Name", "Blended layer")) {}

int BlendedLayerDef::OutputCount() const
{
    int n = 0;
    for (const BlendedLayerImage &entry : images)
        if (entry.output != 0)
            ++n;
    return n;
}
