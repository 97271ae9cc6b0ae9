// What the editor says: the Info panel's counts follow a deleted control
// point at once, its save commands carry one ellipsis, and the Layers dock's
// names stay told apart when the pictures share a long prefix.
#include "EditorFixture.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/views/WTree.h"
#include "Vistamer2/views/CellRecorder.h"
#include "VistamerKernel/panodef/PanoDefTestSupport.h"
#include "Zui/ZuiTestSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QSet>
#include <QStandardItemModel>
#include <QTreeView>

using VoxTest::EditorTest;

TEST_F(EditorTest, InfoPanelCountsFollowADeletedControlPointWithoutARender)
{
    open();
    {
        PanoLocker lock(pano.get());
        pano->definition->LinkSetControlPoints(0, 1, VoxTest::makePoints(5));
    }
    pano->RefreshAdvisor();
    pano->SetDirty(true);
    auto *label = child<QLabel>("advisorLabel");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->text().contains(QStringLiteral("<li>5 control points</li>"))) << qPrintable(label->text());

    pano->CtrlPointDelete({0, 1, 2});
    EXPECT_TRUE(label->text().contains(QStringLiteral("<li>4 control points</li>"))) << qPrintable(label->text());
    ZuiTest::screenshot(stack(), QStringLiteral("editor_info_after_point_deleted"));
}

// The editor's save commands read as the card's do: "Save in old format
// as..." with one ellipsis, and no entry of its menus with a doubled one.
TEST_F(EditorTest, SaveCommandsCarryOneEllipsis)
{
    open();
    EXPECT_NE(actionNamed(QStringLiteral("Save in old format as...")), nullptr);
    for (QAction *a : editor->findChildren<QAction *>())
        EXPECT_FALSE(a->text().contains(QStringLiteral("....")) || a->toolTip().contains(QStringLiteral("....")))
            << qPrintable(a->text());
}

using VoxTest::CellRecorder;

TEST(LayersDockNames, PicturesWithALongCommonPrefixStayToldApart)
{
    QTemporaryDir dir;
    Pano pano(VoxTest::makeDefinition(dir, QString(), 3, QStringLiteral("JDW_0301_Lake_Tekapo_morning_")), 3);
    SelectionManager selection;
    UILayer panel(&selection, nullptr);
    panel.SetPano(&pano);
    panel.OnPanoUpdated();
    panel.resize(900, 300);
    panel.tree->expandAll();
    auto *recorder = new CellRecorder; // the tree takes it over
    recorder->setParent(panel.tree);
    panel.tree->setStyle(recorder);
    panel.show();
    // The names column opens as wide as the names; narrowed by the user,
    // the names no longer fit it.
    panel.tree->header()->resizeSection(0, 200);
    panel.tree->viewport()->grab();
    QSet<QString> names;
    int values = 0;
    for (const CellRecorder::Cell &c : recorder->cells) {
        if (!c.index.parent().isValid())
            continue; // the layer's row
        const QString shown = QFontMetrics(c.font).elidedText(c.text, c.elide, c.room);
        if (c.index.column() == 0) {
            ASSERT_NE(shown, c.text) << "the name fits its column: nothing to tell apart";
            names.insert(shown.mid(shown.indexOf(QLatin1Char(')')) + 2)); // without its "(n) "
        } else if (c.elide == Qt::ElideRight) {
            ++values; // numbers keep their start
        }
    }
    EXPECT_EQ(names.size(), 3) << qPrintable(QStringList(names.values()).join(QStringLiteral(" | ")));
    EXPECT_GT(values, 0);
    ZuiTest::screenshot(&panel, QStringLiteral("layers_dock_long_names"));
}
