/*
 * Wraps the Qt application around a shell object: notify hands events to the shell's routing,
 * which gets plain Qt delivery as a callback, and interface casts ask the shell first. Without a
 * shell, both fall back to QApplication.
 */
#include "Vistamer2/app/VistamerApplication.h"

#include "ZSingleApp/ZSingleApp.h"

VistamerApplication::VistamerApplication(const QString &id, int &argc, char **argv) : QApplication(argc, argv)
{
    m_single = new ZSingleApp(id, this);
    setAttribute(Qt::AA_UseHighDpiPixmaps);
    setOrganizationName(QStringLiteral("Orvek"));
    setApplicationName(VistamerApp::productName());
    setApplicationVersion(VistamerApp::versionText());
    setQuitOnLastWindowClosed(false);
    // Made last, so the names and the version are already set when the shell's constructor runs.
    m_shell = new VistamerApp();
}

VistamerApplication::~VistamerApplication()
{
    // The shell goes here, while the QApplication base is still whole; m_single, a child object,
    // goes later with that base.
    VistamerApp *shell = m_shell;
    m_shell = nullptr; // events sent while it goes are delivered plainly
    delete shell;
}

bool VistamerApplication::isRunning() { return m_single->isRunning(); }

bool VistamerApplication::notify(QObject *receiver, QEvent *event)
{
    if (!m_shell)
        return QApplication::notify(receiver, event);
    return m_shell->routeEvent(receiver, event,
                               [this](QObject *r, QEvent *e) { return QApplication::notify(r, e); });
}

void *VistamerApplication::qt_metacast(const char *name)
{
    if (void *answer = m_shell ? m_shell->hostInterface(name) : nullptr)
        return answer;
    return QApplication::qt_metacast(name);
}
