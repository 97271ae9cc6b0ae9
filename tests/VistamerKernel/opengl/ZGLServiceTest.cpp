// The GL service object (information log, capability check, programs built
// per call, the Logged diagnostics), the program wrapper and its uniforms,
// textures (uploads read back pixel by pixel, compatibility mode, clamping,
// compression, drawing) and framebuffers, and the context lock. The GL parts
// need an OpenGL context (xvfb-run with Mesa) and skip with the reason when
// none can be made.
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLFramebuffer.h"
#include "VistamerKernel/opengl/ZGLProgram20.h"
#include "VistamerKernel/opengl/ZGLShader.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/bitmap/ZImage.h"

#include "common/ToolRun.h"
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// The reason and the service object are function-local statics, so ZGL::Create runs on the first
// call and later calls get the same result, a null one included. The tests of the fixture below
// thus share one service object, or are turned away with the same reason. why is written on each
// call and must not be null.
ZGL *serviceGL(QString *why)
{
    static QString reason;
    static ZGL *gl = ZGL::Create(&reason);
    *why = reason;
    return gl;
}

QString join(const QStringList &lines) { return lines.join(QString()); }

} // namespace

TEST(ZGLInfoLog, NineLinesWithTheExtensionsSortedOnePerLine)
{
    const int limits[4] = {16384, 8, 8, 16384};
    // Eight fixed lines; the extension line of each case makes the ninth. They carry their own
    // line ends, so join adds no separator. The limits above reappear in the four Max lines.
    const QStringList head = {
        QStringLiteral("OGL Version: 4.5 Mesa \r\n"),  QStringLiteral("Render: llvmpipe \r\n"),
        QStringLiteral("Vendor: Mesa \r\n"),           QStringLiteral("Shader Version: 4.50 \r\n"),
        QStringLiteral("MaxTextureSize: 16384 \r\n"),  QStringLiteral("MaxTextureUnits: 8 \r\n"),
        QStringLiteral("MaxColorAttachement: 8 \r\n"), QStringLiteral("MaxRenderBufferSize: 16384 \r\n")};
    struct Case
    {
        const char *extensions;
        const char *line;
    } cases[] = {
        // Sorted case-sensitively (capitals first), tab after each line end.
        {"GL_b GL_a GL_C", "Extentions: GL_C\r\n\tGL_a\r\n\tGL_b \r\n"},
        // A trailing space is an empty first entry: the list starts below.
        {"GL_b GL_a ", "Extentions: \r\n\tGL_a\r\n\tGL_b \r\n"},
        {"", "Extentions:  \r\n"},
    };
    for (const Case &c : cases) {
        const QString log =
            ZGL::InfoLogText(QStringLiteral("4.5 Mesa"), QStringLiteral("llvmpipe"), QStringLiteral("Mesa"),
                             QStringLiteral("4.50"), limits, QString::fromLatin1(c.extensions));
        // With no extensions two spaces remain, the one after the colon and the one before the
        // line end.
        EXPECT_EQ(log, join(head) + QString::fromLatin1(c.line)) << c.extensions;
    }
}

