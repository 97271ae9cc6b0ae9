#include "Vistamer2/app/VistamerApp.h"

#include "Vistamer2/app/AppEnvironment.h"
#include "Vistamer2/app/PartialOutputs.h"
#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/app/UIAboutPlugin.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/mainwindow/VistamerSplash.h"
#include "Vistamer2/panos/UIPanosView.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/views/UIScroll.h"
#include "Vistamer2/views/WImage5.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/kernel/KernelResources.h"
#include "VistamerKernel/managers/DetectionFlow.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/VersionValue.h"
#include "ZTools/ZException.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZUpdateManager.h"
#include "ZTools/analytics/ZAnalyticsSession.h"
#include "Zui/Zui.h"
#include "Zui/ZuiDialogAboutThirdParty.h"
#include "Zui/ZuiDialogAppUpdate.h"
#include "Zui/ZuiListMessage.h"
#include "Zui/ZuiWheelGuard.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>

#include <cstring>

static void registerShellResources() { Q_INIT_RESOURCE(Vistamer2); }

namespace {

VistamerApp *g_instance = nullptr;

// The maker's public web site, handed to the new-version dialog.
const char *const kWebsite = "https://www.orvek.com/";

// The inner drawing widget of an image view (WImage5 and its kinds).
bool isImageView(const QWidget *w) { return WImage5::ViewOf(w) != nullptr; }

} // namespace

QString AppServices::productFamily() { return QStringLiteral("Vistamer Oxel"); }
QString AppServices::versionText() { return QString::fromLatin1(VersionValue::CurrentText); }
QString AppServices::productName()
{
    const QStringList fields = versionText().split(QLatin1Char('.'));
    return productFamily() + QLatin1Char(' ') + fields.value(0) + QLatin1Char('.') + fields.value(1);
}
QString AppServices::singleInstanceId() { return QStringLiteral("Orvek - ") + productName(); }

VistamerApp::VistamerApp(SettingsManager *settings, QObject *parent)
    : QObject(parent), m_settings(settings ? settings : appSettings()), m_locale(QLocale::system())
{
    registerShellResources();
    g_instance = this;
    // Combo boxes, spin boxes and sliders of every scrolled page leave the
    // wheel to the page unless they have the focus.
    new ZuiWheelGuard(this);
    // The host answers the plug-ins' interface casts from the start: plug-ins
    // ask for it while they load, before the managers exist.
    m_host = new KernelHost();
    m_host->settings = m_settings;
    m_host->locale = m_locale;
    m_host->zuiState = ZuiCurrentState();
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &VistamerApp::desinitializeAnalytics);
}

VistamerApp::~VistamerApp()
{
    ZSettingsManager::setNoticeSink({});
    RenderServices::instance().render = nullptr;
    RenderServices::instance().settings = nullptr;
    // The windows first: the editor, its panels and the cards hold the
    // controllers and managers they show.
    delete m_mainWindow;
    m_mainWindow = nullptr;
    delete m_flow;
    m_flow = nullptr;
    delete m_renders;
    m_renders = nullptr;
    delete m_splash;
    m_splash = nullptr;
    delete m_groups;
    m_groups = nullptr;
    delete m_panos;
    m_panos = nullptr;
    delete m_threading;
    m_threading = nullptr;
    delete m_host;
    m_host = nullptr;
    delete m_plugins;
    m_plugins = nullptr;
    delete m_update;
    m_update = nullptr;
    delete m_texMgr;
    m_texMgr = nullptr;
    if (m_gl) {
        ZGL::Destroy();
        m_gl = nullptr;
    }
    AppEnvironment::clearResourceSearchPaths();
    if (g_instance == this)
        g_instance = nullptr;
}

VistamerApp *VistamerApp::instance() { return g_instance; }

void *VistamerApp::hostInterface(const char *name) const
{
    if (!name || !m_host)
        return nullptr;
    if (!std::strcmp(name, "ZIApplication"))
        return static_cast<ZIApplication *>(m_host);
    if (!std::strcmp(name, "ZIPanotools") || !std::strcmp(name, "Interface ZIPanotools (Private)"))
        return static_cast<ZIPanotools *>(m_host);
    return nullptr;
}

#define VOX_REGISTRY_GET(Type, name, member)                                                                            \
    Type *AppServices::name() { return g_instance ? g_instance->member : nullptr; }
