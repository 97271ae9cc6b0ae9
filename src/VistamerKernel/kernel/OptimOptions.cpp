/*
 * Fills the option record from a preset or from the pictures' EXIF data, and answers questions
 * about the result for the run and its log. A preset starts from a reset record, so earlier option
 * values are lost except the few carried across. The automatic settings overwrite grouping,
 * handling and scopes without consulting automaticSettings, so the caller decides whether they
 * run, and running them after a preset replaces that preset's choices. The counting, pass and text
 * queries only read the flags.
 */
#include "VistamerKernel/kernel/OptimOptions.h"
#include "ZTools/QtContainerCopy.h"

#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QMap>
#include <QSet>

namespace {
// Six significant digits hide the float-to-double tail: 0.1f prints as 0.1, not 0.100000001.
QString real(double v) { return QString::number(v, 'g', 6); }

QString flag(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
} // namespace

VOX_QT_CONTAINER_COPY_BEGIN
OptimOptions::OptimOptions(const OptimOptions &other) = default;
OptimOptions &OptimOptions::operator=(const OptimOptions &other) = default;
VOX_QT_CONTAINER_COPY_END
OptimOptions::OptimOptions(OptimOptions &&other) noexcept = default;
OptimOptions &OptimOptions::operator=(OptimOptions &&other) noexcept = default;
OptimOptions::~OptimOptions() = default;

void OptimOptions::Reset()
{
    // The kept members move into a fresh record that then replaces this one, so a newly added
    // member is reset by its initialiser alone; one that has to survive needs its own line here.
    OptimOptions fresh;
    fresh.cam_positions = std::move(cam_positions);
    fresh.matLGLink = std::move(matLGLink);
    fresh.hardlinkGroups = std::move(hardlinkGroups);
    fresh.rectA = rectA;
    fresh.rectB = rectB;
    *this = std::move(fresh);
}

void OptimOptions::ApplyPreset(int preset, bool doubleCbpThreshold)
{
    if (preset == PresetCustom)
        return;
    // Read before Reset, which would turn both into -1.
    const int disto = distoHandling;
    const int offsets = offsetsHandling;
    Reset();
    automaticSteps = false;
    optFocal = true;
    optPos = true;
    distoHandling = disto;
    offsetsHandling = offsets;
    cleanPoints = false;
    cleanLinks = false;

    // The step columns of every preset, in one place.
    auto steps = [this](bool go, bool lg, bool grid, bool matrix, bool final1, bool lens1, bool final2, bool lens2,
                        bool ga, bool points, bool links) {
        // The arguments are positional. PresetStrong, for example, leaves only gridLG, matrixLG
        // and optFinal2 off.
        useGO = go;
        optLG = lg;
        gridLG = grid;
        matrixLG = matrix;
        optFinal1 = final1;
        optLens1 = lens1;
        optFinal2 = final2;
        optLens2 = lens2;
        stepGeomAnalysis = ga;
        cleanPoints = points;
        cleanLinks = links;
    };
    switch (preset) {
    case PresetStrong: steps(true, true, false, false, true, true, false, true, true, true, true); break;
    case PresetGigapixel:
        steps(false, true, false, false, false, false, true, false, false, false, true);
        cbpMode = 2;
        cbpThreshold = 5.0f;
        cbpLimit = 50;
        cbpLinkThreshold = 40.0f;
        break;
    case PresetImportUnknownPositions:
        steps(false, false, false, true, true, true, false, true, false, false, true);
        focalHandling = 1;
        automaticSettings = false;
        focalScope = 0;
        distoScope = 2;
        // Replaces the offsetsHandling carried over above, while distoHandling keeps the caller's
        // value in this preset.
        offsetsHandling = 0;
        cbpMode = 2;
        cbpThreshold = 5.0f;
        cbpLimit = 50;
        cbpLinkThreshold = 50.0f;
        break;
    case PresetImportGridHead:
        steps(false, false, true, false, true, true, false, true, true, true, true);
        automaticSettings = false;
        focalScope = 2;
        distoScope = 2;
        offsetScope = 2;
        cbpThreshold = 8.0f;
        break;
    case PresetNoCamera:
        steps(false, false, false, false, false, false, false, false, false, false, false);
        optCam = false;
        break;
    case PresetCalibratedRig:
        steps(false, false, true, false, false, false, false, true, true, true, false);
        calibratedRig = true;
        automaticSettings = false;
        groupingCriteria = 5;
        yprScope = 1;
        focalScope = 2;
        distoScope = 2;
        offsetScope = 1;
        distoHandling = 0;
        offsetsHandling = 8;
        cbpThreshold = 8.0f;
        stepGeomAnalysis_threshold = 0.07f;
        break;
    default: // Quick: 0, 3 and every number not listed
        steps(false, false, false, false, true, true, false, false, false, false, false);
        break;
    }
    // Runs after the switch so that it doubles the preset's own threshold: 8 becomes 16 for
    // PresetImportGridHead, and the default 5 becomes 10 for Quick. PresetCustom has returned
    // before this point.
    if (doubleCbpThreshold)
        cbpThreshold *= 2.0f;
}

void OptimOptions::ApplyAutomaticSettings(const QList<ImageDef *> &pictures, const QList<StackDef *> &stacks,
                                          bool hardLinked)
{
    groupingCriteria = 0;
    focalHandling = distoHandling = offsetsHandling = Automatic;
    multipleVPHandling = 0;
    yprScope = PerPicture;
    focalScope = distoScope = offsetScope = WholePanorama;
    hScope = PerPicture;

    // Only the first stack decides; an empty list or a null first entry counts as not stacked.
    const bool stacked = !stacks.isEmpty() && stacks.first() && stacks.first()->images.size() > 1;
    bool allExif = true;
    bool noneExif = true;
    // A null picture counts as one without EXIF. With no pictures both flags stay true, all the
    // sets stay empty, and the chain below ends at criterion 0 with per-picture scopes.
    for (const ImageDef *p : pictures) {
        const bool exif = p && p->HasExif();
        allExif = allExif && exif;
        noneExif = noneExif && !exif;
    }
    // Only the number of distinct keys of each kind matters.
    QSet<QString> lenses, focals, models, combined;
    for (const ImageDef *p : pictures) {
        const QString lens = QString::number(p ? p->GetLensModel() : 0);
        lenses.insert(lens);
        // Focals and models are gathered only when every picture has EXIF; the two branches for
        // missing EXIF do not use these counts.
        if (allExif && p) {
            const QString focal = QString::number(p->exif.focal35mm, 'g', 6);
            focals.insert(focal);
            models.insert(p->exif.model);
            combined.insert(lens + QLatin1Char('/') + focal + QLatin1Char('/') + p->exif.model);
        }
    }
    const int n = pictures.size();
    const int L = lenses.size(), F = focals.size(), M = models.size(), C = combined.size();
    auto choose = [this](int criterion, int scope) {
        groupingCriteria = criterion;
        focalScope = distoScope = offsetScope = scope;
    };
    // The order of the tests matters: missing EXIF is settled first, because the counts compared
    // further down are complete only when all pictures have it.
    if (!allExif && noneExif) {
        choose(7, PerGroup);
        noExif = true;
    } else if (!allExif) {
        choose(8, PerGroup);
    } else if (C == 1) {
        choose(stacked ? 5 : 0, WholePanorama);
        // The one case where orientations are shared: a single lens, focal and model combination,
        // stacked and hard linked.
        if (stacked && hardLinked)
            yprScope = PerGroup;
    } else if (C > F && C > M && C > L) {
        // No single property tells all combinations apart. Two lenses each used at the same two
        // focals on one model give L=2, F=2, M=1, C=4, so each picture gets its own parameters.
        choose(0, PerPicture);
    } else if (L >= F && L >= M) {
        // The property with the most distinct values becomes the criterion, ties going to lens,
        // then model. Twelve pictures from two lenses, each with its own focal, on one model give
        // L=2, F=2, C=2 and criterion 3. When the values are as many as the pictures, groups would
        // hold one picture each, so the scopes become per picture.
        L < n ? choose(3, PerGroup) : choose(0, PerPicture);
    } else if (M >= F && M >= L) {
        M < n ? choose(1, PerGroup) : choose(0, PerPicture);
    } else {
        F < n ? choose(2, PerGroup) : choose(0, PerPicture);
    }
}

void OptimOptions::ApplyAutomaticSettings(const QVector<QSharedPointer<ImageDef>> &pictures,
                                          const QList<StackDef *> &stacks, bool hardLinked)
{
    // Borrowed pointers; the shared pointers in the argument keep the pictures alive during the
    // call.
    QList<ImageDef *> plain;
    plain.reserve(pictures.size());
    for (const QSharedPointer<ImageDef> &p : pictures)
        plain.append(p.data());
    ApplyAutomaticSettings(plain, stacks, hardLinked);
}

int OptimOptions::EnabledStepCount() const
{
    // useGO is left out because it only modifies the optLG pass. A requested and an automatic
    // geometry analysis count separately, so both together add two.
    const bool steps[] = {flagSO,    optLG,    gridLG,           matrixLG,    optFinal1,  optLens1,
                          optFinal2, optLens2, stepGeomAnalysis, cleanPoints, cleanLinks, geomAnalysisRequested,
                          detectPair, keepPositions};
    int count = 0;
    for (bool s : steps)
        count += s ? 1 : 0;
    return count;
}

bool OptimOptions::HasOptimisationPass() const
{
    // Cleaning, pair detection and an editor's geomAnalysisRequested do not make this true on
    // their own.
    return optLG || matrixLG || gridLG || optFinal1 || optLens1 || optFinal2 || optLens2 || stepGeomAnalysis;
}

QString OptimOptions::ParametersText() const
{
    // Each piece brings its own leading space, so non-empty text starts with one; the handling
    // entries are written unconditionally.
    QString t;
    if (optFocal)
        t += QLatin1String(" Focal");
    if (optPos)
        t += QLatin1String(" Pos");
    if (optCam)
        t += QLatin1String(" Cam");
    if (cam_focalProvided) {
        t += QLatin1String(" Focale(");
        // Every value is followed by a space, so 35 and 50 give " Focale(35 50 )".
        for (float f : cam_focal)
            t += QStringLiteral("%1 ").arg(real(f));
        t += QLatin1Char(')');
    }
    if (cam_distortionProvided)
        t += QStringLiteral(" Distor(%1,%2,%3)").arg(real(cam_k1), real(cam_k2), real(cam_k3));
    if (cam_positionProvided)
        t += QLatin1String(" Locations");
    t += QStringLiteral(" FocalHandling(%1)").arg(focalHandling);
    t += QStringLiteral(" ModelHandling_disto(%1)").arg(distoHandling);
    t += QStringLiteral(" ModelHandling_offset(%1)").arg(offsetsHandling);
    t += QStringLiteral(" MultipleVPHandling(%1)").arg(multipleVPHandling);
    if (flagSO)
        t += QLatin1String(" SO");
    if (flagSOH)
        t += QLatin1String(" SOH");
    if (optLG)
        t += QStringLiteral(" LG(%1)").arg(flag(useGO));
    if (matrixLG)
        t += QStringLiteral(" MLG(%1,%2,%3,%4)").arg(matLGMode).arg(matLGRow).arg(matLGStack).arg(flag(matLG360));
    if (gridLG)
        t += QLatin1String(" Grid");
    if (optFinal1)
        t += QLatin1String(" F1");
    if (cleanLinks)
        t += QStringLiteral(" CBL(%1)").arg(real(cblThreshold));
    if (optLens1)
        t += QLatin1String(" L1");
    // Either flag yields the same single entry, so the text does not show which one asked for the
    // analysis.
    if (geomAnalysisRequested || stepGeomAnalysis)
        t += QStringLiteral(" GA(%1)").arg(gaMode);
    if (detectPair)
        t += QStringLiteral(" DP(%1,%2)").arg(detectPairA).arg(detectPairB);
    if (cleanPoints)
        t += QStringLiteral(" CBP(%1,%2,%3)").arg(cbpMode).arg(real(cbpThreshold)).arg(cbpLimit);
    if (optFinal2)
        t += QLatin1String(" F2");
    if (optLens2)
        t += QLatin1String(" L2");
    if (hardlink)
        t += QLatin1String(" Hardlinks");
    return t;
}
