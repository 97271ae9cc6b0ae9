// The Layers panel on a real controller over a synthetic panorama: the
// picture tree (columns, roles, in-place refresh, optimisation-group mode),
// typed cell values, visibility boxes, layer renaming and the picture
// location clipboard with hostile records.
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/views/ViewsTestSupport.h"
#include "views/CellRecorder.h"
#include "Vistamer2/views/WTree.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QMimeData>
#include <QStandardItemModel>

#include <cmath>
#include <limits>

namespace {

// The shared setting of most tests below: a panorama of five pictures, a selection and a panel
// already filled from both. Pictures 1 and 2 form a stack and picture 2 has ISO 200, so that
// linked pictures and a known ISO can be told from the defaults.
struct LayersDock : VoxTest::PanoFixture
{
    void SetUp() override
    {
        PanoFixture::SetUp();
        make(QString(), 3, false, 5);
        {
            // The lock covers only the edit; the block releases it before the panel is built and
            // starts reading the panorama.
            PanoLocker lock(pano.get());
            pano->definition->images[2]->exif.iso = 200;
            pano->definition->stacks = {{1, 2}};
        }
        panel = std::make_unique<UILayer>(&selection, nullptr);
        panel->SetPano(pano.get());
        panel->OnPanoUpdated();
    }
    void TearDown() override
    {
        // The panel was given a raw pointer to the panorama, so it has to go before the base
        // fixture takes the panorama down.
        panel.reset();
        PanoFixture::TearDown();
    }
    // Finds a picture's row through the panel's own item map and steps sideways to the column. It
    // looks the row up on each call, so it stays right after a refresh or a row move; a kept
    // pointer might not. An unknown picture gives null. A picture's row must have a parent row (a
    // layer or a group), since the parent is used unchecked.
    QStandardItem *cell(int picture, int column)
    {
        QStandardItem *name = panel->items.value(picture, nullptr);
        return name ? name->parent()->child(name->row(), column) : nullptr;
    }
    // The yaw in radians, the first of the ten values GetImageLocation fills in. The tree shows
    // and takes degrees, hence the conversions in the tests.
    double yawOf(int p)
    {
        double v[10];
        pano->GetImageLocation(p, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        return v[0];
    }
    // K1 is the sixth value of the same call, at index 5.
    double k1Of(int p)
    {
        double v[10];
        pano->GetImageLocation(p, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        return v[5];
    }
    // The pictures of a layer of the definition, in its order.
    QList<int> layerPictures(int layer)
    {
        QList<int> out;
        // The indices are copied while the lock is held, so callers compare a plain list and need
        // no lock of their own.
        PanoLocker lock(pano.get());
        for (const BlendedLayerImage &e : pano->definition->layers[layer].images)
            out.append(e.index);
        return out;
    }
    // Selects through the manager, not the tree, and makes the first picture the current one. The
    // list must not be empty, because first() needs an element.
    void selectPictures(const QList<int> &pictures)
    {
        selection.select(pictures, true, false);
        selection.setCurrentImage(pictures.first());
    }
    // Declared before the panel, which keeps a pointer to it: members are destroyed in reverse
    // order, so the selection outlives the panel.
    SelectionManager selection;
    std::unique_ptr<UILayer> panel;
};

} // namespace

TEST_F(LayersDock, TreeShowsTheLayersPicturesAndTheirValues)
{
    // The bare column numbers in the tests are positions in this list: 4 is Iso, 5 Yaw, 8 Fov, 10
    // K1 and 15 Viewpoint optimization. Moving a column means changing them too.
    QStringList headers;
    for (int c = 0; c < UILayer::ColumnCount; ++c)
        headers << panel->model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Name", "Focal", "Speed", "Aperture", "Iso", "Yaw", "Pitch", "Roll", "Fov",
                                    "Computed focal", "K1", "K2", "K3", "Offset X", "Offset Y",
                                    "Viewpoint optimization", ""}));
    // An assertion and not an expectation, because the next lines use the first row without a null
    // check.
    ASSERT_EQ(panel->model->rowCount(), 1);
    EXPECT_EQ(panel->model->item(0, 0)->rowCount(), 5);
    EXPECT_EQ(panel->model->item(0, 0)->data(UILayer::LayerIndexRole).toInt(), 0);
    EXPECT_EQ(panel->model->item(0, 0)->checkState(), Qt::Checked);
    // The number in brackets counts from one while picture indices count from zero, so picture 0
    // reads "(1)".
    EXPECT_EQ(cell(0, 0)->text(), QStringLiteral("(1) p0.png"));
    // ISO 0 reads "NA" and sorts first; a set ISO shows as it is.
    EXPECT_EQ(cell(0, 4)->text(), QStringLiteral("NA"));
    EXPECT_EQ(cell(0, 4)->data(UILayer::SortRole).toInt(), 0);
    EXPECT_EQ(cell(2, 4)->text(), QStringLiteral("200"));
    EXPECT_EQ(cell(1, 5)->text(), QStringLiteral("0.000"));
    // The list holds the whole stack, the picture itself included; a picture in no stack has an
    // empty list.
    EXPECT_EQ(cell(2, 0)->data(UILayer::LinkedPicturesRole).toList(), (QVariantList{1, 2}));
    EXPECT_TRUE(cell(0, 0)->data(UILayer::LinkedPicturesRole).toList().isEmpty());
    // No viewpoint optimisation: an empty, unchecked cell.
    EXPECT_TRUE(cell(0, 15)->data(Qt::DisplayRole).isNull());
    EXPECT_EQ(cell(0, 15)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(panel->Action(QStringLiteral("Remove images or layers"))->isEnabled());

    // An in-place refresh reuses the rows; an entry naming no picture gets none.
    QStandardItem *before = cell(3, 0);
    {
        PanoLocker lock(pano.get());
        // Index 42 lies far beyond the five pictures, so the layer now has six entries but may
        // still show only five rows.
        pano->definition->layers[0].images.append(BlendedLayerImage(42, 1, 1, 0));
    }
    panel->UpdateTree();
    // Comparing the pointers shows that the item itself was kept; equal text would also pass for a
    // rebuilt row.
    EXPECT_EQ(cell(3, 0), before);
    EXPECT_EQ(panel->model->item(0, 0)->rowCount(), 5);
    ZuiTest::screenshot(panel.get(), QStringLiteral("layers_dock"));
}