VOX_REGISTRY_GET(VistamerQT, mainWindow, m_mainWindow)
VOX_REGISTRY_GET(GroupsManager, groupsManager, m_groups)
VOX_REGISTRY_GET(PanosManager, panosManager, m_panos)
VOX_REGISTRY_GET(RendersManager, rendersManager, m_renders)
VOX_REGISTRY_GET(ThreadingManager, threadingManager, m_threading)
VOX_REGISTRY_GET(DetectionFlow, detectionFlow, m_flow)
VOX_REGISTRY_GET(PluginsManager, pluginsManager, m_plugins)
VOX_REGISTRY_GET(ZUpdateManager, updateManager, m_update)
VOX_REGISTRY_GET(VistamerSplash, splash, m_splash)
VOX_REGISTRY_GET(ZGL, glService, m_gl)
VOX_REGISTRY_GET(ZGLTexMgr, textureManager, m_texMgr)
#undef VOX_REGISTRY_GET

MainWindowRequests *AppServices::mainWindowRequests() { return g_instance ? g_instance->m_mainWindow : nullptr; }

QLocale AppServices::locale() { return g_instance ? g_instance->m_locale : QLocale::system(); }
QString AppServices::startupFolder() { return g_instance ? g_instance->m_startupFolder : QDir::currentPath(); }
BlockedEvents *AppServices::blockedEvents() { return g_instance ? &g_instance->m_blocked : nullptr; }
QStringList AppServices::styleSheetFiles() { return g_instance ? g_instance->m_styleSheetFiles : QStringList(); }

void AppServices::BlockEvent(QObject *receiver, int type)
{
    if (g_instance)
        g_instance->m_blocked.block(receiver, type);
}

void AppServices::UnblockEvent(QObject *receiver, int type)
{
    if (g_instance)
        g_instance->m_blocked.unblock(receiver, type);
}

void setWidgetClosable(QObject *object, bool closable)
{
    if (closable)
        VistamerApp::UnblockEvent(object, QEvent::Close);
    else
        VistamerApp::BlockEvent(object, QEvent::Close);
}

void VistamerApp::applyStyleSheet(const QString &name)
{
    m_currentStyleSheet = name;
    if (m_settings)
        m_settings->styleSheet = name;
    m_styleSheetFiles = AppEnvironment::applyStyleSheet(name);
}

namespace {

// Writes a wheel event's position and deltas, which Qt keeps protected: a
// derived class may name them, and its pointers to them reach any wheel event.
struct WheelStep : QWheelEvent
{
    WheelStep() = delete;
    static void set(QWheelEvent *e, QPointF position, QPoint angle, int delta, Qt::Orientation orientation)
    {
        e->*(&WheelStep::p) = position;
        e->*(&WheelStep::pixelD) = QPoint();
        e->*(&WheelStep::angleD) = angle;
        e->*(&WheelStep::qt4D) = delta;
        e->*(&WheelStep::qt4O) = orientation;
    }
};

} // namespace

QList<UIScroll *> VistamerApp::paneScrolls() const
{
    QList<UIScroll *> panes;
    if (!m_mainWindow)
        return panes;
    if (UIGroupsView *groups = m_mainWindow->groupsView())
        panes << groups->scrollArea();
    if (UIPanosView *panos = m_mainWindow->panosView())
        panes << panos->scrollArea();
    panes.removeAll(nullptr);
    return panes;
}

UIScroll *VistamerApp::paneScrollUnder(QObject *receiver) const
{
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || !m_mainWindow)
        return nullptr;
    // The groups pane is tested first, then the panorama list.
    const QList<QWidget *> panes{m_mainWindow->groupsView(), m_mainWindow->panosView()};
    for (QWidget *pane : panes) {
        if (!pane || (pane != widget && !pane->isAncestorOf(widget)))
            continue;
        if (auto *groups = qobject_cast<UIGroupsView *>(pane))
            return groups->scrollArea();
        return static_cast<UIPanosView *>(pane)->scrollArea();
    }
    return nullptr;
}

