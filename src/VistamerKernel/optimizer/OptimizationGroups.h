#pragma once
// OptimizationGroups: which pictures share camera parameters in one run. The
// pictures are split into groups; each parameter kind is solved per picture
// (scope 0), per group (1), once for every moved picture (2) or not at all
// (-1). The parameter vector reads this object to decide which entries exist.
#include "ZTools/ZMessageProvider.h"

#include <QList>
#include <QString>
#include <QVector>
#include <map>

class Camera;
class ImageDef;
class OptimOptions;
template <typename T> class QSharedPointer;

// Parameter properties of a picture set.
struct GroupProperties
{
    int parameterMask = 0; // bit 0 k1, bit 1 k2, bit 2 k3, bit 3 centre offsets; bit 8 viewpoint
    bool focalFixed = false;
};

class OptimizationGroups : public ZMessageProvider
{
public:
    OptimizationGroups();
    OptimizationGroups(const OptimizationGroups &) = delete;
    OptimizationGroups &operator=(const OptimizationGroups &) = delete;

    // The group of a picture; a picture without an entry gets group 0 (and
    // keeps it).
    int GroupOf(int picture);
    // The same lookup without inserting.
    int GroupOfConst(int picture) const;
    // Splits the pictures by a criterion's key text (keys in text order):
    // 0 one group, 1 EXIF model, 2 EXIF 35 mm focal, 3 lens type, 4 file-name
    // suffix, 5 stacks, 6 manual, 7 one per picture, 8 has EXIF, 9 and 10
    // first/last stack; any other value one group. Descriptions may be absent
    // (null or fewer than the pictures): such a picture reads as without EXIF.
    void MakeGroups(const QList<int> &pictures, const QVector<Camera> &cameras,
                    const QVector<QSharedPointer<ImageDef>> &descriptions, int criterion,
                    const QVector<QVector<int>> &stacks);
    // The properties of the whole set, then of each group; the cameras'
    // values that are not estimated are reset or initialised on the way.
    void ComputeProperties(const OptimOptions &options, const QList<int> &pictures, QVector<Camera> &cameras,
                           const QVector<QSharedPointer<ImageDef>> &descriptions);
    GroupProperties PropertiesOf(const QList<int> &set, const OptimOptions &options, QVector<Camera> &cameras,
                                 const QVector<QSharedPointer<ImageDef>> &descriptions) const;
    // Replaces the groups by the given lists; the group number is the position.
    void SetGroups(const QList<QList<int>> &lists);
    // Writes each picture's group and its rank in the group into the cameras.
    void StoreInCameras(const QList<int> &pictures, QVector<Camera> &cameras) const;
    // Replaces the focal values by their mean over the focal scope.
    void ShareFocal(const QList<int> &pictures, QVector<Camera> &cameras) const;
    static void AverageFocal(const QList<int> &pictures, QVector<Camera> &cameras);
    // "Group #i: a b \n" for every group.
    QString Describe() const;

    QList<QList<int>> groups;
    std::map<int, int> groupOfPicture;
    GroupProperties globalProperties;
    QList<GroupProperties> groupProperties;
    int distortionTerms = 3;
    bool focalAllowed = true;
    bool homographyAllowed = true;
    int rotationScope = 0;
    int focalScope = 2;
    int distortionScope = 2;
    int offsetScope = 2;
    int homographyScope = 0;
};

// The name the solvers use for the same record.
using ParameterScopes = OptimizationGroups;