// At the first refresh the columns are sized to the rows they show open:
// each value column as wide as its values and its header ask, no wider (a
// right-aligned "1/250" stands under its left-aligned header), the names
// column as wide as its names once the panel is shown (never narrower than
// it opens), so that the names are whole in a panel with room for them; in
// a narrow one the next column stays in sight. With short names, a panel
// 1280 pixels wide shows every column up to Yaw whole.
TEST(LayersDockColumns, FirstRefreshSizesTheColumnsToTheOpenRows)
{
    // One short name that fits the opening width of the names column and one long name that must
    // widen it. The dash is written as an escape and read back with fromUtf8.
    const struct
    {
        const char *prefix;
        bool widened;
    } cases[] = {{"p", false}, {"Arches National Park \u2013 Devils Garden sunrise panorama part 951", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        QTemporaryDir dir;
        Pano pano(VoxTest::makeDefinition(dir, QString(), 3, QString::fromUtf8(c.prefix)), 3);
        {
            PanoLocker lock(&pano);
            for (auto &picture : pano.definition->images) {
                // Known values make the cell texts predictable: 1/250 s, F8.0 and 100 are checked
                // below before their widths are.
                picture->exif.speed = 1.0 / 250.0;
                picture->exif.aperture = 8.0;
                picture->exif.iso = 100;
            }
        }
        // The selection and the panorama are declared before the panel, so the panel, which points
        // to both, is destroyed first.
        SelectionManager selection;
        UILayer panel(&selection, nullptr);
        panel.resize(1280, 300);
        panel.SetPano(&pano);
        panel.OnPanoUpdated();
        QTreeView *tree = panel.tree;
        // Only open rows count in a tree's column size hint. With the layer closed the widths
        // below would be measured without the pictures' values.
        ASSERT_TRUE(tree->isExpanded(panel.model->index(0, 0)));
        const QModelIndex first = panel.model->index(0, 0, panel.model->index(0, 0));
        QStringList shownValues;
        for (int column : {2, 3, 4})
            shownValues << first.siblingAtColumn(column).data().toString();
        EXPECT_EQ(shownValues, (QStringList{"1/250", "F8.0", "100"}));
        // Each width becomes a text such as "2: 57", so that one failed comparison of the two
        // lists names every column that differs.
        QStringList widths, wanted;
        for (int column = 1; column <= 15; ++column) {
            // QTreeView makes sizeHintForColumn protected, while QAbstractItemView has it public;
            // the base pointer allows the call and still reaches the tree's version.
            const QAbstractItemView *view = tree;
            widths << QStringLiteral("%1: %2").arg(column).arg(tree->columnWidth(column));
            wanted << QStringLiteral("%1: %2").arg(column).arg(
                std::max(view->sizeHintForColumn(column), tree->header()->sectionSizeHint(column)));
        }
        EXPECT_EQ(widths, wanted);
        // Speed, Aperture and Iso: no wider than their header or their value
        // with the cell's margins.
        const QFontMetrics metrics(tree->font());
        for (int column : {2, 3, 4}) {
            // The 24 pixels are an allowance for the margins around the text. This bound is
            // measured from the font alone, so it also catches a size hint that is itself too
            // generous, which the comparison above would accept.
            const int text = metrics.horizontalAdvance(first.siblingAtColumn(column).data().toString());
            EXPECT_LE(tree->columnWidth(column), std::max(tree->header()->sectionSizeHint(column), text + 24))
                << column;
        }
        // The names column waits for the panel's width.
        EXPECT_EQ(tree->columnWidth(0), 200);
        panel.show();
        // Both sides are booleans: the column must grow past 200 for the long names and must not
        // for the short ones.
        EXPECT_EQ(tree->columnWidth(0) > 200, c.widened) << tree->columnWidth(0);
        if (!c.widened) {
            // The left edge of the Yaw column plus its width must lie within the viewport, which
            // means that no part of it needs scrolling.
            EXPECT_LE(tree->header()->sectionViewportPosition(5) + tree->columnWidth(5), tree->viewport()->width());
            ZuiTest::screenshot(&panel, QStringLiteral("layers_dock_first_opening_1280"));
        }
        QStringList names;
        for (int i = 0; i < 3; ++i)
            names << QStringLiteral("(%1) %2%3.png").arg(i + 1).arg(QString::fromUtf8(c.prefix)).arg(i);
        QStringList shown = VoxTest::shownTexts(tree, 0);
        // The layer's own row is among the shown texts of column 0; taking it out leaves the three
        // picture names in order.
        shown.removeAll(QStringLiteral("Blended layer"));
        EXPECT_EQ(shown, names);
        // A later refresh leaves the widths the user gives.
        tree->header()->resizeSection(0, 150);
        // The width of 150 is below the opening width of 200, so a refresh that sized the column
        // again would be noticed.
        panel.UpdateTree();
        EXPECT_EQ(tree->columnWidth(0), 150);
    }
    QTemporaryDir dir;
    Pano pano(
        VoxTest::makeDefinition(dir, QString(), 2, QStringLiteral("Arches National Park \u2013 Devils Garden 951")), 3);
    SelectionManager selection;
    UILayer panel(&selection, nullptr);
    // Too narrow for the long name: the names column may take only what the viewport leaves beside
    // column 1.
    panel.resize(420, 300);
    panel.SetPano(&pano);
    panel.OnPanoUpdated();
    panel.show();
    EXPECT_EQ(panel.tree->columnWidth(0), panel.tree->viewport()->width() - panel.tree->columnWidth(1));
}

TEST_F(LayersDock, ViewpointDeviationIsEmptyWhereItIsUndefined)
{
    // The matrices are row by row, with the shift at indices 2 and 5 and the divisor at index 8.
    // Twice the identity is still no deviation, as the scale divides out; a shift of (3, 4) gives
    // the square root of 9 + 16, which is 5; a divisor of zero leaves the deviation undefined.
    struct Case
    {
        double m[9];
        bool defined;
        double deviation;
    } cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, true, 0.0},
        {{2, 0, 0, 0, 2, 0, 0, 0, 2}, true, 0.0},
        {{1, 0, 3, 0, 1, 4, 0, 0, 1}, true, 5.0},
        {{1, 0, 0, 0, 1, 0, 0, 0, 0}, false, 0.0}, // M(2, 2) = 0
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects. The undefined case must end at 0 as well, so the
        // function has to write its result even when it returns false.
        double d = -1;
        EXPECT_EQ(UILayer::ViewpointDeviation(c.m, d), c.defined);
        EXPECT_DOUBLE_EQ(d, c.deviation);
    }
    {
        PanoLocker lock(pano.get());
        Camera &cam = pano->definition->cameras[1];
        cam.hasHomography = true;
        cam.homography = DenseMatrix(3, 3);
        // Sets only the first two diagonal elements. The case relies on the last one being zero in
        // a new matrix, which makes the deviation undefined as in the table above.
        cam.homography.Data()[0] = cam.homography.Data()[4] = 1;
    }
    panel->UpdateTree();
    EXPECT_TRUE(cell(1, 15)->data(Qt::DisplayRole).isNull()) << "no inf or NaN text";
    // The box tells whether the camera has a homography at all, so it stays checked even though
    // there is no value to show.
    EXPECT_EQ(cell(1, 15)->checkState(), Qt::Checked);
}

