// Every value a project holds, saved by the program's own writer in either
// form and opened again as the program opens projects (the factory), comes
// back as it was to the writer's six significant digits, and no file the
// program wrote is refused. One table of the written fields, walked at the
// low end, a middle and the high end of what the readers let in.
#include "ProjectFixtures.h"

#include "VistamerKernel/preview/SettleGeometry.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "VistamerKernel/project/ProjectValueChecks.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/TestData.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr int kBlend = 65535;

// The two arches pictures as unregistered descriptions (the factory reads the
// files again), two cameras 30 degrees apart, one link of two points, a
// stack, a mask point, a layer; the crop is the user's.
struct RoundTrip : ProjectFileTest
{
    QStringList pictures;

    std::unique_ptr<PanoDef> project()
    {
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(64, 8, 1);
        auto d = std::make_unique<PanoDef>(0);
        pictures.clear();
        for (const char *name : {"JDW_0302.jpg", "JDW_0303.jpg"}) {
            pictures << VoxTest::fixture(QStringLiteral("data/arches/") + QLatin1String(name));
            ImageDef *read = nullptr;
            if (!ImageDef::Get(pictures.last(), read, true) || !read)
                return nullptr;
            VoxTest::ImageDefValues v;
            v.path = pictures.last();
            v.width = read->GetWidth();
            v.height = read->GetHeight();
            v.focal35mm = 28;
            d->images.append(VoxTest::makeImageDef(v));
            d->cameras.append(
                VoxTest::makeCamera(v.width, v.height, 48 * kDeg, (d->cameras.size() * 30 - 15) * kDeg, 2 * kDeg, 0));
            d->colorTrfs.append(ColorTrf());
        }
        CMatch2D points(2);
        for (int k = 0; k < 2; ++k) {
            *points.points1.At(0, k) = 100.5 + k;
            *points.points1.At(1, k) = 200.25 + k;
            *points.points2.At(0, k) = 300 + k;
            *points.points2.At(1, k) = 10 + k;
        }
        d->matches.Insert(0, 1, points);
        d->nbPoints.Set(0, 1, 2);
        d->stacks = {{0, 1}};
        d->mask = {MaskData(1, 12.5, 13, MaskData::Remove)};
        BlendedLayerDef layer;
        layer.images = {BlendedLayerImage(0, 1, 1, 1), BlendedLayerImage(1, 1, 1, 1)};
        d->layers = {layer};
        d->render_folderTpl = dir.filePath("out");
        d->fitMode() = 0;
        d->cropFromAutoCrop = false;
        return d;
    }

    // `d` saved in the form asked for and opened by the factory; null, with
    // the refusal, when refused.
    std::unique_ptr<PanoDef> saveAndOpen(PanoDef &d, bool tagText, QString &refusal)
    {
        const QString path = dir.filePath(tagText ? "tag.pano" : "xml.pano");
        if (!d.SaveProject(path, tagText, &refusal))
            return nullptr;
        PanoDefFactory factory;
        FactoryFromAppFile source(path, pictures, false, 0);
        PanoDef *opened = nullptr;
        if (!factory.CreatePanoDef(&source, opened))
            refusal = factory.lastErrorText();
        return std::unique_ptr<PanoDef>(opened);
    }
};

template <typename T> void assign(T &field, double v) { field = static_cast<T>(v); }
void assign(MaskData::Type &field, double v) { field = static_cast<MaskData::Type>(int(v)); }

// The projection of type `type` with parameter `index` set to v (the other
// parameters at their defaults; a blend's parts first set when asked).
void setProjection(PanoDef &d, int type, int index, double v, const std::vector<std::pair<int, double>> &first = {})
{
    // As a project file brings it: any type, the azimuthal one included.
    ZProjection *made = nullptr;
    ZProjection::SetType(&made, type);
    d.SetProjectionObject(std::unique_ptr<ZProjection>(made));
    d.projection = type;
    for (const auto &p : first)
        d.projectionObject->SetParameter(p.first, p.second);
    if (index >= 0)
        d.projectionObject->SetParameter(index, v);
}
double parameter(const PanoDef &d, int index)
{
    const QVector<double> p = ProjectionParameters(d.projectionObject.get());
    return index < p.size() ? p[index] : std::nan("");
}

