// The control-point editor panel on a real controller over synthetic
// pictures: shown pair, point colours, manual points, moves, deletion,
// rotation memory, following the panorama, state bytes and optimisation.
#include "../views/ViewsTestSupport.h"
#include "ToolsTestSupport.h"
#include "Vistamer2/editor/UICtrlPointEditor.h"
#include "Vistamer2/tools/WLCtrlPoint.h"
#include "VistamerKernel/controller/ControllerFixture.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <memory>

using ToolsTest::record;

namespace {

struct CtrlPointEditorTest : VoxTest::PanoFixture
{
    ViewsTest::TempSettings viewSettings;
    std::unique_ptr<UICtrlPointEditor> editor;
    void SetUp() override
    {
        PanoFixture::SetUp();
        ViewsTest::useBuiltInPictures();
        make(QString(), 3, false, 4);
        editor = std::make_unique<UICtrlPointEditor>();
        editor->SetPano(pano.get());
        editor->resize(900, 500);
    }
    void TearDown() override
    {
        editor.reset();
        PanoFixture::TearDown();
    }
    void setPoints(int a, int b, const std::vector<ToolsTest::Point> &points)
    {
        pano->LinkSetControlPoints(a, b, record(points));
    }
    CMatch2D stored(int a, int b)
    {
        CMatch2D r;
        pano->LinkGetControlPoints(a, b, r);
        return r;
    }
    WLCtrlPoint *layerA() const { return editor->m_layerA; }
    WLCtrlPoint *layerB() const { return editor->m_layerB; }
    QString path(int i)
    {
        PanoLocker lock(pano.get());
        return pano->definition->images[i]->GetPath();
    }
    // The caption of picture number n (counted from 1) at `file`: its name, then its folder.
    static QString caption(int n, const QString &file)
    {
        const QFileInfo info(file);
        return QStringLiteral("(%1) %2  \u2013  %3").arg(n).arg(info.fileName(), info.path());
    }
};

} // namespace

TEST(CtrlPointEditorColours, ErrorGradesFromGreenToRed)
{
    const std::pair<float, QColor> cases[] = {{0.f, QColor(0, 255, 0)},   {2.5f, QColor(63, 191, 0)},
                                              {5.f, QColor(127, 127, 0)}, {10.f, QColor(255, 0, 0)},
                                              {40.f, QColor(255, 0, 0)},  {-1.f, QColor(0, 0, 255)}};
    for (const auto &c : cases)
        EXPECT_EQ(UICtrlPointEditor::ErrorColour(c.first), c.second) << c.first;
}

TEST_F(CtrlPointEditorTest, ShowsThePairsPointsInBothViews)
{
    setPoints(1, 2, {{10, 20, 110, 120, 0.5, 0.9}, {30, 40, 130, 140, 12, 0.8}});
    editor->ShowPair(2, 1, false); // view A shows the higher picture: its points are the second set
    EXPECT_EQ(editor->m_captionA->text(), caption(3, path(2)));
    ASSERT_EQ(layerA()->GetItems().size(), 2);
    EXPECT_DOUBLE_EQ(layerA()->GetItems()[0]->x, 110);
    EXPECT_DOUBLE_EQ(layerB()->GetItems()[0]->y, 20);
    EXPECT_EQ(layerA()->GetItems()[1]->colour, QColor(255, 0, 0));
    EXPECT_EQ(layerB()->GetItems()[1]->label, "2");
    EXPECT_TRUE(layerA()->IsEnabled());

    // The same pair again keeps the selection; forced, it is rebuilt.
    layerA()->SelectItems({1}, false);
    editor->ShowPair(2, 1, false);
    EXPECT_EQ(layerA()->GetSelectedItems(), QList<int>({1}));
    editor->ShowPair(2, 1, true);
    EXPECT_TRUE(layerA()->GetSelectedItems().isEmpty());

    // An index outside the picture list leaves that view empty.
    editor->ShowPair(9, 1, false);
    EXPECT_EQ(editor->ShownA(), -1);
    EXPECT_TRUE(editor->m_captionA->text().isEmpty());
    EXPECT_TRUE(layerA()->GetItems().isEmpty());
    EXPECT_FALSE(layerA()->IsEnabled());

    // A damaged record with fewer errors than points shows only what it can.
    {
        PanoLocker lock(pano.get());
        CMatch2D r = record({{1, 1, 2, 2, 1, 1}, {3, 3, 4, 4, 1, 1}, {5, 5, 6, 6, 1, 1}});
        r.allRMS.Reshape(1, 1);
        pano->definition->LinkSetControlPoints(1, 2, r);
    }
    editor->ShowPair(1, 2, false);
    EXPECT_EQ(layerA()->GetItems().size(), 1);
}