TEST_F(LayersDock, TypedValuesSetTheSelectedPicturesOrNothing)
{
    // Setting the text of a model item raises the same change signal as an edit in the cell, so
    // the panel treats it as typed input.
    cell(1, 5)->setText(QStringLiteral("12.5"));
    // 12.5 degrees must be stored as about 0.21817 radians. The typed value may pass through a
    // float without harm here, since 12.5 is exact in both types.
    EXPECT_DOUBLE_EQ(yawOf(1), double(12.5f) * M_PI / 180.0);
    EXPECT_DOUBLE_EQ(yawOf(0), 0.0 - 45 * VoxTest::Deg) << "an unselected row changes only itself";

    // K1 typed in one of three selected rows: all three.
    selectPictures({0, 2, 4});
    // The blanks around the number must be ignored. 0.125 is an exact binary fraction, so the
    // stored value can be compared without rounding.
    cell(2, 10)->setText(QStringLiteral(" 0.125 "));
    for (int p : {0, 2, 4})
        EXPECT_DOUBLE_EQ(k1Of(p), 0.125) << p;
    EXPECT_DOUBLE_EQ(k1Of(1), 0.0);

    // Text that is no number changes nothing and the cell shows its value again.
    const double yaw = yawOf(3);
    // Row 3 is not among the selected rows, so this refusal concerns that one picture alone.
    cell(3, 5)->setText(QStringLiteral("twelve"));
    EXPECT_DOUBLE_EQ(yawOf(3), yaw);
    EXPECT_NE(cell(3, 5)->text(), QStringLiteral("twelve"));
}

