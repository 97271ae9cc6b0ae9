#pragma once
// OpenGL drawing in the view tests: whether a context can be made (under
// xvfb-run with Mesa), and the kernel's GPU switches with a texture manager
// for the lifetime of a scope.
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <gtest/gtest.h>

namespace ViewsTest {

inline bool openGLAvailable(QString *why)
{
    QOpenGLContext probe;
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || !probe.create()) {
        *why = QStringLiteral("no OpenGL context");
        return false;
    }
    static QString reason;
    static ZGL *gl = ZGL::Create(&reason);
    *why = reason;
    return gl != nullptr;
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

#define VOX_REQUIRE_GL()                                                                                               \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!ViewsTest::openGLAvailable(&why_))                                                                        \
            GTEST_SKIP() << "OpenGL tests skipped: " << why_.toStdString()                                             \
                         << " (run under xvfb-run with Mesa for them)";                                                \
    } while (0)
