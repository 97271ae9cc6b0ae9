// Test entry point shared by every module's test program: one Qt application
// object for the whole run (widget tests use the offscreen platform unless a
// display is given), then GoogleTest.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#if !defined(__SANITIZE_THREAD__)
namespace {

// QCoreApplication::quit() or exit() called while no QApplication::exec()
// runs (a main window closed straight from a test) leaves the application
// quitting: every later event loop, each modal dialog and message box among
// them, returns at once without showing anything, and the tests that happen
// to run next fail. The test that did it fails here, and the quit is
// consumed so that the rest of the run starts clean.
bool applicationQuitting()
{
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
    return probe.exec() == -1; // refused: a quit is pending
}

class QuitLeftPending : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        if (!applicationQuitting())
            return;
        ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                      << " left the application quitting (quit() or exit() outside QApplication::exec()): "
                         "later dialogs would return at once. Quit inside QApplication::exec().";
        // exec() clears the pending quit as it starts and ends.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QApplication::exec();
    }
};

} // namespace
#endif

int main(int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Honour LC_ALL/LANG like the real program does, so the locale runs mean something.
    std::setlocale(LC_ALL, "");
    // As the program does: every OpenGL widget shares textures with the GPU service.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#if !defined(__SANITIZE_THREAD__)
    // Not under the race checker: the probe's event loop reads the X
    // connection, which Qt's own X event thread fills without locks the
    // checker can see. The plain and address-checked runs hold the guard.
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuitLeftPending);
#endif
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for while the GL driver and Qt's plugins are still
    // loaded, so every stack names its library (after unloading they cannot
    // be told apart, nor suppressed).
    __lsan_do_leak_check();
#endif
    return result;
}
