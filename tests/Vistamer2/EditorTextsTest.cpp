// What the editor's panels say about the panorama: the Info panel's counts
// follow a deleted control point at once, and the Layers dock's names stay
// told apart when the pictures share a long prefix.
#include "EditorFixture.h"
#include "Vistamer2/editor/UILayer.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/views/WTree.h"
#include "VistamerKernel/panodef/PanoDefTestSupport.h"
#include "Zui/ZuiTestSupport.h"

#include <QHeaderView>
#include <QLabel>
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
    panel.show();
    QStandardItem *layer = panel.model->item(0, 0);
    ASSERT_EQ(layer->rowCount(), 3);
    QSet<QString> shown;
    for (int r = 0; r < 3; ++r) {
        const QModelIndex name = layer->child(r, 0)->index();
        const QString text = name.data().toString();
        // What the Name column has room for beside the thumbnail.
        const int room = panel.tree->visualRect(name).width() - panel.tree->iconSize().width() - 12;
        ASSERT_GT(panel.tree->fontMetrics().horizontalAdvance(text), room) << qPrintable(text);
        // The file name as shown, without its "(n) " number.
        const QString elided = panel.tree->fontMetrics().elidedText(text, panel.tree->textElideMode(), room);
        shown.insert(elided.mid(elided.indexOf(QLatin1Char(')')) + 2));
    }
    EXPECT_EQ(shown.size(), 3) << qPrintable(QStringList(shown.values()).join(QStringLiteral(" | ")));
    ZuiTest::screenshot(&panel, QStringLiteral("layers_dock_long_names"));
}
