#include "Vistamer2/mainwindow/VistamerQT.h"

#include "Vistamer2/app/ShellHelpers.h"

#include <QStatusBar>

VistamerQT::VistamerQT(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(::windowTitle(false, true));
    statusBar()->showMessage(tr("Ready"));
    resize(1024, 700);
}

VistamerQT::~VistamerQT() = default;

void VistamerQT::OnWakeUp(const QString &message)
{
    qInfo("Arguments of a later start: %s", qUtf8Printable(message));
    raise();
    activateWindow();
    openArguments(splitForwardingMessage(message));
}

void VistamerQT::openArguments(const QStringList &arguments) { m_opened += arguments; }

void VistamerQT::OnMessageError(const QString &message)
{
    qWarning("%s", qUtf8Printable(message));
    m_errors << message;
}