TEST_F(LayersDock, FieldOfViewWithoutAFinitePositiveFocalIsRefused)
{
    auto focalOf = [&](int p) {
        PanoLocker lock(pano.get());
        return pano->definition->cameras[p].f;
    };
    const double focal = focalOf(1);
    // The test needs a usable focal length to start from; otherwise "unchanged" would prove
    // nothing.
    ASSERT_TRUE(std::isfinite(focal) && focal > 0);
    // The refused angles are zero, a negative one, a half turn and one past a full turn. Each must
    // leave both the stored focal length and the cell as they were.
    for (const char *typed : {"0", "-10", "180", "400"}) {
        const QString before = cell(1, 8)->text();
        cell(1, 8)->setText(QString::fromLatin1(typed));
        EXPECT_DOUBLE_EQ(focalOf(1), focal) << typed;
        EXPECT_EQ(cell(1, 8)->text(), before) << typed << ": the cell shows the old value";
    }
    // A valid angle is accepted, which shows that the refusals above do not come from a cell that
    // ignores every edit.
    cell(1, 8)->setText(QStringLiteral("75"));
    EXPECT_GT(focalOf(1), 0.0);
    EXPECT_NE(focalOf(1), focal);
}

TEST_F(LayersDock, VisibilityBoxAndRenameMarkThePanorama)
{
    cell(3, 0)->setCheckState(Qt::Unchecked);
    {
        PanoDef *def = nullptr;
        // The second argument receives the definition, which may be used only while the locker
        // lives.
        PanoLocker lock(pano.get(), &def);
        EXPECT_FALSE(def->IsImageVisible(3));
        EXPECT_TRUE(def->IsImageVisible(2));
        // Hiding the picture may have marked the panorama as changed. Clearing the mark lets the
        // last check speak for the rename alone.
        def->dirty = false;
    }
    panel->RenameLayer(0, QStringLiteral("Sky"));
    panel->RenameLayer(7, QStringLiteral("nothing")); // no such layer
    PanoDef *def = nullptr;
    PanoLocker lock(pano.get(), &def);
    EXPECT_EQ(def->layers[0].name, QStringLiteral("Sky"));
    EXPECT_TRUE(def->dirty) << "closing asks about the rename";
}

TEST_F(LayersDock, LocationClipboardCopiesWholeRecordsOnly)
{
    {
        PanoLocker lock(pano.get());
        // The other pictures have K1 = 0, so a K1 of 0.05 in one of them later can only come from
        // a paste.
        pano->definition->cameras[0].k1 = 0.05;
    }
    selectPictures({0});
    panel->Action(QStringLiteral("Copy image location"))->trigger();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasFormat(QStringLiteral("orvek/camera")));
    // A copy of the bytes, because the clipboard's data object is replaced several times below.
    const QByteArray record = copied->data(QStringLiteral("orvek/camera"));
    ASSERT_EQ(record.size(), 153);
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("orvek/camera")});

    // Hostile records: nothing changes.
    QByteArray nanRecord = record;
    {
        // Writing to the byte array from its start overwrites the first eight bytes and keeps the
        // length. The record still has 153 bytes, so only the check of its values can refuse it,
        // not the check of its size.
        QDataStream patch(&nanRecord, QIODevice::WriteOnly);
        patch << std::numeric_limits<double>::quiet_NaN();
    }
    // The source picture leaves the selection, so that the pastes aim only at pictures 1 to 4.
    selection.select(0, false, false);
    selectPictures({1, 2, 3, 4});
    // In turn: an empty record, one byte too short, the right length with a NaN, and one byte too
    // long.
    for (const QByteArray &bad : {QByteArray(), record.left(152), nanRecord, record + QByteArray(1, 0)}) {
        // The clipboard takes ownership of the object it is given, so each turn needs a new one.
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("orvek/camera"), bad);
        QGuiApplication::clipboard()->setMimeData(mime);
        panel->Action(QStringLiteral("Paste image location"))->trigger();
        for (int p : {1, 2, 3, 4})
            EXPECT_DOUBLE_EQ(k1Of(p), 0.0) << bad.size();
    }
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("orvek/camera"), record);
    QGuiApplication::clipboard()->setMimeData(mime);
    panel->Action(QStringLiteral("Paste image location"))->trigger();
    // One record goes to all four selected pictures. The yaw is compared with picture 0, which was
    // the source.
    for (int p : {1, 2, 3, 4}) {
        EXPECT_DOUBLE_EQ(k1Of(p), 0.05) << p;
        EXPECT_DOUBLE_EQ(yawOf(p), yawOf(0)) << p;
    }
    // Setting plain text replaces the whole clipboard content, so the camera format is gone when
    // the action runs.
    QGuiApplication::clipboard()->setText(QStringLiteral("plain text"));
    panel->Action(QStringLiteral("Paste image location"))->trigger(); // nothing to paste
}

