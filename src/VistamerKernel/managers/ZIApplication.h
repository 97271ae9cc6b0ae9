#pragma once
// ZIApplication: what the host offers plug-ins and the kernel's commands.
// The application object answers the interface cast "ZIApplication".
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtPlugin>

class ZIApplication
{
public:
    virtual ~ZIApplication() = default;
    // A new instance, without parent, of the registered plug-in with this
    // id, or null.
    virtual QPointer<QObject> FindPlugin(const QString &id) = 0;
};

Q_DECLARE_INTERFACE(ZIApplication, "ZIApplication")
