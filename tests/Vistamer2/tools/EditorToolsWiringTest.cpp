// The editor window's point and link tools: an advisor command opens the
// link editor on the named link, and the mask tool's panel is the one the
// tool dock shows.
#include "../EditorFixture.h"
#include "Vistamer2/editor/UILinkEditor2.h"
#include "Vistamer2/tools/WHAdvisor.h"
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/tools/WHMaskEdit.h"
#include "VistamerKernel/panodef/CMatch2D.h"

#include <QAction>
#include <QStackedWidget>

using VoxTest::EditorTest;

TEST_F(EditorTest, AdvisorCommandOpensTheLinkEditorOnTheLink)
{
    make(QString(), 3, false);
    {
        PanoLocker lock(pano.get());
        pano->definition->LinkSetControlPoints(0, 1, CMatch2D(4));
        pano->definition->LinkSetControlPoints(1, 2, CMatch2D(4));
    }
    pano->layers.resize(3); // the preview's record per picture
    open();
    emit pano->Updated(); // the view learns the pictures from the preview
    auto *advisor = editor->findChild<WHAdvisor *>();
    auto *links = editor->findChild<WHLinkEditor *>();
    ASSERT_TRUE(advisor && links);
    EXPECT_FALSE(links->GetAction()->isChecked());
    emit advisor->ControlPointCommand(QStringLiteral("<opencontrolpointeditor_3_2>"));
    EXPECT_TRUE(links->GetAction()->isChecked());
    const QList<LinkAB> chosen = links->SelectedLinks();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].first, 1);
    EXPECT_EQ(chosen[0].second, 2);
    EXPECT_EQ(stack()->currentWidget(), links->GetToolWidget());

    auto *mask = editor->findChild<WHMaskEdit *>();
    ASSERT_TRUE(mask);
    mask->GetAction()->trigger();
    EXPECT_EQ(stack()->currentWidget(), mask->GetToolWidget());
    EXPECT_FALSE(links->GetAction()->isChecked());
}
