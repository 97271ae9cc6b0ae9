// Texture uploads in one run: a 4096 x 4096 8-bit RGBA picture through
// ZGLTexture::UploadBitmap beside QOpenGLTexture::setData of the same
// picture into the same kind of texture (2-D, RGBA8, nearest filters).
// Megabytes per second, each upload finished (glFinish) before the clock
// stops. Under a software renderer (Mesa llvmpipe) the figures compare the
// two paths only.
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/bitmap/ZImage.h"
#include "common/BenchSupport.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLTexture>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Side = 4096;

const ZImage &picture()
{
    static ZImage image = [] {
        ZImage p(Side, Side, ZImage::RGBA, 8, false);
        for (int y = 0; y < Side; ++y) {
            uint8_t *row = p.PixelAddress(0, y);
            for (int x = 0; x < 4 * Side; ++x)
                row[x] = uint8_t(x * 7 + y * 13);
        }
        return p;
    }();
    return image;
}

std::unique_ptr<ZGLContext> made;
std::unique_ptr<ZGLContextLocker> current;

// The benchmark's context, current for the whole run; null (and skipped)
// without OpenGL.
ZGLContext *context(benchmark::State &state)
{
    QString why;
    if (!made) {
        if (!ZGL::Create(&why)) {
            state.SkipWithError(qPrintable(QStringLiteral("no OpenGL: ") + why));
            return nullptr;
        }
        made.reset(ZGL::instance()->CreateSharedContext());
        current.reset(new ZGLContextLocker(made.get()));
    }
    return made.get();
}

void BM_UploadBitmap(benchmark::State &state)
{
    if (!context(state))
        return;
    const ZImage &p = picture();
    ZGLTexture texture(GL_TEXTURE_2D);
    for (auto _ : state)
        benchmark::DoNotOptimize(texture.UploadBitmap(p, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Side) * Side * 4);
}

void BM_QOpenGLTextureSetData(benchmark::State &state)
{
    if (!context(state))
        return;
    const ZImage &p = picture();
    QOpenGLTexture texture(QOpenGLTexture::Target2D);
    texture.setFormat(QOpenGLTexture::RGBA8_UNorm);
    texture.setSize(Side, Side);
    texture.setMinMagFilters(QOpenGLTexture::Nearest, QOpenGLTexture::Nearest);
    texture.allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    QOpenGLPixelTransferOptions options;
    options.setAlignment(1);
    for (auto _ : state) {
        texture.setData(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, static_cast<const void *>(p.Data()), &options);
        QOpenGLContext::currentContext()->functions()->glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Side) * Side * 4);
}

} // namespace

BENCHMARK(BM_UploadBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QOpenGLTextureSetData)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    VoxBench::start(argv);
    QGuiApplication app(argc, argv);
    const int result = VoxBench::run(argc, argv);
    current.reset();
    made.reset();
    ZGL::Destroy();
    return result;
}
