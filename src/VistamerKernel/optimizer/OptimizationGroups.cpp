/*
 * Splits pictures into groups and decides, for the whole set and for each group, which lens
 * parameters are estimated. MakeGroups gives every picture a text key and hands the resulting
 * lists to SetGroups, which keeps the lists, the picture-to-group map and the property list in
 * step. ComputeProperties must follow a change of groups, because SetGroups only adjusts the
 * number of property records and not their content. Besides returning the properties, that step
 * writes start values into the cameras for what is not estimated.
 */
#include "VistamerKernel/optimizer/OptimizationGroups.h"

#include "VistamerKernel/kernel/OptimOptions.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZTools/QtContainerCopy.h"

#include <QMap>
#include <cmath>
#include <QRegularExpression>
#include <QSharedPointer>

OptimizationGroups::OptimizationGroups() = default;

int OptimizationGroups::GroupOf(int picture) { return groupOfPicture[picture]; }

int OptimizationGroups::GroupOfConst(int picture) const
{
    const auto it = groupOfPicture.find(picture);
    return it == groupOfPicture.end() ? 0 : it->second;
}

VOX_QT_CONTAINER_COPY_BEGIN
void OptimizationGroups::MakeGroups(const QList<int> &pictures, const QVector<Camera> &cameras,
                                    const QVector<QSharedPointer<ImageDef>> &descriptions, int criterion,
                                    const QVector<QVector<int>> &stacks)
{
    // Filled for the stack criteria alone; a picture listed in two stacks counts for the later
    // one.
    std::map<int, int> stackOf;
    if (criterion == 5 || criterion == 9 || criterion == 10)
        for (int s = 0; s < stacks.size(); ++s)
            for (int p : stacks[s])
                stackOf[p] = s;
    const int lastStack = stacks.size() - 1;
    // Loose pictures are numbered after the last stack, so none shares a key with a stack: with 3
    // stacks (0 to 2) they get 3, 4 and so on, each a group of its own.
    int counter = lastStack;
    // The match is not anchored and starts at the first digits followed by a hyphen:
    // "0012-left.jpg" gives "left.jpg", and "IMG12-3-a.jpg" gives "3-a.jpg".
    static const QRegularExpression suffix(QStringLiteral("(\\d+)-(.+)"));
    // Group numbers follow text order, not numeric order. Under criterion 7 with pictures 0 to 10
    // the keys sort as 0, 1, 10, 2, so picture 10 becomes group 2 and picture 2 becomes group 3.
    QMap<QString, QList<int>> byKey; // QString ordering compares the 16-bit code units
    for (int i = 0; i < pictures.size(); ++i) {
        const int p = pictures[i];
        const ImageDef *d = p >= 0 && p < descriptions.size() ? descriptions[p].data() : nullptr;
        const bool exif = d && d->HasExif();
        const Camera *c = p >= 0 && p < cameras.size() ? &cameras[p] : nullptr;
        const auto stack = stackOf.find(p);
        const bool inStack = stack != stackOf.end();
        QString key;
        switch (criterion) {
        case 1: key = exif ? d->exif.model : QStringLiteral("NO_EXIF"); break;
        // Six significant digits absorb tiny differences between focal values that should share a
        // group.
        case 2: key = exif ? QString::number(double(d->GetFocal35mm()), 'g', 6) : QStringLiteral("NO_EXIF"); break;
        case 3: key = c ? QString::number(c->lens) : QString(); break;
        // Pictures without a camera share the empty key, which sorts first and so becomes group 0.
        case 4: {
            const QRegularExpressionMatch m = d ? suffix.match(d->GetFileName()) : QRegularExpressionMatch();
            key = m.hasMatch() ? m.captured(2) : QString();
            break;
        }
        case 5: key = QString::number(inStack ? stack->second : ++counter); break;
        case 6: key = c ? QString::number(c->optimizationGroup) : QString(); break;
        case 7: key = QString::number(p); break;
        case 8: key = exif ? QStringLiteral("1") : QStringLiteral("0"); break;
        // Two groups at most: the first stack against the rest. A loose picture counts as first
        // only at the head of the list; criterion 10 mirrors this with the last stack and the end
        // of the list.
        case 9: key = inStack ? QString(stack->second == 0 ? "0" : "1") : QString(i == 0 ? "0" : "1"); break;
        case 10:
            key = inStack ? QString(stack->second == lastStack ? "1" : "0")
                          : QString(i == pictures.size() - 1 ? "1" : "0");
            break;
        default: break;
        }
        byKey[key].append(p);
    }
    QList<QList<int>> lists;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        lists.append(it.value());
    SetGroups(lists);
}

