/*
 * Builds a Ceres least-squares problem from colour constraints, solves it and writes the fitted
 * coefficients back into the panorama's colour transforms. EqualizeColorTransforms is the full
 * run: it resets the transforms, enables or masks the constraints and calls SolveColorProblem.
 * That function has a ColorProblem register residuals and bounds, solves, then copies the blocks
 * back. ColorProblem owns the array of doubles that the solver changes in place, and the residual
 * functors read it through lists of block pointers. The reset must precede the solve, because
 * start exposures and gradients are read from the transforms.
 */
#include "VistamerKernel/preview/ColorEqualization.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZImage/colour/ColorTrf.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZNumber.h"
#include "ZTools/ZTools.h"

#include <ceres/ceres.h>

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// The transform a residual evaluates: a fresh default record with the
// picture's type and gammas, its reset exposure and the current parameters.
// Evaluated in double: the solver's difference steps (down to 1.5e-8 for a
// parameter at 0) vanish in single precision, and parameters starting at 0
// (exposure logarithms, tone, vignetting) would never move.
struct TrialTransform
{
    ColorCoefficientsT<double> c;
    int type = 2;
};

// positions maps a block kind to its index in parameters, with -1 for a kind the picture lacks;
// such a kind keeps the record's default, or the given dT for exposure.
TrialTransform trialTransform(int type, double dT, float inputGamma, const std::array<int, 4> &positions,
                              double const *const *parameters)
{
    TrialTransform t;
    t.type = type;
    // SolveColorProblem stores the same version beside the fitted coefficients, so the two numbers
    // must change together.
    t.c.version = 2;
    t.c.inputGamma = double(inputGamma);
    t.c.dT = dT;
    if (positions[ColorProblem::Exposure] >= 0) {
        const double *e = parameters[positions[ColorProblem::Exposure]];
        // Flag 4 wins over flag 2 and reads three values, so a picture with flag 4 needs an
        // exposure block of three. The exponential undoes the logarithm taken by InitExposureBlock
        // and keeps the exposure positive: e[0] = 0 gives dT = 1.
        if (type & 4) {
            t.c.dT = std::exp(e[0]);
            t.c.wbR = e[1];
            t.c.wbB = e[2];
        } else if (type & 2) {
            t.c.dT = std::exp(e[0]);
        }
    }
    if (positions[ColorProblem::Gamma] >= 0)
        t.c.oeG = parameters[positions[ColorProblem::Gamma]][0];
    if (positions[ColorProblem::Vignetting] >= 0) {
        const double *v = parameters[positions[ColorProblem::Vignetting]];
        t.c.v2 = v[0];
        t.c.v4 = v[1];
        t.c.v6 = v[2];
    }
    if (positions[ColorProblem::Gradient] >= 0) {
        const double *g = parameters[positions[ColorProblem::Gradient]];
        // This order is a contract with CarveBlocks, which fills the gradient block, and with
        // SolveColorProblem, which copies it back. Changing it in one place would swap
        // coefficients silently.
        double *dst[6] = {&t.c.gxR, &t.c.gx, &t.c.gxB, &t.c.gyR, &t.c.gy, &t.c.gyB};
        for (int k = 0; k < 6; ++k)
            *dst[k] = g[k];
    }
    return t;
}

} // namespace

// One constraint: A's colour carried into B and compared with B's colour, and
// the same the other way round.
struct ColorPairResidual
{
    int typeA = 2, typeB = 2;
    double dTA = 1.0, dTB = 1.0;
    std::array<int, 4> positionsA{{-1, -1, -1, -1}};
    std::array<int, 4> positionsB{{-1, -1, -1, -1}};
    const ColorConstraint *constraint = nullptr;
    float gammaInA = 2.2f, gammaOutA = 2.2f, gammaInB = 2.2f, gammaOutB = 2.2f;