TEST(ZGLTextureFormats, BytesPerPixelClampingAndDefaultTarget)
{
    // Accounting figures rather than stored sizes: a compressed format counts like its plain
    // class, 4 for DXT3 as for RGBA and 3 for DXT1 as for RGB.
    struct Bytes
    {
        int internal, bytes;
    } bytes[] = {{0x8814 /* RGBA32F */, 16},  {0x8815 /* RGB32F */, 12},
                 {0x881A /* RGBA16F */, 8},   {0x805B /* RGBA16 */, 8},
                 {0x881B /* RGB16F */, 6},    {0x8054 /* RGB16 */, 6},
                 {0x1908 /* RGBA */, 4},      {0x8058 /* RGBA8 */, 4},
                 {0x83F2 /* DXT3 */, 4},      {0x84EE /* compressed RGBA */, 4},
                 {0x1907 /* RGB */, 3},       {0x8051 /* RGB8 */, 3},
                 {0x83F1 /* DXT1 RGBA */, 3}, {0x84ED /* compressed RGB */, 3},
                 {0x1906 /* ALPHA */, 1}};
    for (const Bytes &b : bytes)
        EXPECT_EQ(ZGLTexture::BytesPerPixel(b.internal), b.bytes) << std::hex << b.internal;

    // The longer side comes down to the limit and the other shrinks by the same factor: 5000 x
    // 2500 gives 2500 * 4096 / 5000 = 2048. A size already within the limit is kept. For 4097 x 3
    // the short side is 2.999, stored as 2.
    struct Size
    {
        int w, h, limit;
        QSize stored;
    } sizes[] = {{5000, 2500, 4096, QSize(4096, 2048)},
                 {2500, 5000, 4096, QSize(2048, 4096)},
                 {5000, 5000, 4096, QSize(4096, 4096)},
                 {4096, 100, 4096, QSize(4096, 100)},
                 {4097, 3, 4096, QSize(4096, 2)}}; // truncated toward zero
    for (const Size &s : sizes)
        EXPECT_EQ(ZGLTexture::ClampedSize(s.w, s.h, s.limit), s.stored) << s.w << "x" << s.h;

    // Target and upload mode are taken at construction.
    const unsigned target = DefaultTextureTarget.load();
    const bool mode = TextureCompatibilityMode.load();
    DefaultTextureTarget = 0x0DE1; // GL_TEXTURE_2D
    TextureCompatibilityMode = true;
    // A target of 0 stands for the default one, so this texture takes the value set just above. No
    // context is needed, since construction makes no GL object.
    ZGLTexture plain(0);
    DefaultTextureTarget = 0x84F5; // GL_TEXTURE_RECTANGLE
    TextureCompatibilityMode = false;
    ZGLTexture rectangle(0);
    // Both settings are process-wide, so they go back before the first check and later tests find
    // them unchanged. The checks then read what each texture kept from its construction, not the
    // present settings.
    DefaultTextureTarget = target;
    TextureCompatibilityMode = mode;
    EXPECT_EQ(plain.target(), 0x0DE1u);
    EXPECT_TRUE(plain.compatibilityMode());
    EXPECT_EQ(rectangle.target(), 0x84F5u);
    EXPECT_FALSE(rectangle.compatibilityMode());
    EXPECT_EQ(plain.id(), 0u); // no GL object before the first upload
}

// Gives each test its own context, sharing with the service's and held current on the test's
// thread by a locker. A test that needs the thread without a context, or another context current,
// resets the locker itself; TearDown allows for that, as resetting an empty pointer does nothing.
class ZGLService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        gl = serviceGL(&why);
        // SetUp must end here when there is no service object, because the next step calls through
        // gl.
        if (!gl)
            VOX_MISSING_GL(why.toStdString());
        context.reset(gl->CreateSharedContext());
        current.reset(new ZGLContextLocker(context.get()));
        ASSERT_TRUE(current->ok());
        // The function table belongs to the current context, so it can be fetched only once the
        // locker holds it.
        f = QOpenGLContext::currentContext()->functions();
    }
    void TearDown() override
    {
        // The locker works on the context, so it has to let go before the context is deleted. The
        // members are declared in the order that gives the same sequence should they be destroyed
        // without this.
        current.reset();
        context.reset();
    }
    // A w x h 8-bit bitmap of distinct pixels.
    static ZImage pattern(int w, int h, uint16_t type)
    {
        ZImage image(w, h, type, 8, false);
        // Values wrap at 256: component 3 of pixel (6, 4) is 120 + 78 + 116 + 1 = 315, stored as
        // 59. Components lie 40 apart, so swapped channels show, and alpha varies like the rest,
        // so a lost or forced alpha shows too.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < image.ComponentsPerPixel(); ++c)
                    image.PixelAddress(x, y)[c] = uint8_t(40 * c + 13 * x + 29 * y + 1);
        return image;
    }
    ZGL *gl = nullptr;
    std::unique_ptr<ZGLContext> context;
    std::unique_ptr<ZGLContextLocker> current;
    QOpenGLFunctions *f = nullptr;
};