// Both passes may write to the cameras, so a coefficient can be reset because either the whole set
// or the picture's group leaves it out of the estimate.
void OptimizationGroups::ComputeProperties(const OptimOptions &options, const QList<int> &pictures,
                                           QVector<Camera> &cameras,
                                           const QVector<QSharedPointer<ImageDef>> &descriptions)
{
    globalProperties = PropertiesOf(pictures, options, cameras, descriptions);
    while (groupProperties.size() < groups.size())
        groupProperties.append(GroupProperties());
    for (int g = 0; g < groups.size(); ++g)
        groupProperties[g] = PropertiesOf(groups[g], options, cameras, descriptions);
}

// Works in three steps: the mask from the options, then the focal start values, then the
// distortion and offset values the mask leaves out. It is const for the groups only; the cameras
// passed in are changed.
GroupProperties OptimizationGroups::PropertiesOf(const QList<int> &set, const OptimOptions &options,
                                                 QVector<Camera> &cameras,
                                                 const QVector<QSharedPointer<ImageDef>> &descriptions) const
{
    // Indices without a camera are dropped here, so the loops below can index the cameras
    // directly.
    QList<int> members;
    for (int p : set)
        if (p >= 0 && p < cameras.size())
            members.append(p);
    const int n = members.size();
    auto description = [&descriptions](int p) -> const ImageDef * {
        return p < descriptions.size() ? descriptions[p].data() : nullptr;
    };
    bool allExif = true, allRectilinear = true, allFisheye = true;
    float focalSum = 0.0f;
    for (int p : members) {
        const ImageDef *d = description(p);
        allExif = allExif && d && d->HasExif();
        allRectilinear = allRectilinear && cameras[p].lens == 0;
        allFisheye = allFisheye && cameras[p].lens == 1;
        if (d)
            focalSum += float(d->exif.focal35mm);
    }
    GroupProperties props;
    // -1 decides by size (offsets are estimated below 1000 pictures), -2 turns them off, and any
    // other value is itself taken as mask bits.
    int mask = options.offsetsHandling == -1 ? (n < 1000 ? 8 : 0)
        : options.offsetsHandling == -2      ? 0
                                             : options.offsetsHandling;
    if (options.distoHandling == -1) {
        // A picture without a description adds nothing to the sum but counts in n. That does no
        // harm, as the mean only matters when every member has EXIF data.
        const float meanFocal = n > 0 ? focalSum / float(n) : 0.0f;
        // Rectilinear pictures with a mean focal of 35 get k1 and k2, with a mean of 85 only k1.
        // Fisheye sets, and sets where EXIF data is lacking somewhere, get both.
        mask |= (!allExif || (allRectilinear && meanFocal <= 50.0f) || allFisheye) ? (1 | 2) : 1;
    } else if (options.distoHandling != -2) {
        mask |= options.distoHandling;
    }
    props.parameterMask = mask;
    // Both values fix the focal: -2 leaves the cameras' value as it is, 0 first replaces it below.
    props.focalFixed = options.focalHandling == -2 || options.focalHandling == 0;
    if (options.focalHandling == 0) {
        const ImageImportSettings *settings = ZImageSettings();
        const double defaultFocal = settings ? double(settings->exifDefaultFocal35mm) : 50.0;
        for (int p : members) {
            const ImageDef *d = description(p);
            Camera &c = cameras[p];
            const bool exif = d && d->HasExif();
            if (c.lens == 1) {
                c.f = exif ? 2.0 * d->fisheyeRadius / (c.focal35Scale * d->exif.focal35mm) : M_PI;
            } else {
                // The default holds for pictures without EXIF data and for those whose recorded
                // focal is 0.
                c.f = defaultFocal * c.focal35Scale;
                if (exif && d->exif.focal35mm != 0.0)
                    c.f = d->exif.focal35mm * c.focal35Scale;
            }
        }
    }
    // The number of terms caps the mask: with 2 terms and all four bits set, k1, k2 and the
    // offsets are estimated and k3 is not.
    const int terms = distortionTerms;
    const bool k[3] = {terms >= 1 && (mask & 1), terms >= 2 && (mask & 2), terms >= 3 && (mask & 4)};
    const bool offsets = terms >= 1 && (mask & 8);
    // With everything estimated there is nothing to reset, and the cameras keep their current
    // values as the start.
    if (k[0] && k[1] && k[2] && offsets)
        return props;
    const float given[3] = {options.cam_k1, options.cam_k2, options.cam_k3};
    for (int p : members) {
        const ImageDef *d = description(p);
        const bool exif = d && d->HasExif();
        Camera &c = cameras[p];
        if (!offsets && options.offsetsHandling != -2) {
            c.offset_x = 0.0;
            c.offset_y = 0.0;
        }
        double *coefficient[3] = {&c.k1, &c.k2, &c.k3};
        const double stored[3] = {exif ? double(float(d->exif.k1)) : 0.0, exif ? double(float(d->exif.k2)) : 0.0,
                                  exif ? double(float(d->exif.k3)) : 0.0};
        for (int j = 0; j < 3; ++j) {
            if (k[j])
                continue;
            // A value of 0 in the options means "not given": the EXIF coefficient is then used, or
            // 0 without EXIF data. With handling -2 the camera keeps its own coefficient.
            if (given[j] != 0.0f)
                *coefficient[j] = double(given[j]);
            else if (options.distoHandling != -2)
                *coefficient[j] = stored[j];
        }
        // An estimated coefficient switches distortion on even while it is 0, since the solver may
        // move it away from 0.
        c.doKX = k[0] || k[1] || k[2] || c.k1 != 0.0 || c.k2 != 0.0 || c.k3 != 0.0;
    }
    return props;
}
VOX_QT_CONTAINER_COPY_END