    // Writes six residuals: 0 to 2 compare A carried into B, 3 to 5 compare B carried into A.
    // Using both directions keeps the fit from favouring the scale of one picture.
    bool operator()(double const *const *parameters, double *residuals) const
    {
        const ColorConstraint &k = *constraint;
        const TrialTransform A = trialTransform(typeA, dTA, gammaInA, positionsA, parameters);
        const TrialTransform B = trialTransform(typeB, dTB, gammaInB, positionsB, parameters);
        double LA[3], LB[3];
        A.c.LightningFactors(k.posA[0], k.posA[1], k.radius2A, LA[0], LA[1], LA[2]);
        B.c.LightningFactors(k.posB[0], k.posB[1], k.radius2B, LB[0], LB[1], LB[2]);
        double a[3], b[3];
        // The light factors are applied to the pixel values before the tone curve is undone, so on
        // the way back they have to be divided out after the other picture's curve.
        for (int c = 0; c < 3; ++c) {
            a[c] = double(k.colorA[c]) * LA[c];
            b[c] = double(k.colorB[c]) * LB[c];
        }
        A.c.PixelToRadiance(a[0], a[1], a[2]);
        B.c.PixelToRadiance(b[0], b[1], b[2]);
        // The pictures cross over here: radiance that came from A goes through B's curve, and the
        // reverse. Both colours must already be radiances at this point.
        B.c.RadianceToPixel(a[0], a[1], a[2]);
        A.c.RadianceToPixel(b[0], b[1], b[2]);
        for (int c = 0; c < 3; ++c) {
            // Dividing by the target's light factor returns to the colour as it was sampled. With
            // a[c] = 0.2 after the transfer, LB[c] = 0.5 and colorB[c] = 0.4, the residual is 0.2
            // / 0.5 - 0.4 = 0.
            residuals[c] = a[c] / LB[c] - double(k.colorB[c]);
            residuals[3 + c] = b[c] / LA[c] - double(k.colorA[c]);
        }
        return true;
    }
};

// The gauge of one layer: the product of its exposures and of its red and
// blue factors stay where they started.
struct ExposuresResidual
{
    // Block sizes in the order of the parameter blocks; a size of 1 means exposure without white
    // balance.
    std::vector<int> sizes;
    double target = 1.0;

    bool operator()(double const *const *parameters, double *residuals) const
    {
        double e = 1.0, r = 1.0, b = 1.0;
        for (size_t k = 0; k < sizes.size(); ++k) {
            e *= std::exp(parameters[k][0]);
            if (sizes[k] > 1)
                r *= parameters[k][1];
            if (sizes[k] > 2)
                b *= parameters[k][2];
        }
        // For exposures that start at 1 and 4 the target is 4: a move to 2 and 2 costs nothing,
        // while 2 and 4 gives 4 - 8 = -4. Red and blue have the fixed target 1, and blocks without
        // white balance leave those products untouched.
        residuals[0] = target - e;
        residuals[1] = 1.0 - r;
        residuals[2] = 1.0 - b;
        return true;
    }
};

namespace {

class ProgressCallback : public ceres::IterationCallback
{
public:
    // Keeps a reference, not a copy, so the function passed in must outlive the solve; a temporary
    // would dangle.
    explicit ProgressCallback(const std::function<void()> &step) : onStep(step) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary &) override
    {
        // An empty function is allowed and means no progress reports. The return value lets the
        // solver go on, so the callback cannot cancel a run.
        if (onStep)
            onStep();
        return ceres::SOLVER_CONTINUE;
    }

private:
    const std::function<void()> &onStep;
};

ceres::NumericDiffOptions diffOptions()
{
    ceres::NumericDiffOptions o;
    // The step is relative to the parameter's magnitude: a factor of 1.0 is probed at 1.0 plus and
    // minus 1e-6, while a parameter at 0 falls back to the solver's own minimum step.
    o.relative_step_size = 1e-6;
    return o;
}

// A central-difference cost function owning its functor.
template <typename Functor>
ceres::CostFunction *dynamicCost(Functor *functor, const std::vector<int> &sizes, int residuals)
{
    auto *cost = new ceres::DynamicNumericDiffCostFunction<Functor, ceres::CENTRAL>(functor, ceres::TAKE_OWNERSHIP,
                                                                                    diffOptions());
    for (int size : sizes)
        cost->AddParameterBlock(size);
    cost->SetNumResiduals(residuals);
    return cost;
}

// Picks the first library in order of preference that this Ceres build supports, since naming one
// that is not built in makes the solver refuse its options.
ceres::SparseLinearAlgebraLibraryType sparseLibrary()
{
    const ceres::SparseLinearAlgebraLibraryType order[] = {ceres::CX_SPARSE, ceres::SUITE_SPARSE, ceres::EIGEN_SPARSE};
    for (ceres::SparseLinearAlgebraLibraryType t : order)
        if (ceres::IsSparseLinearAlgebraLibraryTypeAvailable(t))
            return t;
    return ceres::EIGEN_SPARSE;
}

} // namespace

