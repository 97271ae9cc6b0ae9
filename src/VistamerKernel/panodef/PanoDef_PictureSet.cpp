// Changes of a definition's set of pictures: adding one, removing some,
// extracting some into a new definition, merging another definition in, and
// the pictures without links. Every per-picture sequence and every structure
// that names pictures by index is kept in step.
#include "VistamerKernel/panodef/PanoDef.h"

#include "ZImage/picture/ImageDef.h"
#include "ZTools/QtContainerCopy.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

// The records copied here hold QVectors.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

CMatch2D clearedRecord()
{
    CMatch2D r;
    r.Clear();
    return r;
}

// The index of a picture file as the duplicate test of merging compares it.
QString mergeKey(const QSharedPointer<ImageDef> &p) { return p ? p->GetFileName().toLower() : QString(); }

// The rotation nearest (Frobenius norm) to a 3 x 3 matrix: the orthogonal
// factor of its polar decomposition, with the sign that makes it proper.
DenseMatrix nearestRotation(const DenseMatrix &a)
{
    DenseMatrix U, S, VT;
    a.Svd(U, S, VT);
    DenseMatrix R = U * VT;
    const auto det3 = [](const DenseMatrix &m) {
        return m.Get(0, 0) * (m.Get(1, 1) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 1))
            - m.Get(0, 1) * (m.Get(1, 0) * m.Get(2, 2) - m.Get(1, 2) * m.Get(2, 0))
            + m.Get(0, 2) * (m.Get(1, 0) * m.Get(2, 1) - m.Get(1, 1) * m.Get(2, 0));
    };
    if (det3(R) < 0.0) {
        for (int r = 0; r < 3; ++r)
            *U.At(r, 2) = -U.Get(r, 2);
        R = U * VT;
    }
    return R;
}

// Copies the linked pairs (non-zero count) of `from` between pictures below
// n into the new tables, at the pictures' new indices (pairs whose picture
// maps to -1 are left out).
template <typename MapIndex>
void copyLinkedPairs(const PanoDef &from, int n, MapIndex newIndex, PairCountTable &counts,
                     MatchTable<CMatch2D> &records)
{
    for (const auto &pair : from.nbPoints.Pairs()) {
        if (pair.first < 0 || pair.first >= n || pair.second < 0 || pair.second >= n)
            continue;
        const int i = newIndex(pair.first), j = newIndex(pair.second);
        if (i < 0 || j < 0)
            continue;
        const int count = from.nbPoints.Value(pair.first, pair.second);
        if (count == 0)
            continue;
        counts.Set(i, j, count);
        records.Insert(i, j, from.matches.GetCopy(pair.first, pair.second));
    }
}

int sameIndex(int k) { return k; }

} // namespace

void PanoDef::LinkAddPicture(const QSharedPointer<ImageDef> &picture, int layer)
{
    if (!picture)
        return;
    const int n = images.size();
    images.append(picture);
    stacks.append(QVector<int>{n});

    // Fisheye settings from picture 0 (the new one itself when it is the first).
    ImageDef &p = *picture;
    const ImageDef &first = images[0] ? *images[0] : p;
    const bool ownCircleUnset = p.fisheyeFactor != 1.0 && p.GetLensModel() == 1;
    const bool unknownFocal = !p.HasExif() && first.GetLensModel() == 1;
    if (ownCircleUnset || unknownFocal) {
        const double radius = first.fisheyeRadius, offX = first.fisheyeCoffX, offY = first.fisheyeCoffY,
                     state = first.fisheyeFactor;
        p.lensModel = 1;
        p.fisheyeRadius = radius;
        p.fisheyeCoffX = offX;
        p.fisheyeCoffY = offY;
        p.fisheyeFactor = state;
    }

    MatchTable<CMatch2D> newMatches;
    PairCountTable newCounts;
    copyLinkedPairs(*this, n, sameIndex, newCounts, newMatches);
    for (int i = 0; i < n; ++i) {
        newMatches.Insert(i, n, clearedRecord());
        newMatches.Insert(n, i, clearedRecord());
    }
    newMatches.Insert(n, n, clearedRecord());
    nbPoints = newCounts;
    matches = newMatches;

    if (matchMatrix) {
        std::unique_ptr<MatchMatrix> grown(new MatchMatrix(n + 1, std::vector<CMatch2D>(n + 1, clearedRecord())));
        const MatchMatrix &old = *matchMatrix;
        for (int i = 0; i < n && i < int(old.size()); ++i)
            for (int j = 0; j < n && j < int(old[i].size()); ++j)
                (*grown)[i][j] = old[i][j];
        matchMatrix = std::move(grown);
    }

    // Cameras and colour records stay one per picture, also for a
    // definition that had none yet.
    while (cameras.size() < images.size()) {
        Camera camera;
        const int k = cameras.size();
        InitCameraFromImage(camera, images[k].data());
        cameras.append(camera);
    }
    while (colorTrfs.size() < images.size()) {
        colorTrfs.append(ColorTrf());
        colorTrfs.last().SetType(color_initialAnchors);
    }
    UpdateExifExposures();

    // A definition without layers gets a first one to hold the entry.
    if (layers.isEmpty())
        layers.append(BlendedLayerDef());
    const int target = (layer >= 0 && layer < layers.size()) ? layer : 0;
    layers[target].images.append(BlendedLayerImage(n, 1, 1, 1));
    colorConstraintsDirty = true;
}

