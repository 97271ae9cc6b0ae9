#pragma once
// VistamerApplication: the program's Qt application object. It keeps the
// program to one running instance per user login (ZSingleApp), names the
// organisation and the application, holds the registry VistamerApp, passes
// every event through its routing and answers the plug-ins' interface casts
// ("ZIApplication", "ZIPanotools", "Interface ZIPanotools (Private)") with
// the kernel host's interfaces.
#include "Vistamer2/app/VistamerApp.h"

#include <QApplication>

class ZSingleApp;

class VistamerApplication : public QApplication
{
public:
    VistamerApplication(const QString &id, int &argc, char **argv);
    ~VistamerApplication() override;

    // True when another process of this user runs with the same id.
    bool isRunning();

    VistamerApp *shell() const { return m_shell; }

    // Its messageReceived(QString) carries the message of a later start.
    ZSingleApp *singleInstance() const { return m_single; }

    bool notify(QObject *receiver, QEvent *event) override;
    void *qt_metacast(const char *name) override;

private:
    ZSingleApp *m_single = nullptr;
    VistamerApp *m_shell = nullptr;
};