// Later layers overwrite earlier ones, so a picture listed in layers 0 and 2 ends up in 2. Entries
// that name no existing picture are skipped.
QVector<int> ColorLayerOfPictures(const PanoDef &definition)
{
    const int n = definition.images.size();
    QVector<int> layerOf(n, 0);
    for (int l = 0; l < definition.layers.size(); ++l)
        for (const BlendedLayerImage &entry : definition.layers[l].images)
            if (entry.index >= 0 && entry.index < n)
                layerOf[entry.index] = l;
    return layerOf;
}

void DisableCrossLayerConstraints(const ColorSolveInput &input)
{
    if (!input.definition || !input.constraints)
        return;
    const QVector<int> layerOf = ColorLayerOfPictures(*input.definition);
    auto layer = [&](int i) { return i >= 0 && i < layerOf.size() ? layerOf[i] : 0; };
    // Assigns the flag in both directions, so a constraint disabled earlier is enabled again when
    // its pictures share a layer. A picture index outside the list counts as layer 0.
    for (ColorConstraint &c : *input.constraints)
        c.enabled = layer(c.imageA) == layer(c.imageB);
}

QString ColorCameraKey(const PanoDef &definition, int i)
{
    const ImageDef *picture = i < definition.images.size() ? definition.images[i].data() : nullptr;
    const int lens = i < definition.cameras.size() ? definition.cameras[i].lens : 0;
    const QString maker = picture ? picture->exif.maker : QString();
    const QString model = picture ? picture->exif.model : QString();
    const int w = picture ? picture->GetWidth() : 0, h = picture ? picture->GetHeight() : 0;
    // The size enters as a pixel count, so 4000 x 3000 and 3000 x 4000 both give 12000000 and
    // portrait and landscape shots share a group. The product is taken in 64 bits, as 50000 x
    // 50000 would overflow an int. A missing picture contributes empty names and 0.
    return QStringLiteral("%1-%2-%3-%4").arg(lens).arg(maker, model).arg(qint64(w) * h);
}

// Decides the grouping and reserves the storage; the blocks stay null until CarveBlocks. The count
// is capped by the number of transforms, so later loops can index colorTrfs directly.
ColorProblem::ColorProblem(PanoDef &def, const ColorSolveInput &in)
    : definition(def), input(in), pictureCount(std::min(in.pictureCount, def.colorTrfs.size()))
{
    const int n = pictureCount;
    QStringList keys;
    cameraGroup.resize(n);
    for (int i = 0; i < n; ++i) {
        const QString key = ColorCameraKey(def, i);
        int g = keys.indexOf(key);
        if (g < 0) {
            g = keys.size();
            keys.append(key);
        }
        cameraGroup[i] = g;
    }
    gaugeGroup.fill(0, n);
    // Any non-zero setting gives one gauge per layer, whereas EqualizeColorTransforms masks
    // constraints just for the value 1. The resize covers picture and transform lists of different
    // length, with added entries falling into group 0.
    if (def.eqPerLayer() != 0) {
        gaugeGroup = ColorLayerOfPictures(def);
        gaugeGroup.resize(n);
        // At least one group exists even without layers. Its expected size is then 0, which
        // AddResiduals takes as no gauge.
        gaugeExpectedSize.fill(0, std::max(1, def.layers.size()));
        for (int l = 0; l < def.layers.size(); ++l)
            gaugeExpectedSize[l] = def.layers[l].images.size();
    } else {
        gaugeExpectedSize = QVector<int>(1, n);
    }
    gammaCount.fill(0, keys.size());
    vignettingCount.fill(0, keys.size());
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        const ColorTrf &t = def.colorTrfs[i];
        const int g = cameraGroup[i];
        gammaCount[g] = std::max(gammaCount[g], ColorTrf::GammaParameterCount());
        // The group takes the largest count among its pictures, so one picture that fits
        // vignetting is enough to give its camera a block.
        vignettingCount[g] = std::max(vignettingCount[g], t.VignettingParameterCount());
        total += size_t(t.ExposureParameterCount() + t.GradientParameterCount());
    }
    for (int g = 0; g < keys.size(); ++g)
        total += size_t(gammaCount[g] + vignettingCount[g]);
    // The total must match what CarveBlocks hands out, because carving does no bounds check. Two
    // pictures of one camera with counts of 1 for gamma, 3 for vignetting and 1 for each exposure
    // need 1 + 3 + 1 + 1 = 6 doubles. The array must not be resized afterwards, since the blocks
    // point into it.
    storage.assign(total, 0.0);
    blocks.assign(size_t(n), {{nullptr, nullptr, nullptr, nullptr}});
    // Up to a norm of 0.12 over a pair's six residuals the cost is the plain square; beyond that
    // it grows linearly, so mismatched overlaps pull less. A norm of 0.3 costs 2 * 0.12 * 0.3 -
    // 0.0144 = 0.0576 instead of 0.09.
    huber = std::make_unique<ceres::HuberLoss>(0.12);
}

