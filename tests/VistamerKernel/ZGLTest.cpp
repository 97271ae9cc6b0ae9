#include "VistamerKernel/opengl/ZGL.h"

#include "ZMath/DenseMatrix.h"
#include "ZMath/Quaternion.h"
#include "ZMath/Rotation.h"
#include "ZMath/projections/ZProjection.h"
#include "common/ToolRun.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QSurfaceFormat>
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cmath>
#include <memory>
#include <vector>

#ifndef GL_RGBA32F
#define GL_RGBA32F 0x8814
#endif

TEST(ZGLIncludes, ExpansionStaysInsideTheShaderResources)
{
    const QString expanded = ZGL::ExpandShaderSource(QStringLiteral(":/Shader/Tests/include_main.fsh"));
    // Relative, missing, outside, dot-dot and recursive includes expand to
    // nothing; an include line becomes the included text whatever stands
    // before "#include" (the commented one too); an included file without a
    // final line end still ends its line.
    EXPECT_EQ(expanded.toStdString(), std::string("first line\n"
                                                  "leaf text\n"
                                                  "loop start\n"
                                                  "loop end\n"
                                                  "leaf text\n"
                                                  "last line"));
    EXPECT_TRUE(ZGL::ExpandShaderSource(QStringLiteral("/etc/hostname")).isEmpty());
    EXPECT_TRUE(ZGL::ExpandShaderSource(QStringLiteral(":/Shader/Tests/none.fsh")).isEmpty());
}

TEST(ZGLIncludes, ProjectionShaderIncludesItsMaths)
{
    const QString projection = ZGL::ExpandShaderSource(QStringLiteral(":/Shader/Shaders/warp_projection.fsh"));
    ASSERT_FALSE(projection.isEmpty());
    EXPECT_FALSE(projection.contains(QStringLiteral("#include")));
    const QString math = ZGL::ExpandShaderSource(QStringLiteral(":/Shader/Shaders/warp_math.fsh"));
    ASSERT_FALSE(math.isEmpty());
    EXPECT_TRUE(projection.contains(math));
    // The type ids come first, then the five globals, then the maths.
    const int ids = projection.indexOf(QStringLiteral("#define PROJECTION_SPHERICAL 0"));
    const int globals = projection.indexOf(QStringLiteral("int _projection;"));
    EXPECT_GE(ids, 0);
    EXPECT_LT(ids, globals);
    EXPECT_LT(globals, projection.indexOf(math));
    EXPECT_TRUE(projection.contains(QStringLiteral("#define PROJECTION_AZIMUTAL 10")));
}

namespace {

const int N = 33; // grid size of every probe

// A headless compatibility-profile context with a float framebuffer.
class GLProbe
{
public:
    bool init(QString *why)
    {
        // No version is asked for: on X11 (xcb) an explicit version of 3 or
        // more yields a core-profile context whatever profile is asked, and
        // the probe draws with the fixed-function rectangle.
        QSurfaceFormat format;
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        m_context.setFormat(format);
        if (!m_context.create()) {
            *why = QStringLiteral("no OpenGL context can be created");
            return false;
        }
        if (m_context.format().profile() == QSurfaceFormat::CoreProfile) {
            *why = QStringLiteral("only a core-profile OpenGL context is offered");
            return false;
        }
        m_surface.setFormat(m_context.format());
        m_surface.create();
        if (!m_surface.isValid() || !m_context.makeCurrent(&m_surface)) {
            *why = QStringLiteral("no OpenGL surface can be made current");
            return false;
        }
        m_fbo.reset(
            new QOpenGLFramebufferObject(N, N, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA32F));
        if (!m_fbo->isValid()) {
            *why = QStringLiteral("no float framebuffer");
            return false;
        }
        m_program.reset(new QOpenGLShaderProgram);
        const QString source = ZGL::LoadShaderSource(QStringLiteral(":/Shader/Tests/projection_probe.fsh"));
        if (!m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, source) || !m_program->link()) {
            *why = QStringLiteral("the probe shader does not build");
            return false;
        }
        return true;
    }