TEST_F(ZGLService, InformationLogAndAPassingMachine)
{
    const QString log = gl->InfoLog();
    // Extensions are parted by a line end without a space before it, so the list stays in one
    // piece: nine lines and the empty rest after the last one make 10. A driver string that ends
    // in a space adds one more piece, hence "at least".
    const QStringList lines = log.split(QStringLiteral(" \r\n"));
    ASSERT_GE(lines.size(), 10);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("OGL Version: ")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("MaxTextureSize: %1").arg(gl->maxTextureSize())));
    // The tab before and the bare line end after match an entry inside the sorted list; the first
    // entry has no tab and the last has a space before its line end.
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n\tGL_ARB_texture_rectangle\r\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral(" \r\n")));
    EXPECT_EQ(ZGL::Instance(), gl);
    EXPECT_EQ(gl->defaultTextureTarget(), unsigned(GL_TEXTURE_RECTANGLE_ARB)); // Mesa offers rectangles

    current.reset(); // the check takes the service's own context
    // Preset so that the empty verdict below proves the check cleared the text, not merely left it
    // alone.
    QString verdict = QStringLiteral("stale");
    EXPECT_TRUE(gl->CheckCapabilities(&verdict));
    EXPECT_EQ(verdict, QString());
}

// Run only by FailingDriversGetTheirVerdict, in a child process under Mesa's
// version and extension overrides (hence disabled): prints the verdict.
TEST(ZGLVerdictChild, DISABLED_PrintVerdict)
{
    ZGL gl(nullptr);
    QString verdict;
    const bool ok = gl.CheckCapabilities(&verdict);
    // The marks let the parent process cut the verdict, which may span several lines, out of the
    // test runner's own output.
    std::printf("VERDICT[%d]<<%s>>\n", int(ok), verdict.toUtf8().constData());
}

TEST_F(ZGLService, FailingDriversGetTheirVerdict)
{
    struct Case
    {
        const char *version, *extensions;
        QString verdict;
    } cases[] = {
        // No OpenGL 2.0 and two extensions missing: the version line, the two
        // extension lines in the fixed order, no shader line.
        {"1.5", "-GL_ARB_vertex_shader -GL_ARB_texture_float",
         QStringLiteral("1.5") /* the version string starts so */},
        {"", "-GL_ARB_vertex_program", QStringLiteral("The GL_ARB_vertex_program OpenGL extension is not present.\n")},
    };
    for (const Case &c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty version leaves the driver's own in place, so the second case loses nothing but
        // its extension.
        if (*c.version)
            env.insert(QStringLiteral("MESA_GL_VERSION_OVERRIDE"), QString::fromLatin1(c.version));
        // A leading minus tells Mesa to hide that extension.
        env.insert(QStringLiteral("MESA_EXTENSION_OVERRIDE"), QString::fromLatin1(c.extensions));
        child.setProcessEnvironment(env);
        // The child is this same executable. The filter alone would not run a disabled test, so
        // the second argument is needed as well.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ZGLVerdictChild.DISABLED_PrintVerdict"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const int a = out.indexOf(QStringLiteral("VERDICT["));
        ASSERT_GE(a, 0) << out.toStdString();
        const int from = out.indexOf(QStringLiteral("<<"), a) + 2;
        const QString verdict = out.mid(from, out.indexOf(QStringLiteral(">>"), from) - from);
        // "VERDICT[" is 8 characters long, so this is the flag printed after it: 0 for a check
        // that failed.
        EXPECT_EQ(out.mid(a + 8, 1), QStringLiteral("0")) << c.extensions;
        if (*c.version) {
            const QStringList lines = verdict.split(QLatin1Char('\n'));
            // Three messages, each ended by a newline, split into four parts, the last one empty.
            // The texture_float line comes before the vertex_shader line although the override
            // names them the other way round.
            ASSERT_EQ(lines.size(), 4) << verdict.toStdString();
            EXPECT_TRUE(lines[0].startsWith(c.verdict)) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].endsWith(
                QStringLiteral(" is not supported. Update the graphics card driver may solve the problem.")));
            EXPECT_EQ(lines[1], QStringLiteral("The GL_ARB_texture_float OpenGL extension is not present."));
            EXPECT_EQ(lines[2], QStringLiteral("The GL_ARB_vertex_shader OpenGL extension is not present."));
            EXPECT_EQ(lines[3], QString());
        } else {
            EXPECT_EQ(verdict, c.verdict);
        }
    }
}