// Defined here because the header just forward-declares ceres::LossFunction, and deleting the
// unique_ptr's object needs the full type.
ColorProblem::~ColorProblem() = default;

void ColorProblem::InitExposureBlock(const ColorTrf &t, double *block)
{
    // Start values outside the bounds would make the solve refuse to start;
    // they begin at the nearest bound.
    const float *lower = ColorTrf::ExposureLowerBounds(), *upper = ColorTrf::ExposureUpperBounds();
    // A dT that is zero, negative or not a number has no usable logarithm and starts at the lower
    // bound; dT = 1 starts at 0.
    const double e0 = t.dT > 0.0f ? std::log(double(t.dT)) : double(lower[0]);
    block[0] = std::clamp(std::isnan(e0) ? 0.0 : e0, double(lower[0]), double(upper[0]));
    if (t.ExposureParameterCount() == 3) {
        // The check for NaN comes before the clamp, because std::clamp passes NaN through
        // unchanged.
        block[1] = std::clamp(std::isnan(t.wbR) ? 1.0 : double(t.wbR), double(lower[1]), double(upper[1]));
        block[2] = std::clamp(std::isnan(t.wbB) ? 1.0 : double(t.wbB), double(lower[2]), double(upper[2]));
    }
}

// Starts again at the front of the storage and refills it from the transforms, so a second call
// discards solved values that were not copied back.
void ColorProblem::CarveBlocks()
{
    registered.clear();
    size_t next = 0;
    auto carve = [&](int size) {
        double *p = storage.data() + next;
        next += size_t(size);
        return p;
    };
    const int groups = gammaCount.size();
    std::vector<double *> gammaBlocks(size_t(groups), nullptr), vignettingBlocks(size_t(groups), nullptr);
    for (int g = 0; g < groups; ++g)
        if (gammaCount[g] > 0) {
            gammaBlocks[size_t(g)] = carve(gammaCount[g]);
            // Shared blocks start at 0 and not at a stored coefficient, since the pictures of a
            // group could hold different ones.
            std::fill_n(gammaBlocks[size_t(g)], gammaCount[g], 0.0);
            registered.push_back(
                {gammaBlocks[size_t(g)], gammaCount[g], ColorTrf::GammaLowerBounds(), ColorTrf::GammaUpperBounds()});
        }
    for (int g = 0; g < groups; ++g)
        if (vignettingCount[g] > 0) {
            vignettingBlocks[size_t(g)] = carve(vignettingCount[g]);
            std::fill_n(vignettingBlocks[size_t(g)], vignettingCount[g], 0.0);
            // Null bound tables mark the block as unbounded, and AddResiduals skips it when
            // setting bounds.
            registered.push_back({vignettingBlocks[size_t(g)], vignettingCount[g], nullptr, nullptr});
        }
    gauges.assign(size_t(gaugeExpectedSize.size()), Gauge());
    for (int i = 0; i < pictureCount; ++i) {
        const ColorTrf &t = definition.colorTrfs[i];
        std::array<double *, 4> &b = blocks[size_t(i)];
        b = {{nullptr, nullptr, nullptr, nullptr}};
        const int w = t.ExposureParameterCount();
        if (w > 0) {
            b[Exposure] = carve(w);
            InitExposureBlock(t, b[Exposure]);
            registered.push_back({b[Exposure], w, ColorTrf::ExposureLowerBounds(), ColorTrf::ExposureUpperBounds()});
            const int gauge = gaugeGroup[i];
            if (gauge >= 0 && size_t(gauge) < gauges.size()) {
                gauges[size_t(gauge)].blocks.push_back(b[Exposure]);
                gauges[size_t(gauge)].sizes.push_back(w);
                // Multiplies the start value after clamping, not the picture's dT, so the gauge
                // residual is 0 when the solve begins.
                gauges[size_t(gauge)].product *= std::exp(b[Exposure][0]);
            }
        }
        b[Gamma] = gammaBlocks[size_t(cameraGroup[i])];
        // A picture that does not fit vignetting stays without the block even if others of its
        // camera have one; the write-back then leaves its coefficients alone.
        if (t.VignettingParameterCount() > 0)
            b[Vignetting] = vignettingBlocks[size_t(cameraGroup[i])];
        if (t.GradientParameterCount() > 0) {
            b[Gradient] = carve(6);
            const float g[6] = {t.gxR, t.gx, t.gxB, t.gyR, t.gy, t.gyB};
            for (int k = 0; k < 6; ++k)
                b[Gradient][k] = double(g[k]);
            registered.push_back({b[Gradient], 6, ColorTrf::GradientLowerBounds(), ColorTrf::GradientUpperBounds()});
        }
    }
}