    ~GLProbe()
    {
        if (m_context.isValid() && m_context.makeCurrent(&m_surface)) {
            m_program.reset();
            m_fbo.reset();
            m_context.doneCurrent();
        }
    }

    QOpenGLShaderProgram *program() const { return m_program.get(); }
    // The quaternions of mode 3.
    void setQuaternions(const Quaternion &a, const Quaternion &b)
    {
        m_qa = QVector4D(float(a.W()), float(a.X()), float(a.Y()), float(a.Z()));
        m_qb = QVector4D(float(b.W()), float(b.X()), float(b.Y()), float(b.Z()));
    }

    // Runs the probe over the grid from (x0, y0) to (x1, y1); returns RGBA
    // floats, row j (input y index) then column i.
    std::vector<float> run(int mode, int type, const QVector<double> &params, double x0, double y0, double x1,
                           double y1, const QMatrix3x3 &rot = QMatrix3x3())
    {
        m_fbo->bind();
        QOpenGLFunctions *gl = m_context.functions();
        gl->glViewport(0, 0, N, N);
        m_program->bind();
        float p[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4 && i < params.size(); ++i)
            p[i] = float(params[i]);
        m_program->setUniformValue("projection", type);
        m_program->setUniformValue("p0", p[0]);
        m_program->setUniformValue("p1", p[1]);
        m_program->setUniformValue("p2", p[2]);
        m_program->setUniformValue("p3", p[3]);
        m_program->setUniformValue("mode", mode);
        m_program->setUniformValue("range", QVector4D(float(x0), float(y0), float(x1), float(y1)));
        m_program->setUniformValue("size", QVector2D(N, N));
        m_program->setUniformValue("rot", rot);
        m_program->setUniformValue("qa", m_qa);
        m_program->setUniformValue("qb", m_qb);
        glRectf(-1, -1, 1, 1);
        std::vector<float> out(size_t(N * N * 4));
        gl->glReadPixels(0, 0, N, N, GL_RGBA, GL_FLOAT, out.data());
        m_program->release();
        m_fbo->release();
        return out;
    }

private:
    QOpenGLContext m_context;
    QOffscreenSurface m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    QVector4D m_qa, m_qb;
};

// The grid input of cell i as the shader computes it.
double gridValue(double a, double b, int i) { return a + (b - a) * double(i) / (N - 1); }

void dir(double theta, double phi, double v[3])
{
    v[0] = -std::sin(phi);
    v[1] = std::sin(theta) * std::cos(phi);
    v[2] = std::cos(theta) * std::cos(phi);
}

struct ShaderCase
{
    const char *name;
    int type;
    QVector<double> params;
};

std::vector<ShaderCase> shaderCases()
{
    return {
        {"Spherical", 0, {}},
        {"Cylindrical", 1, {}},
        {"Planar", 2, {0.0}},
        {"PlanarSqueezed", 2, {0.4}},
        {"Mercator", 3, {}},
        {"Panini", 4, {1.0, 0.0, 0.0, 1.1344640137963142}},
        {"PaniniSqueezed", 4, {0.6, 0.3, 0.2, 1.0}},
        {"Hammer", 5, {}},
        {"MirrorBall", 6, {}},
        {"Orthographic", 7, {}},
        {"LittlePlanet", 8, {1.0, 0.10000000149011612}},
        {"Stereographic", 8, {0.0, 0.3}},
        {"Fisheye", 9, {1.0}},
        {"FisheyeWide", 9, {1.8}},
        {"Azimutal", 10, {0.5}},
        {"AzimutalRectilinear", 10, {0.2}},
        {"AzimutalBetween", 10, {0.35}},
    };
}