// Pictures of one folder share the whole start of their paths: the caption
// above each view names the picture first, so that the part of it in sight
// tells the two apart, and keeps the whole path as its tool tip.
TEST_F(CtrlPointEditorTest, CaptionsNameThePictureFirst)
{
    editor->resize(745, 500); // the restored editor at 1280 x 800: each view about 360 pixels
    editor->show();
    editor->ShowPair(0, 1, false);
    QApplication::processEvents();
    for (int side = 0; side < 2; ++side) {
        QLabel *shown = side == 0 ? editor->m_captionA : editor->m_captionB;
        EXPECT_EQ(shown->objectName(), side == 0 ? QStringLiteral("captionA") : QStringLiteral("captionB"));
        const QString name = QFileInfo(path(side)).fileName();
        const QString lead = QStringLiteral("(%1) %2").arg(side + 1).arg(name);
        EXPECT_TRUE(shown->text().startsWith(lead)) << qPrintable(shown->text());
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(lead), shown->contentsRect().width())
            << "the picture's name is out of sight";
        EXPECT_EQ(shown->toolTip(), path(side));
    }
    ViewsTest::screenshot(editor.get(), QStringLiteral("ctrl_point_editor_captions"));
}

TEST_F(CtrlPointEditorTest, ManualPointsAreStoredInWholePixelsAndMovesExactly)
{
    editor->ShowPair(0, 1, false);
    editor->m_actManualAdd->trigger();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    for (WLCtrlPoint *layer : {layerA(), layerB()}) {
        QWidget *w = layer->GetViewWidget();
        const QPoint at = layer->ImageToWidget(QPointF(50, 50)).toPoint();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(layer->GetPendingItem());
        layer->GetPendingItem()->x = layer == layerA() ? 10.7 : 60.9;
        layer->GetPendingItem()->y = 20.2;
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    }
    CMatch2D r = stored(0, 1);
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r.initialNbPoints, 1);
    EXPECT_DOUBLE_EQ(r.points1.Get(1, 0), 10);
    EXPECT_DOUBLE_EQ(r.points1.Get(0, 0), 20);
    EXPECT_DOUBLE_EQ(r.points2.Get(1, 0), 60);
    EXPECT_DOUBLE_EQ(r.allRMS.Value(0), -1);
    // The rebuild shows the new point, blue and current in both views.
    ASSERT_EQ(layerA()->GetItems().size(), 1);
    EXPECT_EQ(layerA()->GetCurrentItem(), layerA()->GetItems()[0]);
    EXPECT_EQ(layerB()->GetItems()[0]->colour, QColor(0, 0, 255));

    // A drag keeps its exact position.
    WLCtrlPointItem *item = layerB()->GetItems()[0];
    item->x = 10.7;
    emit layerB()->CtrlPointMoved(item);
    EXPECT_DOUBLE_EQ(stored(0, 1).points2.Get(1, 0), 10.7);

    // Points removed behind the panel's back: a move beyond the record changes nothing.
    {
        PanoLocker lock(pano.get());
        pano->definition->LinkSetControlPoints(0, 1, CMatch2D());
    }
    emit layerA()->CtrlPointMoved(layerA()->GetItems()[0]);
    EXPECT_EQ(stored(0, 1).Count(), 0);
}