bool VistamerApp::routeEvent(QObject *receiver, QEvent *event, const std::function<bool(QObject *, QEvent *)> &deliver)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        QWidget *under = QApplication::widgetAt(QCursor::pos());
        if (under && under != receiver && !key->isAutoRepeat() && isImageView(under)) {
            m_viewUnderCursor = under;
            if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Alt)
                QCoreApplication::sendEvent(under, event); // delivered as not spontaneous
        }
        break;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (m_viewUnderCursor && m_viewUnderCursor != receiver && !key->isAutoRepeat()
            && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Alt)) {
            QCoreApplication::sendEvent(m_viewUnderCursor, event);
            m_viewUnderCursor = nullptr;
        }
        break;
    }
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint angle = wheel->angleDelta();
        const bool horizontal = angle.y() == 0 && angle.x() != 0;
        m_wheel += horizontal ? angle.x() : angle.y();
        if (m_wheel > -120 && m_wheel < 120) {
            event->accept();
            return true;
        }
        const int step = m_wheel > 0 ? 120 : -120;
        m_wheel = 0;
        // The step goes in place of the turn, in the turn's own event: Qt
        // hands a wheel event that no child takes on to the parents (a card's
        // picture to the scroll area holding the cards) only when it came
        // from the window system, and a new event would not have.
        WheelStep::set(wheel, QPointF(qRound(wheel->position().x()), qRound(wheel->position().y())),
                       horizontal ? QPoint(step, 0) : QPoint(0, step), step,
                       horizontal ? Qt::Horizontal : Qt::Vertical);
        return deliver(receiver, event);
    }
    case QEvent::DragEnter: {
        UIScroll *pane = m_mainWindow ? paneScrollUnder(receiver) : nullptr;
        if (pane) {
            pane->SetAutoScroll(true);
            m_autoScroll = true;
        }
        break;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
        if (m_autoScroll) {
            for (UIScroll *pane : paneScrolls())
                pane->SetAutoScroll(false);
            m_autoScroll = false;
        }
        break;
    case QEvent::FileOpen:
        if (m_mainWindow)
            receiver = m_mainWindow;
        break;
    default:
        break;
    }
    if (m_blocked.isBlocked(receiver, event->type())) {
        event->ignore();
        return true;
    }
    return deliver(receiver, event);
}

bool VistamerApp::Initialize()
{
    try {
        initializeSteps();
        return true;
    } catch (const ZException &) {
        QMessageBox box(QMessageBox::Critical, tr("Initialisation error"),
                        userFailureText(tr("Vistamer Oxel could not start"), std::current_exception()),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("InitialisationError"));
        box.exec();
        return false;
    }
}

void VistamerApp::createManagers()
{
    m_groups = new GroupsManager();
    m_panos = new PanosManager();
    m_renders = new RendersManager();
    // The render windows queue through the application's render queue.
    RenderServices::instance().settings = m_settings;
    // A render queued from a card or an editor brings the batch window to
    // the front, where its progress shows (a maximised main window would
    // hide it). Brought after the render dialog has gone: the window manager
    // gives the focus back to the dialog's parent as it closes.
    RenderServices::instance().render = [this](PanoDef *p) {
        m_renders->Render(p);
        UIBatchRender *batch = m_mainWindow ? m_mainWindow->batchRender() : nullptr;
        if (batch)
            QTimer::singleShot(0, batch, &UIBatchRender::BringToFront);
    };
    // The folders renders write into are noted as each begins, for the
    // removal of what an interrupted one leaves there.
    connect(m_renders, &RendersManager::RenderOutputFolder, this, [this](const QString &folder) {
        if (m_settings)
            PartialOutputs::noteFolder(*m_settings, folder);
    });
    m_threading = new ThreadingManager();
    m_host->plugins = m_plugins;
    m_host->threading = m_threading;
    m_host->groups = m_groups;
    m_host->locale = m_locale;
    // Detections and their panoramas are made and scheduled by the kernel.
    m_flow = new DetectionFlow(m_groups, m_panos);
}