// A 3 x 3 DenseMatrix as the matrix uniform (QMatrix3x3 takes rows first).
QMatrix3x3 toUniform(const DenseMatrix &m)
{
    float values[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            values[3 * r + c] = float(m.Get(r, c));
    return QMatrix3x3(values);
}

Quaternion normalised(double w, double x, double y, double z)
{
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    return Quaternion(w / n, x / n, y / n, z / n);
}

std::unique_ptr<ZProjection> cpuProjection(const ShaderCase &c)
{
    ZProjection *p = nullptr;
    ZProjection::SetType(&p, c.type);
    for (int i = 0; i < c.params.size(); ++i)
        p->SetParameter(i, c.params[i]);
    return std::unique_ptr<ZProjection>(p);
}

} // namespace

class ZGLProjectionShader : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        probe = new GLProbe;
        if (!probe->init(&why)) {
            delete probe;
            probe = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete probe;
        probe = nullptr;
    }
    void SetUp() override
    {
        if (!probe)
            VOX_MISSING_GL(why.toStdString());
    }

    static GLProbe *probe;
    static QString why;
};

GLProbe *ZGLProjectionShader::probe = nullptr;
QString ZGLProjectionShader::why;


enum class Zone { Inside, Outside, Unclear };

// Whether the CPU inverse finds a direction at (xn, yn): Inside or Outside
// when the whole neighbourhood agrees, else Unclear (near the rim, where single
// precision may decide the other way).
Zone cpuZone(const ZProjection &cpu, double xn, double yn)
{
    bool inside = true, outside = true;
    for (double dx : {-1e-4, 0.0, 1e-4})
        for (double dy : {-1e-4, 0.0, 1e-4}) {
            double t, p;
            cpu.XYnToThetaPhi(xn + dx, yn + dy, &t, &p);
            const bool out = t == ZProjection::OUT_ZONE;
            inside = inside && !out;
            outside = outside && out;
        }
    return inside ? Zone::Inside : (outside ? Zone::Outside : Zone::Unclear);
}

// The shader's inverse on the grid from (x0, y0) to (x1, y1) against the CPU;
// returns the number of points compared. The tolerances are those of single
// precision through the projection formulas.
int compareInverse(GLProbe *probe, const ShaderCase &c, double x0, double y0, double x1, double y1)
{
    auto cpu = cpuProjection(c);
    const std::vector<float> gpu = probe->run(0, c.type, c.params, x0, y0, x1, y1);
    int compared = 0;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            const double xn = gridValue(x0, x1, i), yn = gridValue(y0, y1, j);
            const float *g = &gpu[size_t((j * N + i) * 4)];
            // Only points whose status is clear on the CPU.
            const Zone zone = cpuZone(*cpu, xn, yn);
            if (zone == Zone::Outside) {
                EXPECT_EQ(g[2], 0.0f) << xn << ", " << yn;
                continue;
            }
            if (zone != Zone::Inside)
                continue;
            EXPECT_EQ(g[2], 1.0f) << xn << ", " << yn;
            double t, p;
            cpu->XYnToThetaPhi(xn, yn, &t, &p);
            double a[3], b[3];
            dir(t, p, a);
            dir(g[0], g[1], b);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(b[k], a[k], 2e-5) << xn << ", " << yn;
            ++compared;
        }
    return compared;
}

TEST_F(ZGLProjectionShader, InverseMatchesTheCpu)
{
    for (const ShaderCase &c : shaderCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(compareInverse(probe, c, -0.05, -0.05, 1.05, 1.05), N * N / 4);
        // The centre column and row exactly, where the sign factors of the
        // pitch rotations and of the fisheye inverse meet a zero argument.
        EXPECT_GT(compareInverse(probe, c, 0.5, 0.02, 0.5, 0.98), 0);
        EXPECT_GT(compareInverse(probe, c, 0.02, 0.5, 0.98, 0.5), 0);
    }
}