double yawOf(const PanoDef &d, int which)
{
    double a[3] = {0, 0, 0};
    RotationToYawPitchRoll(d.cameras[0].rotation, a[0], a[1], a[2]);
    return a[which];
}

// One written field: how to set it, how to read it back, its values (low,
// middle, high), whether it is an angle (compared on the circle) and whether
// the tag-text form holds it.
struct Field
{
    const char *name;
    std::function<void(PanoDef &, double)> set;
    std::function<double(const PanoDef &)> get;
    std::vector<double> values;
    bool angle = false;
    bool tagText = true;
    bool single = true; // the tag-text form holds it in single precision
};

// A field the tag-text form holds in double precision.
Field wide(Field f)
{
    f.single = false;
    return f;
}

#define FIELD2(label, member, constMember, ...)                                                                        \
    Field                                                                                                              \
    {                                                                                                                  \
        label, [](PanoDef &d, double v) { assign(member, v); }, [](const PanoDef &d) { return double(constMember); },  \
        {                                                                                                              \
            __VA_ARGS__                                                                                                \
        }                                                                                                              \
    }
#define FIELD(label, member, ...) FIELD2(label, member, member, __VA_ARGS__)

const double kInts[] = {INT_MIN, 0, INT_MAX};
#define INTS kInts[0], kInts[1], kInts[2]
#define FLAGS 0, 1
#define FLOATS -FLT_MAX, 0.5, FLT_MAX
#define REALS -DBL_MAX, 0.5, DBL_MAX

// A projection parameter: type, index, the ends of its range and a middle.
Field projectionParameter(const char *label, int type, int index, std::vector<double> values, bool tagText = true,
                          const std::vector<std::pair<int, double>> &first = {})
{
    Field f{label, [=](PanoDef &d, double v) { setProjection(d, type, index, v, first); },
            [=](const PanoDef &d) {
                return d.projectionObject && d.projectionObject->Type() == type ? parameter(d, index) : std::nan("");
            },
            std::move(values)};
    f.tagText = tagText;
    return f;
}

