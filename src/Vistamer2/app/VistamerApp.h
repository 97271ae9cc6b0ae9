#pragma once
// VistamerApp: the application's one registry and its shell. It owns the
// main window, the kernel managers, the update manager, the splash and the
// OpenGL objects, holds the interface locale, the start-up folder, the theme
// state and the blocked-events table, runs the start-up sequence and the
// update slots, and routes a few events (VistamerApplication's notify calls
// routeEvent). The service getters (AppServices) read the live registry and
// return null without one, so windows can be tested under a plain
// QApplication with a registry of their own.
//
// Threads: GUI thread only; routeEvent sees events of every thread's objects
// but its branches concern GUI objects.
#include "Vistamer2/app/BlockedEvents.h"
#include "Vistamer2/views/AppServices.h"

#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class GroupsManager;
class DetectionFlow;
class KernelHost;
class PanosManager;
class PluginsManager;
class QEvent;
class RendersManager;
class SettingsManager;
class ThreadingManager;
class UIScroll;
class VistamerQT;
class VistamerSplash;
class ZAnalyticsSession;
class ZGLTexMgr;
class ZGL;
class ZUpdateManager;

class VistamerApp : public QObject, public AppServices
{
    Q_OBJECT
    friend class AppServices;

public:
    // `settings` is the application's settings object (appSettings() when null).
    explicit VistamerApp(SettingsManager *settings = nullptr, QObject *parent = nullptr);
    // Deletes what it owns in the order the kernel needs, then clears the
    // six search paths.
    ~VistamerApp() override;

    // The live registry, or null.
    static VistamerApp *instance();

    QList<QLocale> availableLocales() const { return m_availableLocales; }
    QMap<QString, QString> styleSheetNames() const { return m_styleSheetNames; }
    QString currentStyleSheet() const { return m_currentStyleSheet; }
    // Makes the theme current, applies it and stores its name in the settings' record.
    void applyStyleSheet(const QString &name);

    // The wheel delta not yet turned into a step.
    int wheelAccumulator() const { return m_wheel; }

    // Routes one event: key presses and releases over an image view also
    // reach that view, wheel turns are delivered in whole steps of 120, a
    // drag entering the groups pane or the panorama list starts that pane's
    // auto-scroll until the drag leaves or drops, a file-open event goes to
    // the main window, blocked types are swallowed; everything else goes to
    // `deliver`.
    bool routeEvent(QObject *receiver, QEvent *event, const std::function<bool(QObject *, QEvent *)> &deliver);

    // Test seams: the raster-widget decision and the default cache size
    // Initialize works with (the system information's otherwise).
    void setDefaultCacheBytes(qint64 bytes) { m_defaultCacheBytes = bytes; }
    // The folder plug-ins load from (the program's "Plugins" folder when empty).
    void setPluginFolder(const QString &folder) { m_pluginFolder = folder; }
    // Time of the splash and delay of ShowMainWindow (4000 and 2000 ms).
    void setStartTimes(int splashMs, int showMainWindowMs)
    {
        m_splashMs = splashMs;
        m_showDelayMs = showMainWindowMs;
    }
    // The kernel managers and their host, as Initialize makes them (also for
    // tests that need the managers without the rest of the start-up).
    void createManagers();
    // The main window (hidden), as Initialize makes it once the managers exist.
    void createMainWindow();
    // The host of plug-ins and kernel commands, made with this object; it
    // reaches the managers once they exist.
    KernelHost *host() const { return m_host; }
    // What the application object answers to an interface cast of a plug-in
    // ("ZIApplication", "ZIPanotools", "Interface ZIPanotools (Private)"):
    // the host's interface, or null for any other name.
    void *hostInterface(const char *name) const;
    // The statistics session (for tests).
    ZAnalyticsSession *analyticsSession() const { return m_analytics.get(); }

public slots:
    void About();
    void AboutThirdParty();
    // The "Plugins" page in a modal dialog over the main window, with Close.
    void AboutPlugin();
    void AboutLog() {}
    bool Initialize();
    void ShowMainWindow();
    void MessageBox(const QString &message);
    void CheckUpdate();
    void OnNewVersionAvailable();
    void OnAlreadyLatestVersion();

private slots:
    void initializeAnalytics();
    void desinitializeAnalytics();

private:
    void initializeSteps();
    // The scroll areas of the groups pane and the panorama list.
    QList<UIScroll *> paneScrolls() const;
    // The scroll area of the pane that holds `receiver`, or null.
    UIScroll *paneScrollUnder(QObject *receiver) const;

    SettingsManager *m_settings = nullptr;
    VistamerQT *m_mainWindow = nullptr;
    GroupsManager *m_groups = nullptr;
    PanosManager *m_panos = nullptr;
    RendersManager *m_renders = nullptr;
    ThreadingManager *m_threading = nullptr;
    DetectionFlow *m_flow = nullptr;
    PluginsManager *m_plugins = nullptr;
    KernelHost *m_host = nullptr;
    ZUpdateManager *m_update = nullptr;
    VistamerSplash *m_splash = nullptr;
    ZGL *m_gl = nullptr;
    ZGLTexMgr *m_texMgr = nullptr;
    std::unique_ptr<ZAnalyticsSession> m_analytics;
    bool m_analyticsStopped = true;

    QString m_startupFolder;
    QLocale m_locale;
    QList<QLocale> m_availableLocales;
    QMap<QString, QString> m_styleSheetNames;
    QString m_currentStyleSheet;
    QStringList m_styleSheetFiles;
    BlockedEvents m_blocked;
    QStringList m_pendingPluginMessages;

    QPointer<QWidget> m_viewUnderCursor;
    int m_wheel = 0;
    bool m_autoScroll = false; // a drag started a pane's auto-scroll
    qint64 m_defaultCacheBytes = -1;
    QString m_pluginFolder;
    int m_splashMs = 4000;
    int m_showDelayMs = 2000;
};