// Every projection's forward mapping on a grid of directions against the CPU,
// where the CPU applies no limit the shader lacks.
TEST_F(ZGLProjectionShader, ForwardMatchesTheCpu)
{
    for (const ShaderCase &c : shaderCases()) {
        SCOPED_TRACE(c.name);
        auto cpu = cpuProjection(c);
        const double t0 = -3.0, t1 = 3.0, p0 = -1.5, p1 = 1.5;
        const std::vector<float> gpu = probe->run(1, c.type, c.params, t0, p0, t1, p1);
        double lonMin, lonMax, latMin, latMax;
        cpu->Limits(&lonMin, &lonMax, &latMin, &latMax);
        int compared = 0;
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                const double theta = gridValue(t0, t1, i), phi = gridValue(p0, p1, j);
                if (theta < lonMin || theta > lonMax || phi < latMin || phi > latMax)
                    continue;
                double xn, yn;
                cpu->ThetaPhiToXYn(theta, phi, &xn, &yn);
                // Skip the directions where the mapping itself blows up
                // (behind a viewpoint, at a pole of tan, the antipode).
                if (!(std::fabs(xn) < 20 && std::fabs(yn) < 20))
                    continue;
                if (c.type == PROJECTION_PLANAR && std::fabs(theta) >= M_PI_2)
                    continue;
                const float *g = &gpu[size_t((j * N + i) * 4)];
                const double tol = 1e-4 * std::max(1.0, std::max(std::fabs(xn), std::fabs(yn)));
                EXPECT_NEAR(g[0], xn, tol) << theta << ", " << phi;
                EXPECT_NEAR(g[1], yn, tol) << theta << ", " << phi;
                ++compared;
            }
        EXPECT_GT(compared, 0);
    }
}

TEST_F(ZGLProjectionShader, SpecialCases)
{
    // Unknown ids use the spherical formulas.
    const std::vector<float> sph = probe->run(0, 0, {}, 0.1, 0.2, 0.9, 0.8);
    for (int type : {65535, 11}) {
        EXPECT_EQ(probe->run(0, type, {}, 0.1, 0.2, 0.9, 0.8), sph) << type;
        EXPECT_EQ(probe->run(1, type, {}, -2, -1, 2, 1), probe->run(1, 0, {}, -2, -1, 2, 1)) << type;
    }
    // Fisheye (0.9, 0.9) has no direction.
    std::vector<float> out = probe->run(0, PROJECTION_FISHEYE, {1.0}, 0.9, 0.9, 0.9, 0.9);
    EXPECT_EQ(out[2], 0.0f);
    // Planar forward at theta = 2 is (-1, -1) where the CPU would clamp.
    out = probe->run(1, PROJECTION_PLANAR, {0.0}, 2.0, 0.3, 2.0, 0.3);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], -1.0f);
    // Little planet centre: the nadir.
    out = probe->run(0, PROJECTION_STEREO, {1.0, 0.10000000149011612}, 0.5, 0.5, 0.5, 0.5);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_NEAR(out[0], 0.0, 1e-6);
    EXPECT_NEAR(out[1], -M_PI_2, 1e-6);
}

// rotateXnYn with the identity returns the plane point inside each domain.
TEST_F(ZGLProjectionShader, IdentityRotationKeepsPlanePoints)
{
    for (const ShaderCase &c : shaderCases()) {
        SCOPED_TRACE(c.name);
        auto cpu = cpuProjection(c);
        const double x0 = 0.1, x1 = 0.9, y0 = 0.1, y1 = 0.9;
        const std::vector<float> gpu = probe->run(2, c.type, c.params, x0, y0, x1, y1);
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                const double xn = gridValue(x0, x1, i), yn = gridValue(y0, y1, j);
                double t, p;
                cpu->XYnToThetaPhi(xn, yn, &t, &p);
                if (t == ZProjection::OUT_ZONE)
                    continue;
                double xb, yb;
                cpu->ThetaPhiToXYn(t, p, &xb, &yb);
                if (std::fabs(xb - xn) > 1e-9 || std::fabs(yb - yn) > 1e-9)
                    continue; // outside the CPU's own round-trip domain (limits)
                const float *g = &gpu[size_t((j * N + i) * 4)];
                EXPECT_NEAR(g[0], xn, 5e-5) << xn << ", " << yn;
                EXPECT_NEAR(g[1], yn, 5e-5) << xn << ", " << yn;
            }
    }
}