// The image indices must be in range, which AddResiduals checks first. Two pictures of one camera
// with just exposure and gamma give the list {exposure A, exposure B, gamma}, with A at positions
// 0 and 2 and B at 1 and 2.
ColorProblem::PairParameters ColorProblem::PairParametersOf(const ColorConstraint &c) const
{
    PairParameters list;
    const std::array<double *, 4> &a = blocks[size_t(c.imageA)];
    const std::array<double *, 4> &b = blocks[size_t(c.imageB)];
    const int sizeOf[4] = {0, 1, 3, 6};
    auto exposureSize = [&](int i) { return definition.colorTrfs[i].ExposureParameterCount(); };
    auto add = [&](double *p, int size) {
        list.blocks.push_back(p);
        list.sizes.push_back(size);
        return int(list.blocks.size()) - 1;
    };
    if (a[Exposure])
        list.positionsA[Exposure] = add(a[Exposure], exposureSize(c.imageA));
    if (b[Exposure])
        list.positionsB[Exposure] = add(b[Exposure], exposureSize(c.imageB));
    for (int kind : {int(Gamma), int(Vignetting)}) {
        const int size = kind == Gamma ? 1 : 3;
        if (a[kind])
            list.positionsA[kind] = add(a[kind], size);
        // Pictures of one camera point to the same block here. Ceres rejects a residual block that
        // names a parameter block twice, so B reuses A's position.
        if (b[kind])
            list.positionsB[kind] = b[kind] == a[kind] ? list.positionsA[kind] : add(b[kind], size);
    }
    if (a[Gradient])
        list.positionsA[Gradient] = add(a[Gradient], sizeOf[Gradient]);
    if (b[Gradient])
        list.positionsB[Gradient] = add(b[Gradient], sizeOf[Gradient]);
    return list;
}

void ColorProblem::AddResiduals(ceres::Problem &problem)
{
    CarveBlocks();
    for (size_t g = 0; g < gauges.size(); ++g) {
        const Gauge &gauge = gauges[g];
        // A gauge is added only if each picture counted for the group delivered an exposure block.
        // If a layer lists three pictures and one has a fixed exposure, two blocks arrive and the
        // gauge is left out.
        if (gaugeExpectedSize[int(g)] <= 0 || size_t(gaugeExpectedSize[int(g)]) != gauge.blocks.size())
            continue;
        auto *functor = new ExposuresResidual;
        functor->sizes = gauge.sizes;
        functor->target = gauge.product;
        problem.AddResidualBlock(dynamicCost(functor, gauge.sizes, 3), nullptr, gauge.blocks);
    }
    if (input.constraints) {
        // The functors keep the address of each constraint, so the vector must not be resized or
        // detached until the solve has ended. qAsConst keeps the loop itself from detaching it.
        for (const ColorConstraint &c : qAsConst(*input.constraints)) {
            if (!c.enabled || c.imageA < 0 || c.imageA >= pictureCount || c.imageB < 0 || c.imageB >= pictureCount)
                continue;
            const PairParameters list = PairParametersOf(c);
            if (list.blocks.empty())
                continue;
            const ColorTrf &ta = definition.colorTrfs[c.imageA];
            const ColorTrf &tb = definition.colorTrfs[c.imageB];
            auto *functor = new ColorPairResidual;
            functor->typeA = ta.GetType();
            functor->typeB = tb.GetType();
            functor->dTA = double(ta.dT);
            functor->dTB = double(tb.dT);
            functor->positionsA = list.positionsA;
            functor->positionsB = list.positionsB;
            functor->constraint = &c;
            functor->gammaInA = ta.inputGamma;
            functor->gammaOutA = ta.outputGamma;
            functor->gammaInB = tb.inputGamma;
            functor->gammaOutB = tb.outputGamma;
            // Every pair wraps the same Huber loss with its own weight. The wrapper must not own
            // it, or the shared object would be deleted more than once; the problem deletes the
            // wrappers.
            auto *loss = new ceres::ScaledLoss(huber.get(), double(c.weight), ceres::DO_NOT_TAKE_OWNERSHIP);
            problem.AddResidualBlock(dynamicCost(functor, list.sizes, 6), loss, list.blocks);
        }
    }
    for (const BlockRecord &r : registered) {
        // Ceres aborts when bounds are set on a block it does not know. A block is unknown if no
        // pair or gauge uses it, for instance for a picture without enabled constraints; it then
        // keeps its start value.
        if (!r.lower || !problem.HasParameterBlock(r.data))
            continue;
        for (int k = 0; k < r.size; ++k) {
            problem.SetParameterLowerBound(r.data, k, double(r.lower[k]));
            problem.SetParameterUpperBound(r.data, k, double(r.upper[k]));
        }
    }
}