// The written fields. Not walked: the thumbnail, which neither reader takes
// back (it is made again by the preview); in the tag-text form, the
// optimisation options, which that form does not hold.
std::vector<Field> fields()
{
    std::vector<Field> f = {
        FIELD("panoID", d.panoID, INTS),
        FIELD("initialAnchors", d.color_initialAnchors, INTS),
        FIELD("autoCCUpdate", d.color_autoCCUpdate, INTS),
        FIELD("autoCCAutoLevel", d.color_autoCCAutoLevel, INTS),
        FIELD("crossStayActivated", d.color_crossStayActivated, INTS),
        FIELD("useRelativePath", d.project_UseRelativePath, FLAGS),
        FIELD("fileCompression", d.render_fileCompression, INTS),
        FIELD("fileDepth", d.render_fileDepth, INTS),
        FIELD("interpolationMode", d.render_interpolation, INTS),
        FIELD("blendMode", d.render_blendAlgo, INTS),
        FIELD("outputPercent", d.render_percent, 0.0, 100.0 / 3.0, 200.0),
        FIELD("nCols", d.panoWidth, 0, 5000, ProjectValueChecks::kMaxOutputSide),
        FIELD("nRows", d.panoHeight, 0, 5000, ProjectValueChecks::kMaxOutputSide),
        FIELD("dpi", d.render_fileDPI, 0.0, 72.0 / 7.0, 100000.0),
        FIELD("overwrite", d.render_overwrite, FLAGS),
        FIELD("fileEmbedAll", d.render_embedAll, FLAGS),
        FIELD("removeAlpha", d.render_removeAlpha, FLAGS),
        FIELD("outputPanorama", d.render_outputPanorama, FLAGS),
        FIELD("outputLayers", d.render_outputLayers, INTS),
        FIELD("outputPictures", d.render_outputPictures, FLAGS),
        FIELD("multibandLevel", d.render_multiband_level, INT_MIN, 0, 16777216),
        FIELD("alphaDiamond", d.render_alpha_diamond, FLAGS),
        FIELD("exposureWeights", d.render_exposure_weights, FLAGS),
        FIELD("graphcutGhostFocal", d.render_graphcut_ghost_focal, INTS),
        FIELD("bracketedGhost", d.render_bracketed_ghost, FLAGS),
        FIELD("layer output", d.layers[0].output, INTS),
        FIELD("layer image preview", d.layers[0].images[0].preview, INTS),
        FIELD("layer image output", d.layers[0].images[1].output, INTS),
        FIELD("layer image index", d.layers[0].images[0].index, 0, 1),
        FIELD("totalRMS", d.totalRMS, REALS),
        FIELD("siftQuality", d.optim_sift_quality, INTS),
        FIELD("siftCpNumber", d.optim_sift_cpnumber, INTS),
        FIELD("eqPerLayer", d.colorEqPerLayer, INTS),
        FIELD("xnMin", d.x_nMin, 0.0, 1.0 / 3.0, 0.999),
        FIELD("xnMax", d.x_nMax, 0.001, 2.0 / 3.0, 1.0),
        FIELD("ynMin", d.y_nMin, 0.0, 1.0 / 3.0, 0.999),
        FIELD("ynMax", d.y_nMax, 0.001, 2.0 / 3.0, 1.0),
        FIELD("stack member", d.stacks[0][1], 0, 1),
        FIELD("mask x", d.mask[0].x, FLOATS),
        FIELD("mask y", d.mask[0].y, FLOATS),
        FIELD("mask image", d.mask[0].image, 0, 1),
        FIELD("mask type", d.mask[0].type, MaskData::Keep, MaskData::Remove, MaskData::KeepStack),
        wide(FIELD("focal35mm", d.images[1]->exif.focal35mm, 1e-300, 28.0 / 3.0, DBL_MAX)),
        wide(FIELD("fisheyeRadius", d.images[1]->fisheyeRadius, REALS)),
        wide(FIELD("fisheyeCoffX", d.images[1]->fisheyeCoffX, REALS)),
        wide(FIELD("fisheyeCoffY", d.images[1]->fisheyeCoffY, REALS)),
        wide(FIELD("speed", d.images[1]->exif.speed, REALS)),
        wide(FIELD("aperture", d.images[1]->exif.aperture, REALS)),
        FIELD("camera f", d.cameras[1].f, DBL_MIN, 1000.0 / 3.0, DBL_MAX),
        FIELD("camera k1", d.cameras[1].k1, REALS),
        FIELD("camera k2", d.cameras[1].k2, REALS),
        FIELD("camera k3", d.cameras[1].k3, REALS),
        FIELD("camera offset_x", d.cameras[1].offset_x, REALS),
        FIELD("camera offset_y", d.cameras[1].offset_y, REALS),
        FIELD("histogram hmin", d.colorHisto.hmin, FLOATS),
        FIELD("histogram hmax", d.colorHisto.hmax, FLOATS),
        FIELD("histogram husermin", d.colorHisto.husermin, FLOATS),
        FIELD("histogram husermax", d.colorHisto.husermax, FLOATS),
        FIELD("histogram rusermin", d.colorHisto.rusermin, FLOATS),
        FIELD("histogram rusermax", d.colorHisto.rusermax, FLOATS),
        FIELD("histogram gusermin", d.colorHisto.gusermin, FLOATS),
        FIELD("histogram gusermax", d.colorHisto.gusermax, FLOATS),
        FIELD("histogram busermin", d.colorHisto.busermin, FLOATS),
        FIELD("histogram busermax", d.colorHisto.busermax, FLOATS),
        FIELD("histogram hgamma", d.colorHisto.hgamma, FLOATS),
        FIELD("histogram rgamma", d.colorHisto.rgamma, FLOATS),
        FIELD("histogram ggamma", d.colorHisto.ggamma, FLOATS),
        FIELD("histogram bgamma", d.colorHisto.bgamma, FLOATS),
        Field{"exposure weighting tone",
              [](PanoDef &d, double v) {
                  d.exposureWeighting.Set(float(v), d.exposureWeighting.Dark(), d.exposureWeighting.Light());
              },
              [](const PanoDef &d) { return double(d.exposureWeighting.Tone()); },
              {0.0, 0.5, 1.0}},
        Field{"exposure weighting dark",
              [](PanoDef &d, double v) {
                  d.exposureWeighting.Set(d.exposureWeighting.Tone(), float(v), d.exposureWeighting.Light());
              },
              [](const PanoDef &d) { return double(d.exposureWeighting.Dark()); },
              {0.0, 0.4, 1.0}},
        Field{"exposure weighting light",
              [](PanoDef &d, double v) {
                  d.exposureWeighting.Set(d.exposureWeighting.Tone(), d.exposureWeighting.Dark(), float(v));
              },
              [](const PanoDef &d) { return double(d.exposureWeighting.Light()); },
              {0.0, 0.4, 1.0}},
        Field{"exposure weighting enabled",
              [](PanoDef &d, double v) { d.exposureWeighting.SetEnabled(v != 0); },
              [](const PanoDef &d) { return double(d.exposureWeighting.IsEnabled()); },
              {FLAGS}},
        FIELD("camera model", d.cameras[1].lens, 0, 1, 2),
        Field{"camera H00",
              [](PanoDef &d, double v) {
                  d.cameras[1].hasHomography = true;
                  d.cameras[1].homography = RotationFromYawPitchRoll(0.1, 0, 0);
                  *d.cameras[1].homography.At(0, 0) = v;
              },
              [](const PanoDef &d) {
                  return d.cameras[1].hasHomography ? *d.cameras[1].homography.At(0, 0) : std::nan("");
              },
              {-FLT_MAX, 0.5, FLT_MAX}},
        wide(FIELD2("link rms", d.matches.Get(0, 1).rms, d.matches.Value(0, 1).rms, REALS)),
        FIELD2("link initialNbPoints", d.matches.Get(0, 1).initialNbPoints, d.matches.Value(0, 1).initialNbPoints,
               INTS),
        FIELD2("link x1", *d.matches.Get(0, 1).points1.At(1, 0), *d.matches.Value(0, 1).points1.At(1, 0), FLOATS),
        FIELD2("link y2", *d.matches.Get(0, 1).points2.At(0, 1), *d.matches.Value(0, 1).points2.At(0, 1), FLOATS),
    };
    // The XML form alone.
    for (Field x : {
             FIELD("cutting", d.render_cut_mode, INTS),
             FIELD("ransacModel", d.ransacModel, INTS),
             FIELD("camera fisheye_radius", d.cameras[1].fisheye_radius, REALS),
             FIELD("colorDtScaler", d.colorDtScaler, FLOATS),
             FIELD("colour version", d.colorTrfs[1].version, 0, 1, 2),
             // The tag-text form gives the picture its camera's lens type.
             FIELD("lensModel", d.images[1]->lensModel, 0, 1, 2),
             FIELD("option automaticSteps", d.optimOptions.automaticSteps, FLAGS),
             FIELD("option focalHandling", d.optimOptions.focalHandling, INTS),
             FIELD("option yprScope", d.optimOptions.yprScope, INTS),
             FIELD("option optLG", d.optimOptions.optLG, FLAGS),
             FIELD("option cbpMode", d.optimOptions.cbpMode, INTS),
             FIELD("option cbpThreshold", d.optimOptions.cbpThreshold, INT_MIN, 5.0 / 3.0, INT_MAX),
             FIELD("option cbpLimit", d.optimOptions.cbpLimit, INTS),
             FIELD("option cbpLinkThreshold", d.optimOptions.cbpLinkThreshold, INT_MIN, 40.0 / 3.0, INT_MAX),
             FIELD("option matLGMode", d.optimOptions.matLGMode, INTS),
             FIELD("option matLGOverlapping", d.optimOptions.matLGOverlapping, INT_MIN, 25.0 / 3.0, INT_MAX),
             FIELD("option gaMode", d.optimOptions.gaMode, INTS),
             FIELD("option calibratedRig", d.optimOptions.calibratedRig, FLAGS),
             // The tag-text form holds neither the automatic crop nor a
             // camera's optimisation group.
             FIELD("autoCrop", d.cropFromAutoCrop, FLAGS),
             FIELD("camera optimizationGroup", d.cameras[1].optimizationGroup, INTS),
         }) {
        x.tagText = false;
        f.push_back(x);
    }
    // The tag-text form keeps the cut modes it knows, 0 and 1, and the
    // filtering models 0 and 1.
    f.push_back(FIELD("Graphcut", d.render_cut_mode, FLAGS));
    f.push_back(FIELD("RansacModel", d.ransacModel, FLAGS));
    f.push_back(FIELD("eqMode", d.colorEqMode, INTS));
    f.push_back(FIELD("fitMode", d.geo_fitMode, INTS));
    for (int which = 0; which < 3; ++which) {
        Field a{which == 0       ? "camera yaw"
                    : which == 1 ? "camera pitch"
                                 : "camera roll",
                [which](PanoDef &d, double v) {
                    d.cameras[0].rotation =
                        RotationFromYawPitchRoll(which == 0 ? v : 0.0, which == 1 ? v : 0.0, which == 2 ? v : 0.0);
                },
                [which](const PanoDef &d) { return yawOf(d, which); },
                which == 1 ? std::vector<double>{-M_PI_2, 0.3, M_PI_2} : std::vector<double>{-M_PI, 0.3, M_PI}};
        a.angle = true;
        f.push_back(a);
    }
    // The projections, each parameter at the ends of its range. The tag-text
    // form holds the projections 0 to 8 only (a fisheye, an azimuthal
    // projection or a blend comes back spherical), so those are not swept in
    // that form.
    const Field type{"projection type",
                     [](PanoDef &d, double v) { setProjection(d, int(v), -1, 0); },
                     [](const PanoDef &d) { return d.projectionObject ? d.projectionObject->Type() : -1.0; },
                     {0, 4, 8}};
    f.push_back(type);
    Field types = type;
    types.name = "projection type (XML)";
    types.values = {9, 10, kBlend};
    types.tagText = false;
    f.push_back(types);
    f.push_back(projectionParameter("planar squeeze", PROJECTION_PLANAR, 0, {0.0, 0.5, 0.99}));
    f.push_back(projectionParameter("panini distance", PROJECTION_PANINI, 0, {0.0, 1.0 / 3.0, 2.0}));
    f.push_back(projectionParameter("panini upper squeeze", PROJECTION_PANINI, 1, {-1.0, 1.0 / 3.0, 1.0}));
    f.push_back(projectionParameter("panini lower squeeze", PROJECTION_PANINI, 2, {-1.0, 1.0 / 3.0, 1.0}));
    f.push_back(projectionParameter("panini half field", PROJECTION_PANINI, 3, {5 * kDeg, 65 * kDeg, 85 * kDeg}));
    f.push_back(projectionParameter("stereographic little planet", PROJECTION_STEREO, 0, {0.0, 1.0}));
    f.push_back(projectionParameter("stereographic squeeze", PROJECTION_STEREO, 1, {0.01, 1.0 / 3.0, 0.99}));
    f.push_back(projectionParameter("fisheye field", PROJECTION_FISHEYE, 0, {0.02, 1.0 / 3.0, 2.0}, false));
    f.push_back(projectionParameter("azimuthal field", PROJECTION_AZIMUTAL, 0, {0.0, 1.0 / 3.0, 1.0}, false));
    f.push_back(projectionParameter("blend factor", kBlend, 0, {0.0, 1.0 / 3.0, 1.0}, false));
    f.push_back(projectionParameter("blend first part", kBlend, 1, {0, 5, PROJECTION_AZIMUTAL}, false));
    f.push_back(projectionParameter("blend panini half field", kBlend, 6, {5 * kDeg, 65 * kDeg, 85 * kDeg}, false,
                                    {{1, PROJECTION_PANINI}}));
    f.push_back(projectionParameter("blend fisheye field", kBlend, 7, {0.02, 1.0 / 3.0, 2.0}, false,
                                    {{2, PROJECTION_FISHEYE}}));
    return f;
}