void VistamerApp::initializeSteps()
{
    SettingsManager &s = *m_settings;
    // 1. start-up folder, then the program's folder as working directory
    m_startupFolder = QDir::current().absolutePath();
    QDir::setCurrent(StandardPaths::programFolder());
    // 2. search paths and user folders
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    AppEnvironment::setResourceSearchPaths(userData);
    // 3. file dialogs
    ZuiSetUseSystemFileDialog(s.value(QStringLiteral("application/use_system_file_dialog"), true));
    // 4. translations
    const AppEnvironment::TranslationChoice choice = AppEnvironment::loadTranslations(s.language, s.country);
    m_locale = choice.interfaceLocale;
    m_availableLocales = choice.available;
    m_host->locale = m_locale;
    // 5. plug-ins; their messages are kept until the main window can show them
    m_plugins = new PluginsManager();
    m_host->plugins = m_plugins;
    connect(m_plugins, &PluginsManager::Log, this, [this](const QString &text) { m_pendingPluginMessages << text; });
    m_plugins->Load(m_pluginFolder.isEmpty()
                        ? StandardPaths::programFolder() + QDir::separator() + QStringLiteral("Plugins")
                        : m_pluginFolder);
    // 6. resource copies
    AppEnvironment::copyResourceFolder(QStringLiteral("./Resources"), userData + QStringLiteral("/Orvek"), true, true);
    AppEnvironment::copyResourceFolder(QStringLiteral(":Translation"), userData + QStringLiteral("/Orvek/Translation"),
                                       false, true);
    AppEnvironment::copyResourceFolder(QStringLiteral(":/Data"), userData + QStringLiteral("/Orvek/Data"), false, true);
    // 7. themes, style sheet, version check
    m_styleSheetNames = AppEnvironment::themeTable();
    applyStyleSheet(s.styleSheet.isEmpty() ? QStringLiteral("style_sheet") : s.styleSheet);
    AppEnvironment::checkSettingsVersion(s);
    // 8. managers and main window
    m_gl = nullptr;
    m_texMgr = nullptr;
    createManagers();
    createMainWindow();
    // 9. update manager
    m_update = new ZUpdateManager(&s, ZUpdateManager::baseAddressFrom(&s));
    m_update->setCheckBeta(s.alwaysCheckBeta);
    // 10-12. scratch folders, image memory, threads, skipped suffixes
    KernelResourceSettings resources;
    resources.scratchPrefix = productName();
    resources.tempFolderPath = s.tempFolderPath;
    resources.cacheMemSize = s.cacheMemSize;
    resources.cacheBlocSize = s.cacheBlocSize;
    resources.maxThreads = KernelParametersSnapshot().nbThread;
    resources.defaultCacheBytes =
        m_defaultCacheBytes >= 0 ? m_defaultCacheBytes : qint64(ZSystemInfo::defaultCacheSize());
    configureKernelResources(resources);
    // What renders of runs no longer alive left half-written, off the GUI
    // thread (a folder may lie on a slow disk).
    QThreadPool::globalInstance()->start([folders = PartialOutputs::folders(s)] {
        const int removed = PartialOutputs::removeLeftOvers(folders);
        if (removed > 0)
            qInfo("Removed %d partial outputs of runs that ended", removed);
    });
    // 13. connections (the plug-in messages kept so far are shown now)
    disconnect(m_plugins, &PluginsManager::Log, this, nullptr);
    connect(m_plugins, &PluginsManager::Log, m_mainWindow, &VistamerQT::OnMessageError);
    for (const QString &text : qAsConst(m_pendingPluginMessages))
        m_mainWindow->OnMessageError(text);
    m_pendingPluginMessages.clear();
    connect(m_update, &ZUpdateManager::NewVersionAvailable, this, &VistamerApp::OnNewVersionAvailable);
    connect(m_update, &ZUpdateManager::AlreadyLatestVersion, this, &VistamerApp::OnAlreadyLatestVersion);
    // 14. periodic update check
    m_update->checkIfDue(QStringLiteral("vmo"), versionText(), QString());
    // 15. splash
    m_splash = new VistamerSplash(ZuiLoadPixmap(QStringLiteral("UI:splash_oxel.png")), Qt::WindowStaysOnTopHint);
    m_splash->repaint();
    m_splash->show(m_splashMs);
    // 16. main window, two seconds later
    QTimer::singleShot(m_showDelayMs, this, &VistamerApp::ShowMainWindow);
    // 17. usage statistics
    initializeAnalytics();
}

void VistamerApp::createMainWindow()
{
    m_mainWindow = new VistamerQT();
    connect(m_mainWindow->m_actCheckUpdate, &QAction::triggered, this, &VistamerApp::CheckUpdate);
    connect(m_mainWindow->m_actThirdParty, &QAction::triggered, this, &VistamerApp::AboutThirdParty);
    connect(m_mainWindow->m_actAbout, &QAction::triggered, this, &VistamerApp::About);
}