// rotateXnYn with a rotation against the CPU path: inverse, turn in the frame
// of sphericalToCartesian, forward.
TEST_F(ZGLProjectionShader, RotationMatchesTheCpu)
{
    const DenseMatrix R = RotationFromYawPitchRoll(0.3, -0.2, 0.15);
    for (const ShaderCase &c : shaderCases()) {
        SCOPED_TRACE(c.name);
        auto cpu = cpuProjection(c);
        double lonMin, lonMax, latMin, latMax;
        cpu->Limits(&lonMin, &lonMax, &latMin, &latMax);
        const double x0 = 0.05, x1 = 0.95, y0 = 0.05, y1 = 0.95;
        const std::vector<float> gpu = probe->run(2, c.type, c.params, x0, y0, x1, y1, toUniform(R));
        int compared = 0;
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                const double xn = gridValue(x0, x1, i), yn = gridValue(y0, y1, j);
                if (cpuZone(*cpu, xn, yn) != Zone::Inside)
                    continue;
                double t, p, v[3], w[3];
                cpu->XYnToThetaPhi(xn, yn, &t, &p);
                dir(t, p, v);
                for (int r = 0; r < 3; ++r)
                    w[r] = R.Get(r, 0) * v[0] + R.Get(r, 1) * v[1] + R.Get(r, 2) * v[2];
                const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                const double theta = std::atan2(w[1], w[2]), phi = -std::asin(w[0] / n);
                // Only where the CPU applies no limit and away from the back
                // seam, where single precision may pick the other side.
                if (theta < lonMin || theta > lonMax || phi < latMin || phi > latMax || std::fabs(theta) > M_PI - 1e-3)
                    continue;
                double xb, yb;
                cpu->ThetaPhiToXYn(theta, phi, &xb, &yb);
                // Only results on the plane or near it: far outside, towards
                // the little planet's antipode, 1 + cos * cos cancels in single
                // precision.
                if (!(xb > -1 && xb < 2 && yb > -1 && yb < 2))
                    continue;
                // The single-precision error of the turned direction grows
                // with the forward mapping's local gain (plane units per
                // radian), steep towards the little planet's rim.
                double gain = 0;
                const double steps[2][2] = {{1e-6, 0}, {0, 1e-6}};
                for (const auto &d : steps) {
                    double xd, yd;
                    cpu->ThetaPhiToXYn(theta + d[0], phi + d[1], &xd, &yd);
                    gain = std::max(gain, std::max(std::fabs(xd - xb), std::fabs(yd - yb)) / 1e-6);
                }
                const float *g = &gpu[size_t((j * N + i) * 4)];
                const double tol = 1e-4 * std::max(1.0, std::max(std::fabs(xb), std::fabs(yb))) + 2e-6 * gain;
                EXPECT_NEAR(g[0], xb, tol) << xn << ", " << yn;
                EXPECT_NEAR(g[1], yb, tol) << xn << ", " << yn;
                ++compared;
            }
        EXPECT_GT(compared, N * N / 8);
    }
}

