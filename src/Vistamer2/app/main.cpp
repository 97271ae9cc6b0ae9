// The program's entry: what must be fixed before the Qt application exists,
// the settings object, the single running instance, the start and the stop
// of the modules in order, and the error text of anything that escapes.
#include "Vistamer2/app/AppEnvironment.h"
#include "Vistamer2/app/HandOver.h"
#include "Vistamer2/app/QuitOnSignals.h"
#include "Vistamer2/app/ShutdownDeadline.h"
#include "Vistamer2/app/VistamerApplication.h"
#include "Vistamer2/mainwindow/VistamerQT.h"
#include "Vistamer2/views/AppServices.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZCrashHandler/ZCrashHandler.h"
#include "ZSingleApp/ZSingleApp.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmpStartup.h"
#include "ZTools/ZTranslations.h"
#include "Zui/Zui.h"

#include <QDir>

#include <cstdio>
#include <exception>
#include <xmmintrin.h>

namespace {

// Flush-to-zero and denormals-are-zero for the SSE arithmetic of this thread.
void setDenormalsToZero() { _mm_setcsr(_mm_getcsr() | 0x8040); }

// The text the crash reporter shows for an exception that escaped; the
// rethrow then ends the process through the crash hook.
void reportEscaped(const QString &text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    setCrashErrorMessage(text);
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything else: the OpenMP run time must find its wait policy
    // in the environment it is loaded with.
    ZOmpStartup::restartWithPassiveWait(argv);
    setDenormalsToZero();
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");

    auto *settings = new SettingsManager(QSettings::UserScope, QStringLiteral("Orvek"), VistamerApp::productName());
    setAppSettings(settings);

    const bool gpuSupport = settings->value(QStringLiteral("kernel/gpuSupport"), true);
    if (gpuSupport && settings->value(QStringLiteral("kernel/gpuEnabled"), true)) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    } else {
        QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    }

    AppEnvironment::setQtLibraryPaths();
    auto *app = new VistamerApplication(VistamerApp::singleInstanceId(), argc, argv);
    AppEnvironment::setQtLibraryPaths();

    // The crash hook; dumps go to the user's private folder, never the shared temporary one.
    const QLocale reportLocale = localeFrom(settings->value(QStringLiteral("application/language"), 0),
                                            settings->value(QStringLiteral("application/country"), 0));
    installCrashHandler(crashDumpFolder(), VistamerApp::productFamily(), VistamerApp::versionText(),
                        reportLocale.name(), settings->value(QStringLiteral("application/user"), QString()),
                        settings->value(QStringLiteral("application/dump_type"), 0));

    int exitCode = 0;
    try {
        if (app->isRunning()) {
            QStringList arguments = QCoreApplication::arguments();
            arguments.removeFirst();
            exitCode = handOverArguments(*app->singleInstance(), arguments, QDir::currentPath(), 5000);
            delete app;
            app = nullptr;
        } else {
            // SIGTERM, SIGINT and SIGHUP end the loop as File > Exit does,
            // without its questions, from the start-up on; the render in
            // progress stops at once.
            QuitOnSignals quitOnSignals;
            QObject::connect(&quitOnSignals, &QuitOnSignals::quitting, [] {
                if (RendersManager *renders = AppServices::rendersManager())
                    renders->AbortQueue();
            });
            kernelInit(VistamerApp::productFamily() + QLatin1Char(' ') + AppEnvironment::versionDisplayText());
            ZuiInit();
            settings->Load();
            if (app->shell()->Initialize()) {
                QObject::connect(app->singleInstance(), &ZSingleApp::messageReceived, VistamerApp::mainWindow(),
                                 &VistamerQT::OnWakeUp);
                const QString alone = unreachableInstanceWarning(*app->singleInstance());
                if (!alone.isEmpty())
                    QMetaObject::invokeMethod(
                        VistamerApp::mainWindow(), [alone] { VistamerApp::mainWindow()->OnMessageWarning(alone); },
                        Qt::QueuedConnection);
                // A signal taken while the start-up still ran ends the program before its loop.
                if (!quitOnSignals.received())
                    exitCode = app->exec();
            } else {
                exitCode = 1;
            }
            quitOnSignals.stopListening();
            // A signal decides the exit code, also one that ended a question
            // whose answer then quit the loop.
            if (const int taken = quitOnSignals.received())
                exitCode = 128 + taken;
            settings->Save();
            const ShutdownDeadline deadline(ShutdownDeadline::kSeconds, exitCode);
            delete app;
            app = nullptr;
            ZuiExit();
            kernelExit();
            if (const int taken = quitOnSignals.received())
                exitCode = 128 + taken; // one that came while the end ran
        }
    } catch (...) {
        reportEscaped(userFailureText(QStringLiteral("Vistamer Oxel stopped"), std::current_exception()));
        throw;
    }

    setAppSettings(nullptr);
    delete settings;
    uninstallCrashHandler();
    return exitCode;
}