TEST_F(CtrlPointEditorTest, DeleteSendsTheSelectionEvenWhenEmpty)
{
    setPoints(0, 1, {{10, 20, 110, 120, 0.5, 0.9}, {30, 40, 130, 140, 1, 0.8}, {50, 60, 150, 160, 1, 0.8}});
    editor->ShowPair(0, 1, false);
    editor->m_actDelete->trigger();
    EXPECT_TRUE(pano->GetHistoryList().last().contains(QLatin1String("Delete control points")));
    EXPECT_EQ(stored(0, 1).Count(), 3);
    layerB()->SelectItems({1}, false);
    emit layerB()->SelectionChanged();
    EXPECT_EQ(editor->GetSelectedCtrlPoints(), QList<int>({1})); // mirrored into view A
    editor->m_actDelete->trigger();
    const CMatch2D r = stored(0, 1);
    ASSERT_EQ(r.Count(), 2);
    EXPECT_DOUBLE_EQ(r.points1.Get(1, 1), 50);
}

TEST_F(CtrlPointEditorTest, FirstInternalToolGuessesTheUnlinkedPictures)
{
    VoxTest::SignalRecorder requests(pano.get(), &Pano::NeedRenderingPreview);
    ASSERT_TRUE(QMetaObject::invokeMethod(editor.get(), "OnInternalTool1"));
    EXPECT_EQ(requests.count(), 1);
    PanoLocker lock(pano.get());
    EXPECT_EQ(pano->pendingHistoryName, QStringLiteral("Guess unlinked picture position"));
}

TEST_F(CtrlPointEditorTest, RotationsFollowThePairAndPicturesFollowTheirPaths)
{
    editor->ShowPair(1, 2, false);
    emit editor->m_viewA->ImageOrientationChanged(path(1), 1);
    editor->ShowPair(2, 1, false);
    EXPECT_EQ(editor->m_viewB->Rotation(), 1);
    EXPECT_EQ(editor->m_viewA->Rotation(), 0);

    // A picture before the pair goes: the same pictures, numbered one lower.
    const QString a = path(2), b = path(1);
    pano->LinkRemovePictures({0});
    emit pano->Updated();
    EXPECT_EQ(editor->ShownA(), 1);
    EXPECT_EQ(editor->ShownB(), 0);
    EXPECT_EQ(editor->m_captionA->text(), caption(2, a));
    EXPECT_EQ(editor->m_captionB->text(), caption(1, b));
}

TEST_F(CtrlPointEditorTest, StateBytesOptimiseAvailabilityAndOneController)
{
    editor->m_viewA->SetZoom(0, 0.5f);
    editor->m_actSync->setChecked(true);
    const QByteArray state = editor->SaveState();
    ASSERT_EQ(state.size(), 32);
    EXPECT_EQ(state.left(4), QByteArray("V1.2"));
    UICtrlPointEditor other;
    QByteArray wrong = state;
    wrong[3] = '3';
    other.RestoreState(wrong);
    EXPECT_FALSE(other.m_actSync->isChecked());
    other.RestoreState(state);
    EXPECT_TRUE(other.m_actSync->isChecked());
    EXPECT_FLOAT_EQ(other.m_viewA->GetZoom(), 0.5f);
    EXPECT_EQ(other.SaveState(), state);

    editor->UpdateOptimizeAction(false);
    EXPECT_EQ(editor->m_actOptimize->toolTip(), "Optimize the panorama (incompatible with 'Keep current value')");
    emit pano->PreviewRenderStart();
    EXPECT_FALSE(editor->m_actQuickOptimize->isEnabled());
    emit pano->PreviewRenderDone();
    EXPECT_TRUE(editor->m_actQuickOptimize->isEnabled());
    EXPECT_FALSE(editor->m_actOptimize->isEnabled());

    // A second controller replaces the first: the first one's runs no longer reach the panel.
    Pano second(VoxTest::makeDefinition(dir, QString(), 2, QStringLiteral("q")), 4);
    editor->SetPano(&second);
    emit pano->PreviewRenderStart();
    EXPECT_TRUE(editor->m_actQuickOptimize->isEnabled());
    emit second.PreviewRenderStart();
    EXPECT_FALSE(editor->m_actQuickOptimize->isEnabled());
    editor->SetPano(pano.get());
}