QVector<int> PanoDef::RemovePictures(QList<int> indexes)
{
    const int n = images.size();
    // Each listed picture once; indices outside the pictures name nothing.
    std::vector<bool> removed(size_t(n), false);
    for (int i : indexes)
        if (i >= 0 && i < n)
            removed[size_t(i)] = true;

    QVector<int> map(n, -1);
    QVector<int> kept;
    for (int k = 0; k < n; ++k) {
        if (removed[size_t(k)])
            continue;
        map[k] = kept.size();
        kept.append(k);
    }
    const int m = kept.size();
    const auto mapped = [&](int k) { return (k >= 0 && k < n) ? map[k] : -1; };

    for (BlendedLayerDef &l : layers) {
        QVector<BlendedLayerImage> entries;
        for (const BlendedLayerImage &e : l.images) {
            const int to = mapped(e.index);
            if (to < 0)
                continue;
            BlendedLayerImage moved(e);
            moved.index = to;
            entries.append(moved);
        }
        l.images.swap(entries);
    }

    MatchTable<CMatch2D> newMatches;
    PairCountTable newCounts;
    copyLinkedPairs(*this, n, mapped, newCounts, newMatches);
    std::unique_ptr<MatchMatrix> newMatrix;
    if (matchMatrix) {
        const MatchMatrix &old = *matchMatrix;
        newMatrix.reset(new MatchMatrix(m, std::vector<CMatch2D>(m)));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                if (kept[i] < int(old.size()) && kept[j] < int(old[kept[i]].size()))
                    (*newMatrix)[i][j] = old[kept[i]][kept[j]];
    }

    const auto remapList = [&](const QVector<int> &list) {
        QVector<int> out;
        for (int k : list) {
            const int to = mapped(k);
            if (to >= 0)
                out.append(to);
        }
        return out;
    };
    QVector<QVector<int>> newStacks;
    for (const QVector<int> &stack : stacks) {
        const QVector<int> s = remapList(stack);
        if (!s.isEmpty())
            newStacks.append(s);
    }
    stacks.swap(newStacks);

    QVector<QVector<int>> &hard = optimOptions.hardlinkGroups;
    if (!hard.isEmpty()) {
        QVector<QVector<int>> newHard;
        for (const QVector<int> &list : hard) {
            const QVector<int> s = remapList(list);
            if (!s.isEmpty())
                newHard.append(s);
        }
        hard.swap(newHard);
    }
    QVector<QPair<int, QVector<int>>> &local = optimOptions.matLGLink;
    if (!local.isEmpty()) {
        QVector<QPair<int, QVector<int>>> newLocal;
        for (const auto &entry : local) {
            const QVector<int> s = remapList(entry.second);
            if (s.size() >= 2)
                newLocal.append(qMakePair(entry.first, s));
        }
        local.swap(newLocal);
    }

    matchMatrix = std::move(newMatrix);
    nbPoints = newCounts;
    matches = newMatches;
    dirty = true;
    colorConstraintsDirty = true;

    // The per-picture sequences keep their kept elements in one pass each
    // (erasing one by one moves every later camera once per removal).
    const auto keepOf = [&](auto &sequence) {
        std::remove_reference_t<decltype(sequence)> left;
        left.reserve(m);
        for (int k : kept)
            if (k < sequence.size())
                left.append(sequence[k]);
        sequence.swap(left);
    };
    keepOf(cameras);
    keepOf(colorTrfs);
    keepOf(images);
    keepOf(exifExposures);
    // A point naming no picture of the definition would make the renumbering
    // refuse every point; such points belong to nothing and go.
    QVector<MaskData> valid;
    for (const MaskData &point : mask)
        if (point.image >= 0 && point.image < n)
            valid.append(point);
    mask.swap(valid);
    RemapMaskPoints(map);
    return map;
}

