/*
 * Gives a new layer its translated default name and counts its output pictures.
 */
#include "VistamerKernel/panodef/BlendedLayerDef.h"

#include "ZTools/QtContainerCopy.h"

#include <QCoreApplication>

BlendedLayerDef::BlendedLayerDef() : name(QCoreApplication::translate("Layer Name", "Blended layer")) {}

VOX_QT_CONTAINER_COPY_BEGIN
BlendedLayerDef::BlendedLayerDef(const BlendedLayerDef &other) = default;
BlendedLayerDef &BlendedLayerDef::operator=(const BlendedLayerDef &other) = default;
VOX_QT_CONTAINER_COPY_END

BlendedLayerDef::~BlendedLayerDef() = default;

// The layer's own output flag is not consulted, so a layer that is switched off can still return a
// positive count.
int BlendedLayerDef::OutputCount() const
{
    int n = 0;
    for (const BlendedLayerImage &entry : images)
        if (entry.output != 0)
            ++n;
    return n;
}
