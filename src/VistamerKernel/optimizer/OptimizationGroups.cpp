#include "VistamerKernel/optimizer/OptimizationGroups.h"

#include "ZMath/Camera.h"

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