// The quaternion helpers of the maths shader against the CPU rotations.
TEST_F(ZGLProjectionShader, QuaternionFunctions)
{
    const Quaternion qa = normalised(0.3, -0.5, 0.7, 0.2);
    Quaternion qb = normalised(0.8, 0.1, -0.3, 0.4);
    // slerp must not turn qb to the shorter arc: give it a negative dot product.
    if (qa.W() * qb.W() + qa.X() * qb.X() + qa.Y() * qb.Y() + qa.Z() * qb.Z() > 0)
        qb = Quaternion(-qb.W(), -qb.X(), -qb.Y(), -qb.Z());
    const DenseMatrix Ra = QuaternionToRotation(qa), Rb = QuaternionToRotation(qb);
    auto column = [](const std::vector<float> &out, int i) { return &out[size_t(4 * i)]; };
    auto expectQuaternion = [](const float *g, const Quaternion &q, double tol) {
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(g[k], q[k], tol) << k;
    };

    probe->setQuaternions(qa, qb);
    std::vector<float> out = probe->run(3, 0, {}, 0.5, 0, 0.5, 0, toUniform(Ra));
    // quaternion_to_matrix: column c holds the entries (r, c).
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(column(out, c)[r], Ra.Get(r, c), 1e-6) << r << ", " << c;
    // slerp halfway between unit quaternions is their normalised sum.
    const Quaternion mid = normalised(qa.W() + qb.W(), qa.X() + qb.X(), qa.Y() + qb.Y(), qa.Z() + qb.Z());
    expectQuaternion(column(out, 4), mid, 1e-5);
    // Mult is the product of the rotations.
    const float *m = column(out, 5);
    const DenseMatrix Rab = QuaternionToRotation(Quaternion(m[0], m[1], m[2], m[3]));
    const DenseMatrix product = Ra * Rb;
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(Rab.Value(k), product.Value(k), 1e-5) << k;
    EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]), 1.0, 1e-6);
    // Inverse of a unit quaternion is its conjugate.
    expectQuaternion(column(out, 6), Quaternion(qa.W(), -qa.X(), -qa.Y(), -qa.Z()), 1e-6);

    // slerp at 0 and between equal quaternions is the first one.
    out = probe->run(3, 0, {}, 0.0, 0, 0.0, 0);
    expectQuaternion(column(out, 4), qa, 1e-6);
    probe->setQuaternions(qa, qa);
    out = probe->run(3, 0, {}, 0.7, 0, 0.7, 0);
    expectQuaternion(column(out, 4), qa, 1e-6);

    // Inverse divides the conjugate by the squared norm; zero stays zero.
    probe->setQuaternions(Quaternion(2 * qa.W(), 2 * qa.X(), 2 * qa.Y(), 2 * qa.Z()), qb);
    out = probe->run(3, 0, {}, 0.5, 0, 0.5, 0);
    expectQuaternion(column(out, 6), Quaternion(qa.W() / 2, -qa.X() / 2, -qa.Y() / 2, -qa.Z() / 2), 1e-6);
    // Mult normalises the product of factors that are not unit quaternions.
    m = column(out, 5);
    EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]), 1.0, 1e-6);
    probe->setQuaternions(Quaternion::ZERO, qb);
    out = probe->run(3, 0, {}, 0.5, 0, 0.5, 0);
    expectQuaternion(column(out, 6), Quaternion::ZERO, 0);

    // quaternion_from_matrix through each of its branches: a positive trace,
    // then turns of nearly half a turn about x, y and z (largest diagonal
    // entry 0, 1 and 2).
    const DenseMatrix rotations[] = {Ra, QuaternionToRotation(normalised(0.05, 1, 0.1, -0.05)),
                                     QuaternionToRotation(normalised(0.05, 0.1, 1, 0.05)),
                                     QuaternionToRotation(normalised(0.05, -0.05, 0.1, 1))};
    for (const DenseMatrix &rotation : rotations) {
        out = probe->run(3, 0, {}, 0.5, 0, 0.5, 0, toUniform(rotation));
        Quaternion expected = QuaternionFromRotation(rotation);
        const float *g = column(out, 3);
        if (expected.W() * g[0] + expected.X() * g[1] + expected.Y() * g[2] + expected.Z() * g[3] < 0)
            expected = Quaternion(-expected.W(), -expected.X(), -expected.Y(), -expected.Z());
        expectQuaternion(g, expected, 1e-5);
    }
}
