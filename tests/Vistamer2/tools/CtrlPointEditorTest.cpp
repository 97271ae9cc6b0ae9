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
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <algorithm>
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

namespace {

const QString kLongFolder = QStringLiteral("/home/ann/photos/my \"best\", trip \u2013 Z\u00fcrich");
const QString kLongName = QStringLiteral("Arches National Park \u2013 Devils Garden sunrise panorama part 9518.jpg");

} // namespace

// Fitted to a width, a caption keeps the picture's name first and the
// folder's own name at its end: the folders above are shortened in the
// middle first, then the name, and nothing is cut at the end.
TEST(CtrlPointEditorCaptions, ShortWidthsShortenTheMiddleNeverTheEnd)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 9);
    const QFontMetrics fm(font);
    const QString path = kLongFolder + QLatin1Char('/') + kLongName;
    const QString lead = QStringLiteral("(1) ");
    const QString between = QStringLiteral("  \u2013  ");
    const QString own = QStringLiteral("/my \"best\", trip \u2013 Z\u00fcrich");
    const QString whole = lead + kLongName + between + kLongFolder;
    auto px = [&](const QString &t) { return fm.horizontalAdvance(t); };
    enum Expect { Whole, FoldersAboveShortened, NameShortened, BothShortened };
    const struct
    {
        const char *what;
        int width;
        Expect expect;
    } cases[] = {
        {"room for all", px(whole), Whole},
        {"a pixel short", px(whole) - 1, FoldersAboveShortened},
        {"the folders above reduced to an ellipsis", px(lead + kLongName + between + QString(QChar(0x2026)) + own),
         FoldersAboveShortened},
        {"no room for the folders above", px(lead + kLongName + between + own) - 1, NameShortened},
        {"a narrow view", px(lead + QStringLiteral("Arches") + between + own), BothShortened},
        {"a view of 300 pixels", 300, BothShortened},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = UICtrlPointEditor::pictureCaption(0, path, fm, c.width);
        EXPECT_LE(px(shown), c.width) << qPrintable(shown);
        switch (c.expect) {
        case Whole: EXPECT_EQ(shown, whole); break;
        case FoldersAboveShortened:
            EXPECT_TRUE(shown.startsWith(lead + kLongName + between)) << qPrintable(shown);
            EXPECT_TRUE(shown.endsWith(own)) << qPrintable(shown);
            EXPECT_TRUE(shown.chopped(own.size()).contains(QChar(0x2026))) << qPrintable(shown);
            EXPECT_LT(shown.size(), whole.size());
            break;
        case NameShortened:
        case BothShortened: {
            EXPECT_TRUE(shown.startsWith(lead + QStringLiteral("A"))) << qPrintable(shown);
            // Each part keeps its end: shortened in its middle.
            const int split = shown.indexOf(between);
            ASSERT_GT(split, 0) << qPrintable(shown);
            const QString shownName = shown.mid(lead.size(), split - lead.size());
            const QString shownFolder = shown.mid(split + between.size());
            EXPECT_TRUE(shownName.contains(QChar(0x2026)) && shownName.endsWith(QLatin1Char('g'))) << qPrintable(shown);
            if (c.expect == NameShortened) {
                EXPECT_EQ(shownFolder, QChar(0x2026) + own);
            } else {
                EXPECT_TRUE(shownFolder.startsWith(QChar(0x2026) + QStringLiteral("/m"))) << qPrintable(shown);
                EXPECT_TRUE(shownFolder.endsWith(QStringLiteral("ch"))) << qPrintable(shown);
                EXPECT_EQ(shownFolder.count(QChar(0x2026)), 2) << qPrintable(shown);
                // The name has about half of the room beside the number, less
                // what the ellipsis leaves unused.
                EXPECT_GE(px(shownName), (c.width - px(lead + between)) / 2 - 3 * fm.averageCharWidth())
                    << qPrintable(shown);
            }
            break;
        }
        }
    }
    // At every width the caption fits, and from a narrow view's width on
    // it starts with the number and ends with the end of the folder's name.
    for (int width = 20; width <= px(whole) + 10; width += 7) {
        const QString shown = UICtrlPointEditor::pictureCaption(0, path, fm, width);
        ASSERT_LE(px(shown), width) << width << ": " << qPrintable(shown);
        if (width >= 150) {
            EXPECT_TRUE(shown.startsWith(lead) && shown.endsWith(QStringLiteral("ch")))
                << width << ": " << qPrintable(shown);
        }
    }
    // A picture in the root folder has no folders above its own.
    EXPECT_EQ(UICtrlPointEditor::pictureCaption(1, QStringLiteral("/a.jpg"), fm, 1000),
              QStringLiteral("(2) a.jpg  \u2013  /"));
}

// The long-named landscape set in a folder of quotes, commas and an en
// dash, in the editor at the widths it has on the two screens (each view
// about 360 and 460 pixels wide) and wider: each caption shows the
// picture's number and the start and end of its name first, and ends with
// the folder's own name (shortened in its middle where the view is narrow).
TEST_F(CtrlPointEditorTest, CaptionsKeepTheFolderOfLongNamesInSight)
{
    const QString folder = dir.filePath(QStringLiteral("photos/my \"best\", trip \u2013 Z\u00fcrich"));
    ASSERT_TRUE(QDir().mkpath(folder));
    editor->SetPano(nullptr);
    make(QString(), 3, false, 2,
         QStringLiteral("photos/my \"best\", trip \u2013 Z\u00fcrich/Arches National Park \u2013 Devils Garden sunrise "
                        "panorama part 951"));
    editor->SetPano(pano.get());
    editor->show();
    for (int width : {745, 950, 1400}) {
        SCOPED_TRACE(width);
        editor->resize(width, 500);
        editor->ShowPair(0, 1, false);
        QApplication::processEvents();
        for (int side = 0; side < 2; ++side) {
            QLabel *shown = side == 0 ? editor->m_captionA : editor->m_captionB;
            const QString text = shown->text();
            EXPECT_TRUE(text.startsWith(QStringLiteral("(%1) Arches").arg(side + 1))) << qPrintable(text);
            // The end of the name, which tells the pictures apart, and the folder's name.
            EXPECT_TRUE(text.contains(QStringLiteral("1%1.png  \u2013  ").arg(side))) << qPrintable(text);
            EXPECT_TRUE(text.contains(QStringLiteral("/my")) && text.endsWith(QStringLiteral("Z\u00fcrich")))
                << qPrintable(text);
            EXPECT_LE(shown->fontMetrics().horizontalAdvance(text), shown->contentsRect().width()) << qPrintable(text);
            EXPECT_EQ(shown->toolTip(), path(side));
        }
        ViewsTest::screenshot(editor.get(), QStringLiteral("ctrl_point_editor_long_folder_%1").arg(width));
    }
    // Widened so that all of it fits (the two captions side by side, each as
    // wide as its whole text), the caption is whole again.
    const int whole = editor->m_captionA->fontMetrics().horizontalAdvance(caption(1, path(0)));
    editor->resize(std::max(3000, 2 * whole + 600), 500);
    QApplication::processEvents();
    EXPECT_EQ(editor->m_captionA->text(), caption(1, path(0)));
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
