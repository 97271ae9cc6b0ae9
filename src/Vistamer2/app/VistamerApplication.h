#pragma once
// VistamerApplication: the program's Qt application object. It keeps the
// program to one running instance per user login (ZSingleApp), names the
// organisation and the application, holds the registry VistamerApp and
// passes every event through its routing.
#include "Vistamer2/app/VistamerApp.h"

#include <QApplication>

class ZSingleApp;

class VistamerApplication : public QApplication
{
    Q_OBJECT
public:
    VistamerApplication(const QString &id, int &argc, char **argv);
    ~VistamerApplication() override;

    // True when another process of this user runs with the same id.
    bool isRunning();
    // Hands `message` to the running instance; true once it has taken it.
    bool sendMessage(const QString &message, int timeoutMs);

    VistamerApp *shell() const { return m_shell; }

    bool notify(QObject *receiver, QEvent *event) override;

signals:
    // The message of a later start.
    void messageReceived(const QString &message);

private:
    ZSingleApp *m_single = nullptr;
    VistamerApp *m_shell = nullptr;
};