// Texts, chosen by their index in a row's list and compared by their hash.
Field text(const char *label, QString PanoDef::*member, std::vector<QString> texts)
{
    const auto shared = std::make_shared<std::vector<QString>>(std::move(texts));
    std::vector<double> indices;
    for (size_t k = 0; k < shared->size(); ++k)
        indices.push_back(double(k));
    return Field{label, [=](PanoDef &d, double v) { d.*member = (*shared)[size_t(v)]; },
                 [=](const PanoDef &d) { return double(qHash(d.*member)); }, indices};
}

std::vector<Field> textFields()
{
    const QString odd = QStringLiteral("pano & <friends> \"A\" 'b' Gr\u00f6\u00dfe \u65e5\u672c %g-%n");
    std::vector<Field> f = {
        text("basename", &PanoDef::render_filenameTpl, {QStringLiteral("mine-%n"), QStringLiteral("pano"), odd}),
        text("empty basename", &PanoDef::render_filenameTpl, {QString()}),
        text("path", &PanoDef::render_folderTpl, {QString(), QStringLiteral("/tmp/out & <x>"), odd}),
        text("fileType", &PanoDef::render_fileType,
             {QStringLiteral("jpg"), QStringLiteral("tif"), QStringLiteral("exr")}),
    };
    // The tag-text reader gives an empty name template the form's own
    // default name.
    f[1].tagText = false;
    Field layer{"layer name",
                [odd](PanoDef &d, double v) {
                    d.layers[0].name = v == 0 ? QString() : v == 1 ? QStringLiteral("Layer 1") : odd;
                },
                [](const PanoDef &d) { return double(qHash(d.layers[0].name)); },
                {0, 1, 2}};
    f.push_back(layer);
    return f;
}

