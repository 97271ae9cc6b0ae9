#pragma once
// AppServices: what windows and panels reach of the application's registry
// (VistamerApp, which derives from it): the product names, the main window, the kernel
// managers, the update manager, the splash, the OpenGL objects, the
// interface locale, the start-up folder and the blocked-events table. Each
// getter reads the live registry and returns null (or a plain default)
// without one, so windows can be tested under a plain QApplication.
//
// Threads: GUI thread only.
#include <QLocale>
#include <QString>
#include <QStringList>

class BlockedEvents;
class DetectionFlow;
class GroupsManager;
class MainWindowRequests;
class PanosManager;
class PluginsManager;
class QObject;
class RendersManager;
class ThreadingManager;
class VistamerQT;
class VistamerSplash;
class ZGL;
class ZGLTexMgr;
class ZUpdateManager;

class AppServices
{
public:
    // Product family name, version text and the process-wide names built on them.
    static QString productFamily();   // "Vistamer Oxel"
    static QString productName();     // "Vistamer Oxel 4.4"
    static QString versionText();     // "4.4.1.400"
    static QString singleInstanceId(); // "Orvek - Vistamer Oxel 4.4"

    static VistamerQT *mainWindow();
    // The main window as the panels see it (null without one).
    static MainWindowRequests *mainWindowRequests();
    static GroupsManager *groupsManager();
    static PanosManager *panosManager();
    static RendersManager *rendersManager();
    static ThreadingManager *threadingManager();
    static DetectionFlow *detectionFlow();
    static PluginsManager *pluginsManager();
    static ZUpdateManager *updateManager();
    static VistamerSplash *splash();
    static ZGL *glService();
    static ZGLTexMgr *textureManager();
    static QLocale locale();
    static QString startupFolder();
    static BlockedEvents *blockedEvents();
    // The files of the current theme (none without a registry).
    static QStringList styleSheetFiles();

    // Event types swallowed for one receiver (nothing without a registry).
    static void BlockEvent(QObject *receiver, int type);
    static void UnblockEvent(QObject *receiver, int type);
};

// Closable true unblocks, false blocks the close event of `object`: dialogs
// refuse closing while they work.
void setWidgetClosable(QObject *object, bool closable);