void PanoDef::ExtractToNewPanorama(QList<int> indexes, PanoDef *&extracted) const
{
    PanoDef *copy = Clone();
    extracted = copy;
    copy->projectFile = QString();
    copy->optimOptions.cam_positionProvided = true;

    const int n = images.size();
    std::vector<bool> listed(size_t(n), false);
    for (int i : indexes)
        if (i >= 0 && i < n)
            listed[size_t(i)] = true;
    QList<int> others;
    for (int k = 0; k < n; ++k)
        if (!listed[size_t(k)])
            others.append(k);
    copy->RemovePictures(others);
    copy->ShowAllImages();
}

void PanoDef::MergePanoramas(const PanoDef *other)
{
    if (!other || other == this)
        return;
    const int c = images.size();
    const int p = other->images.size();

    QHash<QString, int> names;
    for (int i = 0; i < c; ++i) {
        const QString key = mergeKey(images[i]);
        if (!names.contains(key))
            names.insert(key, i);
    }
    QVector<int> map(p, -1);
    for (int j = 0; j < p; ++j) {
        const auto found = names.constFind(mergeKey(other->images[j]));
        if (found != names.constEnd()) {
            map[j] = found.value();
        } else {
            map[j] = images.size();
            images.append(other->images[j]);
        }
    }
    const int t = images.size();

    // Pairs without a link are not stored: they read as empty records, and
    // t x t stored empties would cost gigabytes for a few thousand pictures.
    MatchTable<CMatch2D> newMatches;
    PairCountTable newCounts;
    const bool bothMatrices = matchMatrix && other->matchMatrix;
    std::unique_ptr<MatchMatrix> newMatrix;
    if (bothMatrices)
        newMatrix.reset(new MatchMatrix(t, std::vector<CMatch2D>(t, clearedRecord())));

    copyLinkedPairs(*this, c, sameIndex, newCounts, newMatches);
    if (bothMatrices) {
        const MatchMatrix &old = *matchMatrix;
        for (int i = 0; i < c && i < int(old.size()); ++i)
            for (int j = 0; j < c && j < int(old[i].size()); ++j)
                (*newMatrix)[i][j] = old[i][j];
    }
    copyLinkedPairs(
        *other, p, [&](int k) { return map[k]; }, newCounts, newMatches);
    if (bothMatrices) {
        const MatchMatrix &from = *other->matchMatrix;
        for (int i = 0; i < p && i < int(from.size()); ++i)
            for (int j = 0; j < p && j < int(from[i].size()); ++j)
                (*newMatrix)[map[i]][map[j]] = from[i][j];
    }
    matchMatrix = std::move(newMatrix);
    nbPoints = newCounts;
    matches = newMatches;

    // Alignment: a shared picture j has camera S in this frame and P in the
    // other's, S = P x M for the turn M between the frames, so M is nearest
    // to P^T x S summed over the shared pictures; an added camera Q becomes
    // Q x M. Kept this way on purpose: the plain mean of the turns is no
    // rotation once the shared cameras disagree, and applied on the left
    // (M x Q) it turns the added cameras in the wrong frame; the nearest
    // rotation applied on the right keeps every camera a rotation and puts
    // the added pictures where the shared ones say.
    DenseMatrix M(3, 3);
    M.SetIdentity();
    DenseMatrix sum(3, 3);
    int shared = 0;
    for (int j = 0; j < p; ++j) {
        if (map[j] >= c || map[j] >= cameras.size() || j >= other->cameras.size())
            continue;
        sum = sum + other->cameras[j].rotation.Transposed() * cameras[map[j]].rotation;
        ++shared;
    }
    if (shared > 0)
        M = nearestRotation(sum);

    for (int j = 0; j < p; ++j) {
        if (map[j] < c)
            continue;
        Camera camera = j < other->cameras.size() ? other->cameras[j] : Camera();
        if (j >= other->cameras.size())
            InitCameraFromImage(camera, other->images[j].data());
        camera.rotation = camera.rotation * M;
        camera.Update(0);
        cameras.append(camera);
        if (j < other->colorTrfs.size()) {
            colorTrfs.append(other->colorTrfs[j]);
        } else {
            colorTrfs.append(ColorTrf());
            colorTrfs.last().SetType(color_initialAnchors);
        }
        // Each added picture is a stack of its own, as an added picture is.
        stacks.append(QVector<int>{map[j]});
    }
    UpdateExifExposures();

    BlendedLayerDef layer;
    for (int j = 0; j < p; ++j)
        layer.images.append(BlendedLayerImage(map[j], 1, 1, 1));
    layers.append(layer);
}

QList<int> PanoDef::GetOrphanPictures() const
{
    QSet<int> withLinks;
    for (const auto &pair : nbPoints.Pairs())
        withLinks.insert(pair.first);
    QList<int> out;
    for (int i = 0; i < images.size(); ++i)
        if (!withLinks.contains(i))
            out.append(i);
    return out;
}
VOX_QT_CONTAINER_COPY_END