TEST_F(ZGLService, ProgramsAreBuiltPerCallAndBadOnesSayWhy)
{
    // The caller owns each program returned. Asking twice for one name gives two GL programs, so
    // deleting or setting uniforms on one does not touch the other.
    std::unique_ptr<ZGLProgram20> a(ZGL::GetProgram(QStringLiteral("Normalize")));
    std::unique_ptr<ZGLProgram20> b(ZGL::GetProgram(QStringLiteral("Normalize")));
    ASSERT_TRUE(a->isValid());
    ASSERT_TRUE(b->isValid());
    EXPECT_NE(a->ProgramId(), b->ProgramId());
    EXPECT_EQ(a->Handle(), a->ProgramId());
    EXPECT_EQ(a->name(), QStringLiteral("Normalize"));
    ASSERT_TRUE(a->shader());
    // A bare name is expanded to a resource path with an extension, while a name with a folder,
    // such as Shaders/warp below, is reported as it was given.
    EXPECT_EQ(a->shader()->Name(), QStringLiteral(":/Shader/Normalize.fsh"));

    // A nested include (warp includes the projection, which includes the
    // maths) compiles from the expanded text.
    std::unique_ptr<ZGLShader> warp(ZGL::CreateFragmentShader(QStringLiteral("Shaders/warp")));
    EXPECT_TRUE(warp->IsCompiled()) << warp->Log().toStdString();
    EXPECT_EQ(warp->Name(), QStringLiteral("Shaders/warp"));

    QSignalSpy logged(gl, &ZGL::Logged);
    struct Case
    {
        const char *name, *log;
    } cases[] = {{"Tests/broken", "does not compile"}, {"Tests/none", "has no source"}};
    for (const Case &c : cases) {
        logged.clear();
        std::unique_ptr<ZGLProgram20> bad(ZGL::GetProgram(QString::fromLatin1(c.name)));
        ASSERT_TRUE(bad);
        // A failed build still returns an object with a nonzero GL name, so neither the pointer
        // nor the id tells success from failure; callers have to ask isValid. The first message
        // logged is the one that must state the cause.
        EXPECT_FALSE(bad->isValid()) << c.name;
        EXPECT_NE(bad->ProgramId(), 0u);
        ASSERT_GE(logged.count(), 1) << c.name;
        EXPECT_TRUE(logged.first().at(0).toString().contains(QLatin1String(c.log)))
            << logged.first().at(0).toString().toStdString();
        std::unique_ptr<ZGLShader> shader(ZGL::CreateFragmentShader(QString::fromLatin1(c.name)));
        EXPECT_FALSE(shader->IsCompiled());
    }
}

// Defines go after the #version line (before it the shader would not
// compile) and fix what they name: the variant with the lens model fixed
// has no lens uniform, the general program has one.
TEST_F(ZGLService, ProgramVariantsTakeTheirDefinesAfterTheVersionLine)
{
    std::unique_ptr<ZGLProgram20> general(ZGL::GetProgram(QStringLiteral("LayerBlend")));
    ASSERT_TRUE(general->isValid()) << general->Log().toStdString();
    // GL gives a location only to uniforms that the linked program really uses and -1 to others,
    // so the location shows whether the lens code was compiled in.
    EXPECT_GE(f->glGetUniformLocation(general->ProgramId(), "lens"), 0);
    // One text ends without a newline and the other with one; both must leave the shader's next
    // line intact. That cP is still found shows the variant kept the rest of the program's inputs.
    for (const char *defines : {"#define LAYER_LENS 1", "#define LAYER_LENS 0\n#define LAYER_PROJECTION 2\n"}) {
        std::unique_ptr<ZGLProgram20> variant(ZGL::GetProgram(QStringLiteral("LayerBlend"), QString::fromLatin1(defines)));
        ASSERT_TRUE(variant->isValid()) << defines << variant->Log().toStdString();
        EXPECT_EQ(f->glGetUniformLocation(variant->ProgramId(), "lens"), -1) << defines;
        EXPECT_GE(f->glGetUniformLocation(variant->ProgramId(), "cP"), 0) << defines;
    }
}

