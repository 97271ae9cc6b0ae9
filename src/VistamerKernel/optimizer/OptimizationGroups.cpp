#include "VistamerKernel/optimizer/OptimizationGroups.h"

#include "ZImage/picture/ImageDef.h"
#include "ZMath/Camera.h"
#include "ZTools/QtContainerCopy.h"

#include <QMap>
#include <QRegularExpression>
#include <QSharedPointer>

OptimizationGroups::OptimizationGroups() = default;

int OptimizationGroups::GroupOf(int picture)
{
    return groupOfPicture[picture];
}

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
    std::map<int, int> stackOf;
    if (criterion == 5 || criterion == 9 || criterion == 10)
        for (int s = 0; s < stacks.size(); ++s)
            for (int p : stacks[s])
                stackOf[p] = s;
    const int lastStack = stacks.size() - 1;
    int counter = lastStack;
    static const QRegularExpression suffix(QStringLiteral("(\\d+)-(.+)"));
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
        case 2: key = exif ? QString::number(double(d->GetFocal35mm()), 'g', 6) : QStringLiteral("NO_EXIF"); break;
        case 3: key = c ? QString::number(c->lens) : QString(); break;
        case 4: {
            const QRegularExpressionMatch m = d ? suffix.match(d->GetFileName()) : QRegularExpressionMatch();
            key = m.hasMatch() ? m.captured(2) : QString();
            break;
        }
        case 5: key = QString::number(inStack ? stack->second : ++counter); break;
        case 6: key = c ? QString::number(c->optimizationGroup) : QString(); break;
        case 7: key = QString::number(p); break;
        case 8: key = exif ? QStringLiteral("1") : QStringLiteral("0"); break;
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
VOX_QT_CONTAINER_COPY_END

void OptimizationGroups::SetGroups(const QList<QList<int>> &lists)
{
    groups = lists;
    groupOfPicture.clear();
    for (int g = 0; g < groups.size(); ++g)
        for (int p : groups[g])
            groupOfPicture[p] = g;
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
        cameras[p].optimizationGroupIndex = seen[g]++;
    }
}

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