TEST_F(LayersDock, OptimizationGroupModeShowsGroupsAndHidesExifColumns)
{
    panel->SetOptimizationGroupsMode(true);
    EXPECT_EQ(panel->DisplayGroupingCode(), 6);
    for (int c : {2, 3, 4})
        EXPECT_TRUE(panel->tree->isColumnHidden(c)) << c;
    for (int c : {0, 1, 5, 15})
        EXPECT_FALSE(panel->tree->isColumnHidden(c)) << c;
    EXPECT_FALSE(panel->Action(QStringLiteral("Show/hide location information"))->isVisible());
    ASSERT_GE(panel->model->rowCount(), 1);
    // All five pictures start in one group. The value cell carries the size of the group, the name
    // cell its index.
    EXPECT_EQ(cell(0, 5)->data(UILayer::GroupSizeRole).toInt(), 5);
    EXPECT_EQ(cell(0, 0)->data(UILayer::GroupIndexRole).toInt(), 0);
    ZuiTest::screenshot(panel.get(), QStringLiteral("layers_dock_groups"));
    panel->SetOptimizationGroupsMode(false);
    // Going back must show every column again, the three exposure columns included.
    for (int c = 0; c <= 15; ++c)
        EXPECT_FALSE(panel->tree->isColumnHidden(c)) << c;
    EXPECT_TRUE(panel->Action(QStringLiteral("Show/hide location information"))->isVisible());
}

TEST_F(LayersDock, DeclaredEditSlotsExistAndChangeNothing)
{
    const QVector<QString> before = pano->GetHistoryList();
    const QString pending = pano->pendingHistoryName;
    for (const char *slot : {"OnCopy", "OnCut", "OnPaste", "OnSHBlendingTriggered"}) {
        // The meta-object looks slots up by full signature, so "()" is appended; a missing slot
        // gives -1. invokeMethod below takes the bare name and returns false if it finds none.
        EXPECT_GE(UILayer::staticMetaObject.indexOfSlot(QByteArray(slot).append("()").constData()), 0) << slot;
        EXPECT_TRUE(QMetaObject::invokeMethod(panel.get(), slot)) << slot;
    }
    EXPECT_EQ(pano->GetHistoryList(), before);
    PanoLocker lock(pano.get());
    EXPECT_EQ(pano->pendingHistoryName, pending);
}

