/*
 * Joins the two managers by signals: a group definition is wrapped in a Group and given to the
 * groups manager, and a panorama definition, from a detection or a project, is turned into a Pano
 * by the panoramas manager.
 */
#include "VistamerKernel/managers/DetectionFlow.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/panodef/PanoDef.h"

DetectionFlow::DetectionFlow(GroupsManager *g, PanosManager *p, QObject *parent) : QObject(parent), groups(g), panos(p)
{
    setObjectName(QStringLiteral("DetectionFlow"));
    if (g)
        connect(g, &GroupsManager::NewGroupDef, this, &DetectionFlow::onNewGroupDef);
    if (p)
        connect(p, &PanosManager::panoramaLoaded, this, &DetectionFlow::onPanorama);
}

void DetectionFlow::onNewGroupDef(GroupDef *gd)
{
    if (!gd)
        return;
    // The definition arrives owned by this slot, so it is deleted if the manager is gone.
    GroupsManager *g = groups.data();
    if (!g) {
        delete gd;
        return;
    }
    auto *group = new Group(gd);
    // Connected before AddGroup, which may start the detection at once.
    connect(group, &Group::PanoramaDetected, this, &DetectionFlow::onPanorama);
    g->AddGroup(group);
}

void DetectionFlow::onPanorama(PanoDef *pd)
{
    if (!pd)
        return;
    PanosManager *p = panos.data();
    Pano *made = p ? p->CreatePano(pd) : nullptr;
    if (!made) {
        delete pd;
        return;
    }
    emit Opened(made);
}