void VistamerApp::ShowMainWindow()
{
    if (!m_mainWindow)
        return;
    m_mainWindow->show();
    KernelParameters kernel = KernelParametersSnapshot();
    if (kernel.gpuSupport) {
        QOpenGLContext *share = nullptr;
        if (!QCoreApplication::testAttribute(Qt::AA_ForceRasterWidgets)) {
            auto *probe = new QOpenGLWidget(m_mainWindow);
            probe->setFixedSize(1, 1);
            probe->show();
            probe->hide();
            share = probe->isValid() ? probe->context() : nullptr;
            if (!share)
                delete probe; // the window then keeps painting without OpenGL
        }
        QString why;
        m_gl = ZGL::Create(&why, share);
        if (!m_gl)
            qWarning("OpenGL is not usable: %s", qUtf8Printable(why));
        m_texMgr = new ZGLTexMgr(kernel.gpuUseCompression, kernel.gpuForceRGBA);
        m_mainWindow->connectTextureManager();
        TextureCompatibilityMode.store(kernel.gpuCompatibility);
    } else {
        kernel.gpuEnabled = 0;
    }
    if (kernel.gpuEnabled) {
        kernel.gpuEnabled = m_gl && m_gl->CheckCapabilities() ? 1 : 0;
        if (m_settings)
            m_settings->setValue(QStringLiteral("kernel/gpuEnabled"), kernel.gpuEnabled);
    }
    PublishKernelParameters(kernel);
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    m_mainWindow->openArguments(arguments, nullptr, VistamerQT::ArgumentOrigin::CommandLine);
    // Settings that could not be read, or were set aside as damaged or as
    // another user's, and scratch folders not the user's own, are
    // said once the window is up, each path of theirs kept whole in the box.
    for (const QString &text : {m_settings ? m_settings->refusal() : QString(),
                                m_settings ? m_settings->setAside() : QString(),
                                m_settings ? m_settings->refusedScratchFolders() : QString()})
        if (!text.isEmpty())
            QTimer::singleShot(0, m_mainWindow, [window = m_mainWindow, text] {
                window->OnMessageWarning(ZuiListMessage::unbrokenPaths(text));
            });
    // So are those of the stores beside the settings (the statistics', the
    // blend box's), whenever one is opened, from whichever thread.
    ZSettingsManager::setNoticeSink([window = QPointer<VistamerQT>(m_mainWindow)](const QString &text) {
        if (window)
            QMetaObject::invokeMethod(
                window, [window, text] { window->OnMessageWarning(ZuiListMessage::unbrokenPaths(text)); },
                Qt::QueuedConnection);
    });
}

void VistamerApp::About()
{
    if (!m_splash)
        return;
    m_splash->repaint();
    m_splash->show(0);
}

void VistamerApp::AboutThirdParty()
{
    ZuiDialogAboutThirdParty dialog;
    dialog.AddImageLibraries();
    dialog.AddAlgorithmLibraries(true);
    dialog.AddOpenGLLibraries();
    dialog.exec();
}

void VistamerApp::AboutPlugin()
{
    auto *dialog = new UISettings2(m_mainWindow, Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    dialog->AddPage(new UIAboutPlugin());
    dialog->SetStandardButtons(QDialogButtonBox::Close);
    dialog->exec();
    delete dialog; // the page and its plug-in instances go with it
}

void VistamerApp::MessageBox(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, windowTitle(true, true), message, QMessageBox::Ok);
    box.exec();
}

void VistamerApp::CheckUpdate()
{
    if (m_update)
        m_update->checkNow(true);
}

void VistamerApp::OnNewVersionAvailable()
{
    if (!m_update)
        return;
    auto *dialog = new ZuiDialogAppUpdate(m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetVersionInfo(m_update->latestVersion(), m_update->releaseDate(), m_update->changeLog(),
                           m_update->downloadUrl(), QString::fromLatin1(kWebsite), m_update->historyUrl());
    dialog->exec();
}

void VistamerApp::OnAlreadyLatestVersion()
{
    QMessageBox box(QMessageBox::Information, tr("Check for updates"),
                    tr("There is no update for this product.\nYou are already running the most up to date version."),
                    QMessageBox::Ok);
    box.exec();
}

void VistamerApp::initializeAnalytics()
{
    if (!m_analytics)
        m_analytics = std::make_unique<ZAnalyticsSession>();
    ZAnalyticsSessionSettings settings;
    settings.version = versionText();
    settings.applicationName = productFamily();
    if (m_settings) {
        settings.disabled = m_settings->disableUsageStatistics;
        settings.trackingId = m_settings->value(QStringLiteral("application/analytics_trackingId"), QString());
        settings.collectionAddress = m_settings->value(QStringLiteral("application/analytics_url"), QString());
    }
    m_analytics->start(settings);
    m_analyticsStopped = false;
}

void VistamerApp::desinitializeAnalytics()
{
    if (!m_analytics || m_analyticsStopped)
        return;
    m_analyticsStopped = true;
    ZAnalyticsSessionFacts facts;
    facts.advancedEditor = defaultPanoDatas && defaultPanoDatas->optim_advanced_editor;
    facts.detectionAtFactoryValues = !defaultGroupDatas || defaultGroupDatas->detectionAtFactoryValues();
    if (m_settings) {
        facts.userAddedControlPoints = m_settings->controlPointAdded;
        facts.disabled = m_settings->disableUsageStatistics;
    }
    m_analytics->stop(facts);
}