float SolveColorProblem(const ColorSolveInput &input, int maxIterations, int threads,
                        const std::function<void()> &onIteration, QString *report)
{
    if (!input.definition)
        return 0.0f;
    PanoDef &def = *input.definition;
    // The problem refers to the blocks and the loss of colorProblem: it is
    // declared after it, so it goes first.
    ColorProblem colorProblem(def, input);
    ceres::Problem problem;
    colorProblem.AddResiduals(problem);

    ceres::Solver::Options options;
    options.max_num_iterations = maxIterations;
    options.linear_solver_type = ceres::SPARSE_NORMAL_CHOLESKY;
    options.sparse_linear_algebra_library_type = sparseLibrary();
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    options.num_threads = threads > 0 ? threads : std::max(1, ZTools::threadCount());
    // The options hold a bare pointer to this object, so it has to live until Solve returns.
    ProgressCallback progress(onIteration);
    options.callbacks.push_back(&progress);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    if (report)
        *report = QString::fromStdString(summary.FullReport());

    for (int i = 0; i < colorProblem.pictureCount; ++i) {
        ColorTrf &t = def.colorTrfs[i];
        const std::array<double *, 4> &b = colorProblem.blocks[size_t(i)];
        // Mirrors trialTransform: the same flag order and the same exponential, so the stored
        // transform matches what the residuals evaluated, rounded to float.
        if (b[ColorProblem::Exposure]) {
            const double *e = b[ColorProblem::Exposure];
            if (t.GetType() & 4) {
                t.dT = float(std::exp(e[0]));
                t.wbR = float(e[1]);
                t.wbB = float(e[2]);
            } else if (t.GetType() & 2) {
                t.dT = float(std::exp(e[0]));
            }
        }
        if (b[ColorProblem::Gamma])
            t.oeG = float(b[ColorProblem::Gamma][0]);
        if (b[ColorProblem::Vignetting]) {
            t.v2 = float(b[ColorProblem::Vignetting][0]);
            t.v4 = float(b[ColorProblem::Vignetting][1]);
            t.v6 = float(b[ColorProblem::Vignetting][2]);
        }
        if (const double *g = b[ColorProblem::Gradient]) {
            float *dst[6] = {&t.gxR, &t.gx, &t.gxB, &t.gyR, &t.gy, &t.gyB};
            for (int k = 0; k < 6; ++k)
                *dst[k] = float(g[k]);
        }
        t.version = 2;
    }
    const double n = summary.num_residuals > 0 ? double(summary.num_residuals) : 1.0;
    // Ceres reports half the sum of the losses, so this is a scaled error after weights and Huber
    // flattening, gauge terms included. A final cost of 0.02 over 600 residuals gives 255 *
    // sqrt(0.02 / 600), about 1.47.
    return float(255.0 * std::sqrt(summary.final_cost / n));
}