// Whether `got` is `expected` to the writer's six significant digits (and a
// float field's precision); angles on the circle.
bool same(double expected, double got, bool angle)
{
    if (angle) {
        const double d = std::remainder(got - expected, 2 * M_PI);
        return std::fabs(d) <= 1e-5;
    }
    if (expected == got)
        return true;
    return std::isfinite(got) && std::fabs(got - expected) <= 6e-6 * std::fabs(expected) + 1e-300;
}

// The sweep of one form: every field at every value. Each failure is named.
void sweep(RoundTrip &t, bool tagText)
{
    int refused = 0, different = 0, checked = 0;
    QStringList failures;
    std::vector<Field> all = fields();
    for (Field &f : textFields())
        all.push_back(f);
    for (const Field &field : all) {
        if (tagText && !field.tagText)
            continue;
        for (double value : field.values) {
            // The tag-text form holds its real numbers in single precision:
            // its writer puts a value beyond that range down as the nearest
            // one it holds, which is what comes back.
            const double v = value;
            auto d = t.project();
            ASSERT_TRUE(d) << "the arches pictures are missing";
            field.set(*d, v);
            double expected = field.get(*d);
            if (tagText && field.single && std::fabs(expected) > FLT_MAX)
                expected = std::copysign(FLT_MAX, expected);
            if (tagText && field.single && expected != 0.0 && std::fabs(expected) < FLT_MIN)
                expected = std::copysign(FLT_MIN, expected);
            QString refusal;
            const auto opened = t.saveAndOpen(*d, tagText, refusal);
            ++checked;
            const QString what = QStringLiteral("%1 = %2").arg(QLatin1String(field.name)).arg(v, 0, 'g', 17);
            if (!opened) {
                ++refused;
                failures << what + QStringLiteral(" refused: ") + refusal;
                continue;
            }
            const double got = field.get(*opened);
            if (!same(expected, got, field.angle)) {
                ++different;
                failures << what + QStringLiteral(" came back as %1").arg(got, 0, 'g', 17);
            }
        }
    }
    EXPECT_GT(checked, 150);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(different, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

TEST_F(RoundTrip, EveryValueOfAnXmlProjectComesBackAsSaved) { sweep(*this, false); }

TEST_F(RoundTrip, EveryValueOfATagTextProjectComesBackAsSaved) { sweep(*this, true); }

// A projection the reader lets in always has an output size: each
// projection at the ends of its parameters' ranges, saved, opened and settled
// for a render as the batch settles it, with the user's crop and with the
// automatic fit; the largest output size that the render starts from is at
// least one pixel a side.
TEST_F(RoundTrip, EveryProjectionTheReaderAcceptsHasAnOutputSize)
{
    struct Case
    {
        int type;
        std::vector<std::pair<int, double>> parameters;
    };
    const std::vector<Case> cases = {
        {PROJECTION_SPHERICAL, {}},
        {PROJECTION_CYLINDRICAL, {}},
        {PROJECTION_PLANAR, {{0, 0.0}}},
        {PROJECTION_PLANAR, {{0, 0.99}}},
        {PROJECTION_MERCATOR, {}},
        {PROJECTION_PANINI, {{0, 0.0}, {3, 5 * kDeg}}},
        {PROJECTION_PANINI, {{0, 2.0}, {1, -1.0}, {2, 1.0}, {3, 85 * kDeg}}},
        {PROJECTION_PANINI, {{0, 0.0}, {1, 1.0}, {2, -1.0}, {3, 85 * kDeg}}},
        {PROJECTION_STEREO, {{0, 0.0}, {1, 0.01}}},
        {PROJECTION_STEREO, {{0, 0.0}, {1, 0.99}}},
        {PROJECTION_STEREO, {{0, 1.0}, {1, 0.01}}},
        {PROJECTION_STEREO, {{0, 0.99}, {1, 0.99}}},
        {PROJECTION_STEREO, {{0, 1.0}, {1, 0.99}}},
        {6, {}},
        {7, {}},
        {8, {}},
        {PROJECTION_FISHEYE, {{0, 0.02}}},
        {PROJECTION_FISHEYE, {{0, 2.0}}},
        {PROJECTION_AZIMUTAL, {{0, 0.0}}},
        {PROJECTION_AZIMUTAL, {{0, 1.0}}},
        {kBlend, {{0, 0.0}, {1, PROJECTION_FISHEYE}, {3, 0.02}, {2, PROJECTION_STEREO}, {7, 0.99}, {8, 0.99}}},
        {kBlend, {{0, 1.0}, {1, PROJECTION_FISHEYE}, {3, 0.02}, {2, PROJECTION_STEREO}, {7, 0.99}, {8, 0.99}}},
        {kBlend, {{0, 0.5}, {1, PROJECTION_PANINI}, {6, 85 * kDeg}, {2, PROJECTION_AZIMUTAL}, {7, 0.0}}},
    };
    for (const Case &c : cases) {
        for (int fit : {0, 1}) {
            QString label = QStringLiteral("type %1, fit %2:").arg(c.type).arg(fit);
            for (const auto &p : c.parameters)
                label += QStringLiteral(" param%1 = %2").arg(p.first).arg(p.second);
            SCOPED_TRACE(label.toStdString());
            auto d = project();
            ASSERT_TRUE(d) << "the arches pictures are missing";
            d->fitMode() = fit;
            setProjection(*d, c.type, -1, 0);
            for (const auto &p : c.parameters)
                d->projectionObject->SetParameter(p.first, p.second);
            QString refusal;
            const auto opened = saveAndOpen(*d, false, refusal);
            ASSERT_TRUE(opened) << refusal.toStdString();
            SettleLoadedProjectForRender(*opened);
            EXPECT_LT(opened->x_nMin, opened->x_nMax);
            EXPECT_LT(opened->y_nMin, opened->y_nMax);
            EXPECT_GT(opened->maxWidth, 0);
            EXPECT_GT(opened->maxHeight, 0);
        }
    }
}

// A fisheye of the smallest field over pictures of a few pixels still has a
// size of one pixel a side.
TEST(OutputSize, ASmallPlaneOverCoarsePicturesIsAtLeastOnePixel)
{
    PanoDef d(0);
    for (int k = 0; k < 2; ++k) {
        VoxTest::ImageDefValues v;
        v.width = 8;
        v.height = 6;
        d.images.append(VoxTest::makeImageDef(v));
        d.cameras.append(VoxTest::makeCamera(8, 6, 60 * kDeg, k * 20 * kDeg, 0, 0));
    }
    d.UpdateCameras();
    setProjection(d, PROJECTION_FISHEYE, 0, 0.02);
    int w = -1, h = -1;
    d.GetMaxSize(w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    setProjection(d, PROJECTION_SPHERICAL, -1, 0);
    d.GetMaxSize(w, h);
    EXPECT_GT(w, 1);
}

} // namespace