TEST_F(ZGLService, BindReleaseAndEveryUniform)
{
    std::unique_ptr<ZGLProgram20> p(ZGL::GetProgram(QStringLiteral("Tests/uniforms")));
    std::unique_ptr<ZGLProgram20> other(ZGL::GetProgram(QStringLiteral("Tests/uniforms")));
    ASSERT_TRUE(p->isValid()) << p->Log().toStdString();
    // Asks GL itself, so the checks do not rest on what the wrapper believes is bound.
    auto inUse = [this] {
        GLint id = 0;
        f->glGetIntegerv(GL_CURRENT_PROGRAM, &id);
        return unsigned(id);
    };
    // Release without Bind leaves another program in use.
    other->Bind();
    // p was never bound, so this must not reset the program in use; otherwise cleaning up one
    // program would break drawing with another.
    p->Release();
    EXPECT_EQ(inUse(), other->ProgramId());
    other->Release();
    EXPECT_EQ(inUse(), 0u);
    // Bind twice, release once: none in use.
    p->Bind();
    // Binds are not counted: the single Release below undoes both, so nested users of one program
    // cannot rely on matching pairs.
    p->Bind();
    EXPECT_TRUE(p->isBound());
    p->Release();
    EXPECT_FALSE(p->isBound());
    EXPECT_EQ(inUse(), 0u);

    // p stays bound for all the uniform calls below and is released at the very end. Reading back
    // goes by program id instead.
    p->Bind();
    const GLuint id = p->ProgramId();
    // GL writes as many values as the uniform holds, whatever n says, so the buffer has room for a
    // 4 x 4 matrix and n only cuts the copy. A name without a location would leave the zeros,
    // which match none of the lists expected.
    auto floats = [&](const char *name, int n) {
        float v[16] = {};
        f->glGetUniformfv(id, f->glGetUniformLocation(id, name), v);
        return std::vector<float>(v, v + n);
    };
    auto ints = [&](const char *name, int n) {
        int v[4] = {};
        f->glGetUniformiv(id, f->glGetUniformLocation(id, name), v);
        return std::vector<int>(v, v + n);
    };
    p->SetUniformColor("colour", QColor(Qt::red));
    EXPECT_EQ(floats("colour", 4), (std::vector<float>{1, 0, 0, 1}));
    p->SetUniform1f("f1", 0.5f);
    p->SetUniform2f("f2", 1, 2);
    p->SetUniform3f("f3", 1, 2, 3);
    p->SetUniform4f("f4", 1, 2, 3, 4);
    EXPECT_EQ(floats("f1", 1), (std::vector<float>{0.5f}));
    EXPECT_EQ(floats("f2", 2), (std::vector<float>{1, 2}));
    EXPECT_EQ(floats("f3", 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(floats("f4", 4), (std::vector<float>{1, 2, 3, 4}));
    p->SetUniform1i("i1", 7);
    p->SetUniform2i("i2", 7, 8);
    p->SetUniform3i("i3", 7, 8, 9);
    p->SetUniform4i("i4", 7, 8, 9, 10);
    EXPECT_EQ(ints("i1", 1), (std::vector<int>{7}));
    EXPECT_EQ(ints("i2", 2), (std::vector<int>{7, 8}));
    EXPECT_EQ(ints("i3", 3), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(ints("i4", 4), (std::vector<int>{7, 8, 9, 10}));
    // Doubles in their storage order; transposition as asked.
    const double m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    p->SetUniformMatrix3("m3", m3, false);
    EXPECT_EQ(floats("m3", 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // GL reads matrices back column by column. Untransposed, the array returns as it was passed;
    // transposed, its rows become columns, so 1, 4, 7 come first.
    p->SetUniformMatrix3("m3", m3, true);
    EXPECT_EQ(floats("m3", 9), (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    // Halves are exact in both double and float, so the comparison can be exact, and a conversion
    // through integers would show.
    double m4[16];
    for (int i = 0; i < 16; ++i)
        m4[i] = i + 0.5;
    p->SetUniformMatrix4("m4", m4, false);
    const std::vector<float> back = floats("m4", 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[size_t(i)], float(i + 0.5));
    // An unknown name is ignored without a GL error.
    QSignalSpy logged(gl, &ZGL::Logged);
    p->SetUniform1f("nothing", 1.0f);
    EXPECT_EQ(logged.count(), 0);
    p->Release();
}

TEST_F(ZGLService, UploadsReadBackPixelByPixel)
{
    for (const bool compatibility : {false, true}) {
        // The texture takes the mode when it is made, so the setting is switched just around that
        // and restored before the first assertion, which could otherwise leave the test with the
        // mode changed.
        const bool mode = TextureCompatibilityMode.exchange(compatibility);
        const ZImage rgba = pattern(7, 5, ZImage::RGBA);
        ZGLTexture t(GL_TEXTURE_2D);
        TextureCompatibilityMode = mode;
        ASSERT_TRUE(t.UploadBitmap(rgba, false));
        const unsigned name = t.id();
        QImage back;
        ASSERT_TRUE(t.ReadImage(back));
        ASSERT_EQ(back.format(), QImage::Format_ARGB32);
        ASSERT_EQ(back.size(), QSize(7, 5));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const uint8_t *p = rgba.PixelAddress(x, y);
                // ARGB32 is not premultiplied, so the colours of pixels with low alpha come back
                // unchanged and can be compared exactly.
                ASSERT_EQ(back.pixel(x, y), qRgba(p[0], p[1], p[2], p[3])) << x << "," << y << " " << compatibility;
            }
        // A second upload (RGB, another size) keeps the GL name.
        const ZImage rgb = pattern(3, 2, ZImage::RGB);
        ASSERT_TRUE(t.UploadBitmap(rgb, false));
        EXPECT_EQ(t.id(), name);
        ASSERT_TRUE(t.ReadImage(back));
        ASSERT_EQ(back.format(), QImage::Format_RGB32);
        // The last pixel of the second row: three RGB pixels take 9 bytes, not a multiple of 4, so
        // a wrong row length would show here. Its bytes are 56, 96 and 136, and the missing alpha
        // reads as 255.
        const uint8_t *p = rgb.PixelAddress(2, 1);
        EXPECT_EQ(back.pixel(2, 1), qRgba(p[0], p[1], p[2], 255));
        // Storage without data in compatibility mode: nothing sent.
        EXPECT_TRUE(t.Upload(16, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 4));
        EXPECT_EQ(t.width(), 16);
        EXPECT_EQ(t.id(), name);
    }
    // QImage pictures: four bytes per pixel both ways, alpha 255 for RGB.
    QImage argb(5, 3, QImage::Format_ARGB32);
    QImage rgb32(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Alpha runs from 60 to 220, so it can never be mistaken for the 255 that the RGB
            // picture has to return.
            argb.setPixel(x, y, qRgba(50 * x, 80 * y, 7 * x + y, 60 + 40 * x));
            rgb32.setPixel(x, y, qRgb(50 * x, 80 * y, 7 * x + y));
        }
    for (const QImage *image : {&argb, &rgb32}) {
        ZGLTexture t(GL_TEXTURE_2D);
        ASSERT_TRUE(t.UploadImage(*image));
        QImage back;
        ASSERT_TRUE(t.ReadImage(back));
        ASSERT_EQ(back.format(), image->format());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(back.pixel(x, y), image->pixel(x, y)) << x << "," << y;
    }
    ZGLTexture none(GL_TEXTURE_2D);
    EXPECT_FALSE(none.UploadImage(QImage(2, 2, QImage::Format_Indexed8)));
    // Starts as a real picture, so the null result below shows that a failed read clears its
    // output. The refused indexed picture before it left no GL texture to read.
    QImage back(1, 1, QImage::Format_ARGB32);
    EXPECT_FALSE(none.ReadImage(back)); // no texture yet
    EXPECT_TRUE(back.isNull());

    // Float planes and a one-dimensional table.
    const float r[2] = {0.2f, 1.0f}, g[2] = {0.4f, 0.0f}, b[2] = {0.6f, 0.2f}, a[2] = {1.0f, 0.0f};
    ZGLTexture planes(GL_TEXTURE_2D);
    ASSERT_TRUE(planes.UploadRGBAFloat(2, 1, r, g, b, a, GL_RGBA32F_ARB, 1));
    EXPECT_EQ(planes.BytesPerPixel(), 16);
    ASSERT_TRUE(planes.ReadImage(back));
    // Each texel gathers one value from each plane, and the read scales it to 8 bits: 0.2, 0.4 and
    // 0.6 times 255 give 51, 102 and 153.
    EXPECT_EQ(back.pixel(0, 0), qRgba(51, 102, 153, 255));
    EXPECT_EQ(back.pixel(1, 0), qRgba(255, 0, 51, 0));
    ZGLTexture1D table;
    ASSERT_TRUE(table.Upload(2, r, g, b, GL_RGB32F_ARB));
    EXPECT_EQ(table.width(), 2);
    table.Bind(0);
    float texels[6] = {};
    // Reads whatever is bound to the one-dimensional target, so the table must be bound first. The
    // 32-bit float format keeps the values as they were, which allows the exact comparison below.
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGB, GL_FLOAT, texels);
    glBindTexture(GL_TEXTURE_1D, 0);
    EXPECT_EQ(std::vector<float>(texels, texels + 6), (std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f, 0.0f, 0.2f}));
}

TEST_F(ZGLService, CompressedBitmapsAndTheTextureLimit)
{
    // 8-bit RGBA with compression: the driver's compressed form, 4 bytes per
    // texel in the accounting, full size; one component stays plain alpha.
    const ZImage rgba = pattern(64, 32, ZImage::RGBA);
    ZGLTexture packed(GL_TEXTURE_2D);
    ASSERT_TRUE(packed.UploadBitmap(rgba, true));
    // This is the generic format asked for, not the specific one the driver chose. Only the size
    // of the picture read back is checked, since compression may alter the pixels.
    EXPECT_EQ(packed.internalFormat(), GL_COMPRESSED_RGBA_ARB);
    EXPECT_EQ(packed.BytesPerPixel(), 4);
    EXPECT_EQ(QSize(packed.width(), packed.height()), QSize(64, 32));
    QImage back;
    ASSERT_TRUE(packed.ReadImage(back));
    EXPECT_EQ(back.size(), QSize(64, 32));
    const ZImage grey = pattern(4, 2, ZImage::Grey);
    ZGLTexture alpha(GL_TEXTURE_2D);
    ASSERT_TRUE(alpha.UploadBitmap(grey, true));
    EXPECT_EQ(alpha.internalFormat(), GL_ALPHA);
    ASSERT_TRUE(alpha.ReadImage(back));
    EXPECT_EQ(back.format(), QImage::Format_Alpha8);
    // The grey value returns in the alpha channel: 39 + 29 + 1 = 69 for this pixel.
    EXPECT_EQ(qAlpha(back.pixel(3, 1)), grey.PixelAddress(3, 1)[0]);

    // Beyond the limit: data are refused on both paths (their rows would be
    // read cut and sheared); storage alone is scaled down to fit.
    const int limit = gl->maxTextureSize();
    // One texel over the limit is enough for the refusal.
    const ZImage wide = pattern(limit + 1, 1, ZImage::RGBA);
    for (const bool compress : {false, true}) {
        ZGLTexture t(GL_TEXTURE_2D);
        QSignalSpy logged(gl, &ZGL::Logged);
        EXPECT_FALSE(t.UploadBitmap(wide, compress)) << compress;
        // The refusal leaves no GL name behind, and it is logged once, not once per step.
        EXPECT_EQ(t.id(), 0u);
        EXPECT_EQ(logged.count(), 1);
    }
    ZGLTexture target(GL_TEXTURE_2D);
    ASSERT_TRUE(target.Upload(2 * limit, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 4));
    // Both sides are halved here: with a limit of 16384, 32768 x 4 becomes 16384 x 2. Users of
    // such a target must take its size from the texture, not from their request.
    EXPECT_EQ(QSize(target.width(), target.height()), ZGLTexture::ClampedSize(2 * limit, 4, limit));
}

TEST_F(ZGLService, FramebufferRenderDrawAndDrawFlipped)
{
    const ZImage picture = pattern(4, 3, ZImage::RGBA);
    // The two kinds address texels differently, a plain texture from 0 to 1 and a rectangle in
    // whole texels, yet both must draw the same picture.
    for (const unsigned kind : {unsigned(GL_TEXTURE_2D), unsigned(GL_TEXTURE_RECTANGLE_ARB)}) {
        ZGLTexture source(kind);
        ASSERT_TRUE(source.UploadBitmap(picture, false));
        QImage expected;
        // The expected picture comes through the same read path as the drawn ones, so a difference
        // can come only from the drawing.
        ASSERT_TRUE(source.ReadImage(expected));
        QImage drawn[2];
        for (int flipped = 0; flipped < 2; ++flipped) {
            ZGLTexture result(GL_TEXTURE_2D);
            ASSERT_TRUE(result.Upload(4, 3, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 4));
            ZGLFramebuffer fbo;
            ASSERT_NE(fbo.id(), 0u);
            fbo.Bind();
            fbo.Attach(&result, GL_COLOR_ATTACHMENT0_EXT);
            ASSERT_TRUE(fbo.CheckStatus());
            // The view has the size of the attached texture, so a picture drawn at 0, 0 covers it
            // texel for texel without filtering between neighbours.
            ZGLSetPixelView(context->functions(), 4, 3);
            glEnable(kind);
            // The texture replaces the current colour instead of being multiplied by it, so colour
            // and alpha reach the target unchanged.
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            if (flipped)
                source.DrawFlipped(0, 0, GL_TEXTURE0);
            else
                source.Draw(0, 0, GL_TEXTURE0);
            glDisable(kind);
            // The result is detached and the framebuffer released before the texture is read, so
            // it is no longer a drawing target by then.
            fbo.Detach(&result, GL_COLOR_ATTACHMENT0_EXT);
            fbo.Release();
            ASSERT_TRUE(result.ReadImage(drawn[flipped]));
        }
        EXPECT_EQ(drawn[0], expected) << kind;
        // Mirrored top to bottom only. All pixels differ, so a left-right flip or a half turn
        // would fail.
        EXPECT_EQ(drawn[1], expected.mirrored(false, true)) << kind;
    }
    // A framebuffer without attachments says why it is not complete.
    ZGLFramebuffer empty;
    empty.Bind();
    QSignalSpy logged(gl, &ZGL::Logged);
    EXPECT_FALSE(empty.CheckStatus());
    ASSERT_EQ(logged.count(), 1);
    EXPECT_EQ(logged.first().at(0).toString(), QStringLiteral("Framebuffer incomplete,missing attachment\r\n"));
    empty.Release();
    EXPECT_STREQ(ZGLFramebuffer::StatusText(GL_FRAMEBUFFER_UNSUPPORTED_EXT), "Unsupported framebuffer format\r\n");
}

TEST_F(ZGLService, CheckErrorGoesToTheLoggedSignal)
{
    QSignalSpy logged(gl, &ZGL::Logged);
    // GL merely records the error here. Nothing is logged until a check reads it, so the message
    // names the place and number of the check, not of the faulty call.
    glEnable(0x7FFF); // not a capability
    ZGL::CheckError("There", 7, QStringLiteral("extra"));
    ZGL::CheckError("There", 8, QString()); // read and cleared
    ASSERT_EQ(logged.count(), 1);
    EXPECT_EQ(logged.first().at(0).toString(), QStringLiteral("ERROR -- ZGL There(7) INVALID ENUM -- extra"));
    EXPECT_EQ(ZGL::ErrorName(0x0506), QStringLiteral("INVALID FRAMEBUFFER OPERATION"));
    // A code without a name of its own gets this fallback, compared with the exact spelling the
    // service uses.
    EXPECT_EQ(ZGL::ErrorName(0x1234), QStringLiteral("GL ERROR UNDIFINED"));
}

TEST_F(ZGLService, TwoThreadsGuardingOneContextNeverInterleave)
{
    // A current context belongs to a thread. This one gives up its own so that the checks for no
    // current context further down can hold.
    current.reset();
    std::unique_ptr<ZGLContext> shared(gl->CreateSharedContext());
    std::atomic<int> inside{0}, overlaps{0}, failures{0};
    auto work = [&] {
        for (int i = 0; i < 20; ++i) {
            ZGLContextLocker guard(shared.get());
            // The old value is nonzero only if the other thread is between its own lock and
            // unlock, which the guard must rule out.
            if (inside.fetch_add(1) != 0)
                ++overlaps;
            if (!guard.ok() || QOpenGLContext::currentContext() != shared->context())
                ++failures;
            glClear(GL_COLOR_BUFFER_BIT);
            // Waits until GL has done the work, so the guarded part holds real use of the context
            // and lasts long enough for the other thread to run into the lock.
            glFinish();
            // Has to come while the guard is still held, at the end of the loop body. After the
            // unlock, the other thread could enter before the count dropped and be reported as an
            // overlap.
            inside.fetch_sub(1);
        }
    };
    // Each thread gets a copy of the lambda, but its captures are references, so both count in the
    // same atomics; these and the context must outlive the joins.
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    // The locker over the service object itself.
    {
        ZGLContextLocker own(gl);
        EXPECT_TRUE(own.ok());
        EXPECT_EQ(QOpenGLContext::currentContext(), gl->context());
    }
    // The locker took the service's context with nothing current before it, and must leave the
    // thread that way again.
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}