TEST(LayersDockNames, NewLayerNamesAreUniqueWhateverTheOrder)
{
    const QString base = QStringLiteral("Blended layer");
    // The plain name is used while it is free, then the first free number. With both "Blended
    // layer" and "Blended layer_01" taken the result is "_02" in either order; a search that went
    // through the list only once could stop at "_01" when that name comes first.
    struct Case
    {
        QStringList names;
        const char *expected;
    } cases[] = {
        {{}, "Blended layer"},
        {{"Blended layer"}, "Blended layer_01"},
        {{"Blended layer", "Blended layer_01"}, "Blended layer_02"},
        {{"Blended layer_01", "Blended layer"}, "Blended layer_02"},
        {{"Sky"}, "Blended layer"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UILayer::UniqueLayerName(base, c.names), QString::fromLatin1(c.expected)) << c.expected;
}

TEST_F(LayersDock, NewLayerAndGroupingCodes)
{
    panel->Action(QStringLiteral("New layer"))->trigger();
    {
        PanoDef *def = nullptr;
        PanoLocker lock(pano.get(), &def);
        ASSERT_EQ(def->layers.size(), 2);
        // The expected name is worked out from the first layer's name, so the check holds whatever
        // that name is.
        EXPECT_EQ(def->layers[1].name, UILayer::UniqueLayerName(def->layers[0].name, {def->layers[0].name}));
        EXPECT_TRUE(def->layers[1].images.isEmpty());
    }
    // "Optimization group" alternates between modes 6 and 7; another grouping resets it.
    QAction *groups = panel->Action(QStringLiteral("Optimization group"));
    groups->trigger();
    EXPECT_EQ(panel->DisplayGroupingCode(), 6);
    groups->trigger();
    EXPECT_EQ(panel->DisplayGroupingCode(), 7);
    panel->Action(QStringLiteral("Group by speed"))->trigger();
    EXPECT_EQ(panel->DisplayGroupingCode(), 4);
    groups->trigger();
    EXPECT_EQ(panel->DisplayGroupingCode(), 6);
}

TEST_F(LayersDock, RemovalKeepsTwoPictures)
{
    // Five pictures: three selected leave two, four selected are refused.
    struct Case
    {
        // The order of the cases matters, since they share one panorama: the refused removal
        // leaves five pictures, and the allowed one then takes one away.
        QList<int> selected;
        bool allowed;
    } cases[] = {{{0, 1, 2, 3}, false}, {{4}, true}};
    for (const Case &c : cases) {
        panel->tree->selectionModel()->clearSelection();
        selection.select(c.selected, true, false);
        EXPECT_EQ(panel->Action(QStringLiteral("Remove images or layers"))->isEnabled(), c.allowed);
        // The lambda ends the lock as soon as the count is read, before the removal needs the
        // panorama.
        const int before = [&] {
            PanoLocker lock(pano.get());
            return int(pano->definition->images.size());
        }();
        // Calls the slot directly, past the disabled action, so the removal must keep the limit by
        // itself and not lean on the action's state.
        panel->OnPictureDelTriggered();
        PanoLocker lock(pano.get());
        EXPECT_EQ(pano->definition->images.size(), c.allowed ? before - 1 : before);
    }
}

TEST_F(LayersDock, GroupBracketsShowTheOptimisationScopes)
{
    {
        PanoLocker lock(pano.get());
        PanoDef *def = pano->definition;
        for (int p = 0; p < 5; ++p)
            def->cameras[p].optimizationGroup = p < 4 ? 0 : 1; // the second group holds one picture
        def->optimOptions.yprScope = 1;   // shared within a group
        def->optimOptions.focalScope = 0; // per picture
        def->optimOptions.distoScope = 2; // the whole panorama: no box
    }
    // Wide enough for the probed columns, up to K1 at index 10, to lie inside the grabbed image.
    panel->resize(1400, 500);
    panel->show();
    panel->SetOptimizationGroupsMode(true);
    panel->tree->expandAll();
    // Lets the layout and the expanded rows settle; the grab and visualRect must describe the same
    // state.
    QApplication::processEvents();
    const QImage img = panel->tree->viewport()->grab().toImage();
    // Reads one pixel of a cell as a grey value. Offsets from zero up count from the left or top
    // edge, negative ones from the right or bottom, where -1 is the last pixel: a dy of -3 reads
    // the row bottom() - 2.
    auto grey = [&](int picture, int column, int dx, int dy) {
        const QRect r = panel->tree->visualRect(cell(picture, column)->index());
        const int x = dx >= 0 ? r.left() + dx : r.right() + dx + 1;
        const int y = dy >= 0 ? r.top() + dy : r.bottom() + dy + 1;
        return qGray(img.pixel(x, y));
    };
    ASSERT_TRUE(cell(4, 5) && cell(0, 5) && cell(1, 5));
    // An expected value of -1 means "any grey but 60", the value a box of the first group shows
    // inside. The edges are black (0) and the inside of the second group reads 88. The probe of
    // the first row picks picture 0 or 1, depending on which of them the sort order puts on top.
    struct Probe
    {
        const char *what;
        int picture, column, dx, dy, expected;
    } probes[] = {
        {"group of one, yaw: fill of the odd group", 4, 5, 6, 16, 88},
        {"group of one, yaw: top edge", 4, 5, 6, 2, 0},
        {"group of one, yaw: bottom edge", 4, 5, 6, -3, 0},
        {"first group, first row: top edge", cell(0, 5)->row() == 0 ? 0 : 1, 5, 6, 2, 0},
        {"first group, a middle row: no top edge", 1, 5, 6, 0, 60},
        {"focal per picture: its own top edge in every row", 1, 8, 6, 2, 0},
        {"distortion for the whole panorama: no box", 1, 10, 6, 16, -1},
    };
    for (const Probe &p : probes) {
        const int g = grey(p.picture, p.column, p.dx, p.dy);
        if (p.expected >= 0)
            EXPECT_EQ(g, p.expected) << p.what;
        else
            EXPECT_NE(g, 60) << p.what;
    }
    ZuiTest::screenshot(panel.get(), QStringLiteral("layers_dock_brackets"));
}

namespace {

// Drops the tree's selected rows at a viewport point of the tree, as a drag
// inside the tree ends.
void dropAt(UILayer &panel, const QPoint &viewportPoint, const char *format = "Text/WTreeView")
{
    // The data under the format is empty: the format alone marks a drag from the tree, and the
    // rows to move are those selected.
    QMimeData mime;
    mime.setData(QString::fromLatin1(format), QByteArray());
    // The handler belongs to the panel, so the point goes from the viewport to the screen and back
    // into the panel's coordinates.
    const QPoint pos = panel.mapFromGlobal(panel.tree->viewport()->mapToGlobal(viewportPoint));
    // The event is passed on through QObject because event() is public there but protected in
    // QWidget.
    QDropEvent drop(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the panel's handler: no drag runs in the window system.
    static_cast<QObject &>(panel).event(&drop);
}

} // namespace

TEST_F(LayersDock, DroppedPicturesGoWhereTheBarShowsAndAreWrittenBack)
{
    panel->Action(QStringLiteral("New layer"))->trigger();
    panel->OnPanoUpdated();
    panel->resize(1200, 600);
    panel->show();
    panel->tree->expandAll();
    QApplication::processEvents();
    ASSERT_EQ(panel->model->rowCount(), 2);
    // Clears the tree's selection first; rows left from an earlier step would otherwise be dropped
    // too.
    auto selectOnly = [&](int picture) {
        panel->tree->selectionModel()->clearSelection();
        selection.select(picture, true, false);
    };
    // Onto the (empty) second layer's row: its top.
    selectOnly(3);
    const QRect layerRow = panel->tree->visualRect(panel->model->index(1, 0));
    // CanDropAt takes a screen position. Besides answering, it shows the drop bar, which the drop
    // itself must hide again.
    EXPECT_TRUE(panel->CanDropAt(panel->tree->viewport()->mapToGlobal(layerRow.center())));
    EXPECT_TRUE(panel->DropIndicator()->isVisible());
    dropAt(*panel, layerRow.center());
    EXPECT_EQ(layerPictures(1), QList<int>{3});
    EXPECT_EQ(layerPictures(0), (QList<int>{0, 1, 2, 4}));
    EXPECT_FALSE(panel->DropIndicator()->isVisible());

    // Onto the lower half of picture 0's row: right after it.
    panel->OnPanoUpdated();
    // Rows under a closed parent have an empty visualRect, so the tree is opened after each
    // refresh and before a rectangle is taken.
    panel->tree->expandAll();
    QApplication::processEvents();
    selectOnly(4);
    const QRect row0 = panel->tree->visualRect(cell(0, 0)->index());
    // Two pixels above the lower edge means "after this row": picture 4 moves from the end of {0,
    // 1, 2, 4} to just behind picture 0.
    dropAt(*panel, QPoint(row0.center().x(), row0.bottom() - 2));
    EXPECT_EQ(layerPictures(0), (QList<int>{0, 4, 1, 2}));

    // Files and the rank display drop nothing.
    panel->OnPanoUpdated();
    panel->tree->expandAll();
    QApplication::processEvents();
    selectOnly(1);
    const QRect lastLayer = panel->tree->visualRect(panel->model->index(1, 0));
    dropAt(*panel, lastLayer.center(), "text/uri-list");
    EXPECT_EQ(layerPictures(1), QList<int>{3});
    QAction *groups = panel->Action(QStringLiteral("Optimization group"));
    // The first trigger gives mode 6 and the second gives mode 7, the rank display.
    groups->trigger();
    groups->trigger();
    ASSERT_EQ(panel->DisplayGroupingCode(), 7);
    dropAt(*panel, lastLayer.center());
    EXPECT_EQ(layerPictures(1), QList<int>{3}) << "the rank display drops nothing";
}

TEST_F(LayersDock, LayersOfOneNameKeepTheirPicturesAfterARowDrag)
{
    panel->Action(QStringLiteral("New layer"))->trigger();
    {
        PanoLocker lock(pano.get());
        // With equal names a layer can be told only by its index, so any lookup by name would mix
        // the two up.
        for (BlendedLayerDef &layer : pano->definition->layers)
            layer.name = QStringLiteral("Same");
    }
    auto refresh = [&] {
        panel->OnPanoUpdated();
        panel->tree->expandAll();
        QApplication::processEvents();
    };
    panel->resize(1200, 600);
    panel->show();
    refresh();
    ASSERT_EQ(panel->model->rowCount(), 2);
    // The second layer's row dragged above the first.
    panel->tree->selectionModel()->clearSelection();
    panel->tree->selectionModel()->select(panel->model->index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QRect first = panel->tree->visualRect(panel->model->index(0, 0));
    // Just below the upper edge of the first row, which means "above it".
    dropAt(*panel, QPoint(first.center().x(), first.top() + 2));
    // The moved row still carries the index it had in the definition; only the refresh numbers the
    // rows anew.
    ASSERT_EQ(panel->model->item(0, 0)->data(UILayer::LayerIndexRole).toInt(), 1) << "the rows moved";
    refresh();
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(panel->model->item(r, 0)->data(UILayer::LayerIndexRole).toInt(), r);
    // The five pictures are still in layer 0: moving the empty layer of the same name took none
    // from it.
    EXPECT_EQ(panel->model->item(0, 0)->rowCount(), 5);

    // A picture dropped on the second row goes to the layer that row shows.
    panel->tree->selectionModel()->clearSelection();
    selection.select(3, true, false);
    const QRect second = panel->tree->visualRect(panel->model->index(1, 0));
    dropAt(*panel, second.center());
    EXPECT_EQ(layerPictures(1), QList<int>{3});
    EXPECT_EQ(layerPictures(0), (QList<int>{0, 1, 2, 4}));
}

TEST_F(LayersDock, WriteBackSkipsRowsTheDefinitionDoesNotHold)
{
    // A picture row whose picture the layers no longer list, and a layer row
    // whose index the definition lacks: both are skipped, nothing else changes.
    QStandardItem *stray = cell(2, 0);
    ASSERT_TRUE(stray);
    {
        PanoLocker lock(pano.get());
        auto &images = pano->definition->layers[0].images;
        // Runs from the end, so that removing an entry does not shift those still to be looked at.
        for (int e = images.size() - 1; e >= 0; --e)
            if (images[e].index == 2)
                images.remove(e);
    }
    auto *ghost = new QStandardItem(QStringLiteral("ghost layer"));
    // The definition has no layer 9. The picture under this row does exist, so following the row
    // would misplace a real picture.
    ghost->setData(9, UILayer::LayerIndexRole);
    auto *ghostPicture = new QStandardItem(QStringLiteral("ghost picture"));
    ghostPicture->setData(1, UILayer::PictureIndexRole);
    ghost->appendRow(ghostPicture);
    panel->model->appendRow(ghost);
    panel->WriteBackTreeOrder();
    PanoLocker lock(pano.get());
    QList<int> order;
    for (const BlendedLayerImage &e : pano->definition->layers[0].images)
        order.append(e.index);
    EXPECT_EQ(order, (QList<int>{0, 1, 3, 4})) << "no default entry for picture 2";
}

TEST_F(LayersDock, AddedPicturesGoToTheCurrentRowsLayerNeverToAGroupIndex)
{
    panel->Action(QStringLiteral("New layer"))->trigger();
    {
        PanoLocker lock(pano.get());
        auto &layers = pano->definition->layers;
        // Takes the last entry of the first layer and appends it to the second, in one step under
        // the lock.
        layers[1].images.append(layers[0].images.takeLast()); // picture 4 in the second layer
    }
    panel->OnPanoUpdated();
    EXPECT_EQ(panel->AddTargetLayer(), 0) << "no current row";
    panel->tree->setCurrentIndex(cell(4, 0)->index());
    EXPECT_EQ(panel->AddTargetLayer(), 1) << "a picture row: its layer";
    QImage extra(200, 150, QImage::Format_RGB32);
    extra.fill(Qt::darkCyan);
    const QString file = dir.filePath(QStringLiteral("extra.png"));
    ASSERT_TRUE(extra.save(file));
    // One file that exists and one that does not: five pictures become six, and the new one joins
    // picture 4 in the second layer.
    panel->AddPictureFiles({file, dir.filePath(QStringLiteral("missing.png"))});
    {
        PanoLocker lock(pano.get());
        ASSERT_EQ(pano->definition->images.size(), 6) << "the missing file is left out";
        EXPECT_EQ(pano->definition->layers[1].images.size(), 2);
    }
    // In optimisation-group mode a current group row is no blended layer.
    panel->SetOptimizationGroupsMode(true);
    panel->tree->setCurrentIndex(panel->model->index(panel->model->rowCount() - 1, 0));
    EXPECT_EQ(panel->AddTargetLayer(), 0);
}

// Every picture of the tree goes to the dialog, whatever is selected; only an
// accepted change reaches the controller.
TEST_F(LayersDock, PropertiesDialogListsTheTreeAndValidatesOnlyAcceptedChanges)
{
    ViewsTest::TempSettings settings;
    selectPictures({1});
    QSignalSpy requests(pano.get(), &Pano::NeedRenderingPreview);
    struct Case
    {
        const char *what;
        QDialogButtonBox::StandardButton button;
        bool edit;
        int requests;
    };
    const Case cases[] = {
        {"cancel", QDialogButtonBox::Cancel, true, 0},
        {"ok unchanged", QDialogButtonBox::Ok, false, 0},
        {"ok changed", QDialogButtonBox::Ok, true, 1},
    };
    for (const Case &c : cases) {
        // The spy gathers signals across the cases, so each case starts from an empty list.
        requests.clear();
        // Values the dialog cannot give; they would remain if it never opened.
        int rows = -1, tabs = -1;
        // trigger() returns only when the modal dialog closes, so the checks and the click are
        // queued beforehand and run in the dialog's own event loop. The local variables captured
        // by reference are still alive then.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<UISettings2 *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->parentWidget(), panel.get());
            tabs = dialog->m_tab->count();
            auto *list = dialog->findChild<WTree *>(QStringLiteral("m_twImageDef"));
            ASSERT_TRUE(list);
            rows = list->topLevelItemCount();
            if (c.edit)
                list->topLevelItem(0)->setText(3, QStringLiteral("5.6"));
            ZuiTest::screenshot(dialog, QStringLiteral("UILayer_ImageProperties"));
            dialog->m_buttonBox->button(c.button)->click();
        });
        panel->Action(QStringLiteral("Image properties"))->trigger();
        EXPECT_EQ(rows, 5) << c.what;
        EXPECT_EQ(tabs, 1) << c.what << ": no fisheye picture, no crop tab";
        EXPECT_EQ(requests.count(), c.requests) << c.what;
    }
}

// Return or Enter on the focused tree is also sent to the panel, so its
// parents see it once more than the tree's own unhandled-key travel gives
// them; the tree still gets it. Other keys and an unfocused tree: no copy.
TEST_F(LayersDock, ReturnOnTheFocusedTreeAlsoGoesToThePanel)
{
    // Notes each key that reaches it, then hands the event to QWidget, which leaves it unaccepted
    // as a plain parent would.
    struct Parent : QWidget
    {
        QList<int> keys;
        void keyPressEvent(QKeyEvent *e) override
        {
            keys << e->key();
            QWidget::keyPressEvent(e);
        }
    } top;
    panel->setParent(&top);
    top.show();
    // Keyboard focus needs an active window; without one the focus check in the lambda would fail.
    QApplication::setActiveWindow(&top);
    panel->tree->setCurrentIndex(panel->model->index(0, 0));
    panel->tree->selectionModel()->clearSelection(); // the viewer opens on nothing
    QSignalSpy activated(panel->tree, &QAbstractItemView::activated);
    // Sends one key to the tree and returns how often the parent saw it. Each call sets the focus
    // and clears the list itself, so two calls in one comparison may run in either order.
    const auto reaching = [&](Qt::Key key, bool focused) {
        if (focused)
            panel->tree->setFocus();
        else
            panel->tree->clearFocus();
        EXPECT_EQ(panel->tree->hasFocus(), focused);
        top.keys.clear();
        // Sent straight to the tree, so it arrives there even when the tree has no focus.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(panel->tree, &press);
        return top.keys.count(key);
    };
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        EXPECT_EQ(reaching(key, true), reaching(key, false) + 1) << key;
    EXPECT_EQ(reaching(Qt::Key_A, true), reaching(Qt::Key_A, false));
    // Two keys, each sent with and without focus, make four activations; the A key adds none.
    EXPECT_EQ(activated.count(), 4) << "the tree still handles Return and Enter";
    // The parent is a local object and deletes its children, while the fixture also owns the
    // panel. Detaching it here keeps it from being deleted twice.
    panel->setParent(nullptr);
}
