#pragma once
// OpenGL drawing in the view tests: whether a context can be made (under
// xvfb-run with Mesa), and the kernel's GPU switches with a texture manager
// for the lifetime of a scope.
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "common/ToolRun.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <gtest/gtest.h>

namespace ViewsTest {

// Whether OpenGL windows can be shown: a real window system (not the offscreen
// platform, whose windows have no OpenGL) that makes a context.
inline bool openGLWindowsAvailable(QString *why)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        *why = QStringLiteral("the offscreen platform has no OpenGL windows (run the test on xcb: name it in XCB_TESTS "
                              "of its folder's CMakeLists.txt)");
        return false;
    }
    QOpenGLContext probe;
    if (!probe.create()) {
        *why = QStringLiteral("the %1 platform makes no OpenGL context").arg(QGuiApplication::platformName());
        return false;
    }
    return true;
}

// OpenGL windows and the kernel's GPU service: the one that exists, else a
// new one (an application test in the same process destroys its own at its end).
inline bool openGLAvailable(QString *why)
{
    if (!openGLWindowsAvailable(why))
        return false;
    return ZGL::Create(why) != nullptr;
}

// GPU drawing on (fast or offscreen) and a fresh texture manager; restored after.
struct GpuScope
{
    explicit GpuScope(bool fast, bool enabled = true)
    {
        saved = kernelParameters;
        local.gpuEnabled = enabled ? 1 : 0;
        local.gpuFastRender = fast;
        kernelParameters = &local;
        ZGLTexMgr::SetInstance(new ZGLTexMgr(false, false));
    }
    ~GpuScope()
    {
        ZGLTexMgr::SetInstance(nullptr);
        kernelParameters = saved;
    }
    GpuScope(const GpuScope &) = delete;
    GpuScope &operator=(const GpuScope &) = delete;
    KernelParameters local;
    KernelParameters *saved = nullptr;
};

} // namespace ViewsTest

// Skips the test when OpenGL is missing, or fails it where tools are required.
#define VOX_REQUIRE_GL()                                                                                               \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!ViewsTest::openGLAvailable(&why_))                                                                        \
            VOX_MISSING_GL(why_.toStdString());                                                                        \
    } while (0)

// The same for a test that shows OpenGL windows without the GPU service.
#define VOX_REQUIRE_GL_WINDOWS()                                                                                       \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!ViewsTest::openGLWindowsAvailable(&why_))                                                                 \
            VOX_MISSING_GL(why_.toStdString());                                                                        \
    } while (0)