QStringList ColorTransformLogLines(const QVector<ColorTrf> &transforms, const QVector<float> &exifExposures)
{
    QStringList lines;
    for (int i = 0; i < transforms.size(); ++i) {
        const ColorTrf &t = transforms[i];
        // A list shorter than the transforms is allowed; missing entries print as 1.
        const double exif = double(exifExposures.value(i, 1.0f));
        lines << QStringLiteral("    %1 : %2 | dT exif %3 | ")
                     .arg(i, 3)
                     .arg(t.GetType(), 2)
                     .arg(ZNumber::fromDouble(exif, 'f', 3).rightJustified(5, QLatin1Char(' ')))
                + t.DebugText()
                + QStringLiteral(" | GammaIO %2 %3")
                      .arg(ZNumber::fromFloat(t.inputGamma), ZNumber::fromFloat(t.outputGamma))
                + QLatin1String("\n");
    }
    return lines;
}

void EqualizeColorTransforms(PanoDef &def, QVector<ColorConstraint> &constraints, ZMessageProvider *reporter,
                             const std::function<void()> &onIteration, int threads)
{
    const int n = def.colorTrfs.size();
    // Returns before anything is touched, so the transforms keep their coefficients and the dirty
    // flag stays as it was.
    if (constraints.isEmpty())
        return;
    for (int i = 0; i < n; ++i) {
        ColorTrf &t = def.colorTrfs[i];
        // A picture without a usable EXIF exposure (missing, 0) starts at 1:
        // the logarithm of the start must be a number.
        const float exif = def.eqMode() == 2 ? def.exifExposures.value(i, 1.0f) : 1.0f;
        t.exifExposure = std::isfinite(exif) && exif > 0.0f ? exif : 1.0f;
        t.ResetCorrection();
    }
    if (reporter) {
        reporter->log(QStringLiteral("HISTOGRAM EQUALIZATION\n"), QVariant());
        reporter->log(QStringLiteral("   Number of constraints %1\n").arg(constraints.size()), QVariant());
        reporter->log(QStringLiteral("   Mode %1\n").arg(def.eqMode()), QVariant());
    }
    // The caller may pass the same constraints again after a run that masked some, so the flags
    // are renewed before the layer setting is applied.
    for (ColorConstraint &c : constraints)
        c.enabled = true;
    ColorSolveInput input;
    input.pictureCount = n;
    input.definition = &def;
    input.constraints = &constraints;
    if (def.eqPerLayer() == 1)
        DisableCrossLayerConstraints(input);
    QString report;
    // The report text is requested only when there is a reporter to log it.
    def.colorRms() = double(SolveColorProblem(input, 100, threads, onIteration, reporter ? &report : nullptr));
    if (reporter) {
        reporter->log(report + QLatin1String("\n"), QVariant());
        for (const QString &line : ColorTransformLogLines(def.colorTrfs, def.exifExposures))
            reporter->log(line, QVariant());
    }
    def.colorEqualizationDirty = false;
}

float EqualizePanoramaColors(PanoDef &definition, ZMessageProvider *reporter)
{
    QVector<ColorConstraint> constraints = ComputeColorConstraints(definition, reporter);
    // The empty function means no progress steps; ProgressCallback tests for it.
    EqualizeColorTransforms(definition, constraints, reporter, std::function<void()>());
    return float(definition.colorRms());
}

void CRenderPreview::ColorEqualization()
{
    if (!flags.ColorEq || colorConstraints.isEmpty())
        return;
    // The stage length of 100 equals the iteration limit used by EqualizeColorTransforms; change
    // both together. A solve that converges early emits fewer steps.
    emit ProgressNextStage(0, 100, tr("Color equalization"));
    EqualizeColorTransforms(*definition, colorConstraints, this, [this]() { emit ProgressStep(); });
}

// Runs the bare solve: no reset, no layer masking, and neither colorRms nor the dirty flag is
// updated, so those remain with the caller.
float CRenderPreview::SolveColors(const ColorSolveInput &input, int maxIterations)
{
    QString report;
    const float rms = SolveColorProblem(
        input, maxIterations, 0, [this]() { emit ProgressStep(); }, &report);
    log(report + QLatin1String("\n"), QVariant());
    return rms;
}

// The leading :: in the call selects the free function; without it the name would resolve to this
// method and recurse without end.
void CRenderPreview::DisableCrossLayerConstraints(const ColorSolveInput &input)
{
    ::DisableCrossLayerConstraints(input);
}

// Pairs the given transforms with the definition's EXIF exposures by index, so they must be in
// picture order.
void CRenderPreview::LogColorTransforms(const QVector<ColorTrf> &transforms)
{
    for (const QString &line : ColorTransformLogLines(transforms, definition->exifExposures))
        log(line, QVariant());
}
