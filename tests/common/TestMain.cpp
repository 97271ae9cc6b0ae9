// Test entry point shared by every module's test program: one Qt application
// object for the whole run (widget tests use the offscreen platform unless a
// display is given), then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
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
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for while the GL driver and Qt's plugins are still
    // loaded, so every stack names its library (after unloading they cannot
    // be told apart, nor suppressed).
    __lsan_do_leak_check();
#endif
    return result;
}
