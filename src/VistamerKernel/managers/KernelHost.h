#pragma once
// KernelHost: the host object of the kernel's managers. It answers
// ZIApplication over the plug-ins manager and hands the groups and panoramas
// managers the threading manager that schedules their detections and
// previews. One instance at a time, made and owned by whoever runs the
// kernel (the application, a test); all its members are set and read in the
// GUI thread, FindPlugin also from the groups thread.
#include "VistamerKernel/managers/ZIApplication.h"

#include <QObject>
#include <QPointer>

class Group;
class PluginsManager;
class ThreadingManager;

class KernelHost : public QObject, public ZIApplication
{
    Q_OBJECT
    Q_INTERFACES(ZIApplication)
public:
    explicit KernelHost(QObject *parent = nullptr);
    ~KernelHost() override;

    // The live host, or null.
    static KernelHost *instance();
    // The application object when it is a ZIApplication, else the live host.
    static ZIApplication *application();

    QPointer<QObject> FindPlugin(const QString &id) override;

    // Hands `group` to the threading manager's detection queue (nothing
    // without one).
    void StartDetection(Group *group);

    QPointer<PluginsManager> plugins;
    QPointer<ThreadingManager> threading;
};