void OptimizationGroups::SetGroups(const QList<QList<int>> &lists)
{
    groups = lists;
    groupOfPicture.clear();
    // A picture that stands in two lists maps to the later one, though both lists keep it.
    for (int g = 0; g < groups.size(); ++g)
        for (int p : groups[g])
            groupOfPicture[p] = g;
    // Records already present stay at their position with their old content; new positions get
    // defaults.
    while (groupProperties.size() < groups.size())
        groupProperties.append(GroupProperties());
    while (groupProperties.size() > groups.size())
        groupProperties.removeLast();
}

void OptimizationGroups::StoreInCameras(const QList<int> &pictures, QVector<Camera> &cameras) const
{
    std::map<int, int> seen;
    for (int p : pictures) {
        if (p < 0 || p >= cameras.size())
            continue;
        const int g = GroupOfConst(p);
        cameras[p].optimizationGroup = g;
        // Ranks follow the order of the given list: pictures 4, 7, 5 in groups 0, 1, 0 get ranks
        // 0, 0, 1.
        cameras[p].optimizationGroupIndex = seen[g]++;
    }
}

// The mean is complete before the first camera is written. A picture listed twice weighs twice;
// indices without a camera are ignored, and a list with none that fits changes nothing.
void OptimizationGroups::AverageFocal(const QList<int> &pictures, QVector<Camera> &cameras)
{
    double sum = 0.0;
    int n = 0;
    for (int p : pictures)
        if (p >= 0 && p < cameras.size()) {
            sum += cameras[p].f;
            ++n;
        }
    if (n == 0)
        return;
    const double mean = sum / n;
    for (int p : pictures)
        if (p >= 0 && p < cameras.size())
            cameras[p].f = mean;
}

void OptimizationGroups::ShareFocal(const QList<int> &pictures, QVector<Camera> &cameras) const
{
    // Scopes 0 and -1 leave the focals alone. Scope 1 averages over full groups, including members
    // that are not in the given list.
    if (focalScope == 2)
        AverageFocal(pictures, cameras);
    else if (focalScope == 1)
        for (const QList<int> &g : groups)
            AverageFocal(g, cameras);
}

QString OptimizationGroups::Describe() const
{
    QString text;
    for (int i = 0; i < groups.size(); ++i) {
        text += QStringLiteral("Group #%1: ").arg(i);
        for (int p : groups[i])
            text += QString::number(p) + QLatin1Char(' ');
        text += QLatin1Char('\n');
    }
    return text;
}
