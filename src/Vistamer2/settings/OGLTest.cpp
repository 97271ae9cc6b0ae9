/*
 * Renders a test picture on a worker thread and keeps it for the thread that asked. The
 * constructor prepares a shared context and moves it to this thread, StartTest stores the mode and
 * starts run, and Result hands out the picture. m_lock guards the two values that cross threads,
 * m_compatibility and m_result; the context is used by run alone until the destructor deletes it.
 */
#include "Vistamer2/settings/OGLTest.h"

#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLFramebuffer.h"
#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/opengl/ZGLTexture.h"

#include <QPainter>

#include <GL/glext.h>

#include <memory>
#include <vector>

OGLTest::OGLTest(QObject *parent) : QThread(parent)
{
    // Without a ZGL object m_context stays null, and run then returns without touching the result.
    if (ZGL *gl = ZGL::instance()) {
        m_context = gl->CreateSharedContext();
        m_context->MoveToThread(this);
    }
}

OGLTest::~OGLTest()
{
    // run uses m_context up to its last lines, so the context may be deleted only once the thread
    // has ended.
    while (isRunning())
        wait(100);
    delete m_context;
}

void OGLTest::StartTest(int compatibility)
{
    {
        QMutexLocker locker(&m_lock);
        m_compatibility = compatibility;
    }
    // QThread::start does nothing while the thread is running.
    start(QThread::InheritPriority);
}

QImage OGLTest::Result()
{
    QMutexLocker locker(&m_lock);
    return m_result;
}

QImage OGLTest::Logo()
{
    return QImage(QStringLiteral(":/Logo/VistamerOxel.png")).convertToFormat(QImage::Format_ARGB32);
}

// Rounds up, so 101 gives 51, 100 gives 50 and 1 stays 1 instead of vanishing.
QSize OGLTest::HalfSize(const QSize &size)
{
    return QSize((size.width() + 1) / 2, (size.height() + 1) / 2);
}

QImage OGLTest::ReferencePicture()
{
    const QImage logo = Logo();
    QImage picture(logo.size(), QImage::Format_ARGB32);
    picture.fill(QColor(128, 128, 128, 255));
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, logo);
    }
    // Uses the same scaling as run, so that scaling adds no difference between the two pictures.
    return picture.scaled(HalfSize(logo.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void OGLTest::run()
{
    ZGL *gl = ZGL::instance();
    if (!gl || !m_context)
        return;
    int compatibility;
    {
        QMutexLocker locker(&m_lock);
        compatibility = m_compatibility;
    }
    ZGLContextLocker current(m_context);
    const ZGLFunctions *f = m_context->functions();
    if (!current.ok() || !f)
        return; // no OpenGL 2 entry points: the result stays as it was

    std::unique_ptr<ZGLProgram20> lutBlend(ZGL::GetProgram(QStringLiteral("LutBlend")));
    std::unique_ptr<ZGLProgram20> normalize(ZGL::GetProgram(QStringLiteral("Normalize")));
    std::unique_ptr<ZGLProgram20> layerBlend(ZGL::GetProgram(QStringLiteral("LayerBlend")));
    {
        ZGLFramebuffer framebuffer;
        ZGL::CheckError(__FILE__, __LINE__, QStringLiteral("OGLTest framebuffer"));
        ZGLTexture source, accumulation, lut;
        // Set before the first upload, since the mode governs uploads.
        for (ZGLTexture *t : {&source, &accumulation, &lut})
            t->SetCompatibilityMode(compatibility != 0);
        source.UploadImage(Logo());
        const int w = source.width(), h = source.height();

        std::vector<float> ramp(256), alpha(256, 2.0f);
        // A linear ramp shared by red, green and blue: entry 0 is 0, entry 128 about 0.502, entry
        // 255 is 1.
        for (int i = 0; i < 256; ++i)
            ramp[size_t(i)] = float(i) / 255.0f;
        lut.UploadRGBAFloat(256, 1, ramp.data(), ramp.data(), ramp.data(), alpha.data(), GL_RGBA32F_ARB, 1);

        // The context keeps its matrices between runs and glOrtho multiplies onto the current one,
        // so a second run needs this reset. The projection maps one unit to one pixel with y
        // running down.
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
        glViewport(0, 0, w, h);
        f->glMatrixMode(GL_PROJECTION);
        f->glOrtho(0, w, h, 0, -10, 10);
        f->glMatrixMode(GL_MODELVIEW);
        ZGL::CheckError(__FILE__, __LINE__, QStringLiteral("OGLTest projection"));

        framebuffer.Bind();
        accumulation.Upload(w, h, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, nullptr, 1);
        framebuffer.Attach(&accumulation, GL_COLOR_ATTACHMENT0_EXT);
        framebuffer.CheckStatus();
        // Colour is half of alpha, 0.0005 / 0.001 = 0.5, close to the reference's 128 / 255.
        // Values this small need the float texture: in 8 bits 0.0005 would round to 0.
        glClearColor(0.0005f, 0.0005f, 0.0005f, 0.001f);
        glClear(GL_COLOR_BUFFER_BIT);

        lutBlend->Bind();
        lutBlend->SetUniform1i("texSrc", 0);
        lutBlend->SetUniform1i("texLut", 1);
        lutBlend->SetUniform1i("texDst", 2);
        // The units bound here must match the numbers given to texLut and texDst above.
        lut.Bind(1);
        accumulation.Bind(2);
        source.DrawFlipped(0, 0, 0);
        accumulation.Release(2);
        lut.Release(1);
        lutBlend->Release();

        normalize->Bind();
        normalize->SetUniform1i("texSrc", 0);
        accumulation.DrawFlipped(0, 0, 0);
        normalize->Release();

        framebuffer.Detach(&accumulation, GL_COLOR_ATTACHMENT0_EXT);
        framebuffer.Release();
        glFlush();

        // Covers both the read-back and the scaling, so Result never sees the full-size picture,
        // while the drawing above runs unlocked.
        QMutexLocker locker(&m_lock);
        accumulation.ReadImage(m_result);
        m_result = m_result.scaled(HalfSize(m_result.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Frees the programs while the context is still current and before the final glFinish.
    lutBlend.reset();
    normalize.reset();
    layerBlend.reset();
    glFinish();
}
