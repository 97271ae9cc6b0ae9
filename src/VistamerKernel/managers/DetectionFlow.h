#pragma once
// DetectionFlow: the road from pictures to open panoramas, kept in the
// kernel so that it runs with no window at all. Each group definition the
// groups manager announces becomes a detection (Group) that the manager
// owns (detection starts there when the definition asks for it); each
// panorama a detection finds, and each project the panoramas manager reads,
// becomes a controller of the panoramas manager, which schedules its
// previews. The views only show what the managers announce (Add, Created).
//
// Lives in the GUI thread beside the managers it joins; the detections'
// and the reader's announcements reach it queued.
#include <QObject>
#include <QPointer>

class GroupDef;
class GroupsManager;
class Pano;
class PanoDef;
class PanosManager;

class DetectionFlow : public QObject
{
    Q_OBJECT
public:
    DetectionFlow(GroupsManager *groups, PanosManager *panos, QObject *parent = nullptr);

signals:
    // A controller made here, for a detected or a read panorama.
    void Opened(Pano *pano);

private:
    void onNewGroupDef(GroupDef *gd);
    // Takes the definition over: a controller, or deleted without a manager.
    void onPanorama(PanoDef *pd);

    QPointer<GroupsManager> groups;
    QPointer<PanosManager> panos;
};
