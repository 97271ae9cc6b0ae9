#pragma once
// Shared helpers of the editor tools' tests: the editor's picture tree in
// small (one row per picture) and control-point records of chosen points.
#include "Vistamer2/tools/SelectionManager.h"
#include "VistamerKernel/panodef/CMatch2D.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <vector>

namespace ToolsTest {

struct PictureTree
{
    explicit PictureTree(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *item = new QStandardItem(QString::number(i));
            item->setData(i, SelectionManager::PictureRole);
            model.appendRow(item);
            rows.insert(i, item);
        }
        selection.setSelectionModel(&selectionModel, &rows);
    }
    QStandardItemModel model;
    QItemSelectionModel selectionModel{&model};
    QHash<int, QStandardItem *> rows;
    SelectionManager selection;
};

struct Point
{
    double x1, y1, x2, y2, error, score;
};

// A record of the pair's points (first picture = the lower index).
inline CMatch2D record(const std::vector<Point> &points)
{
    CMatch2D r(int(points.size()));
    for (int k = 0; k < int(points.size()); ++k) {
        *r.points1.At(0, k) = points[size_t(k)].y1;
        *r.points1.At(1, k) = points[size_t(k)].x1;
        *r.points2.At(0, k) = points[size_t(k)].y2;
        *r.points2.At(1, k) = points[size_t(k)].x2;
        *r.allRMS.Data(k) = points[size_t(k)].error;
        *r.scores.Data(k) = points[size_t(k)].score;
    }
    r.initialNbPoints = int(points.size());
    return r;
}

// One of the shipped style sheets ("style_sheet", "style_sheet_2"; "" for
// none) on the whole application while it lives.
struct ShippedTheme
{
    explicit ShippedTheme(const char *name)
    {
        QString sheet;
        QFile file(QStringLiteral(VOX_SOURCE_DIR "/src/Vistamer2/resources/UI/%1.qss").arg(QLatin1String(name)));
        if (*name && file.open(QIODevice::ReadOnly))
            sheet = QString::fromUtf8(file.readAll());
        loaded = !*name || !sheet.isEmpty();
        qApp->setStyleSheet(sheet);
    }
    ~ShippedTheme() { qApp->setStyleSheet(QString()); }
    ShippedTheme(const ShippedTheme &) = delete;
    ShippedTheme &operator=(const ShippedTheme &) = delete;
    bool loaded = false;
};

} // namespace ToolsTest
