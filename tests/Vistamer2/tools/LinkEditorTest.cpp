// The link editor layer on a CPU-drawn panorama view over a real controller:
// saved state, selection rules, input, hard links, drawing and commands.
#include "../views/ViewsTestSupport.h"
#include "ToolsTestSupport.h"
#include "Vistamer2/tools/SelectionManager.h"
#include "Vistamer2/settings/UIOptimizationPresetSettings.h"
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "ZTools/Profiler.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

using ToolsTest::PictureTree;

// Fixture that puts one WHLinkEditor on a WPano5 view over a real controller and registers markers
// by hand. The markers belong to the fixture: the layer gets bare pointers, and TearDown deletes
// whatever is still in pictures and links. The tree stands in for the window's picture list; its
// selection model is shared by the view and the layer, so picking a picture marker shows up there
// too.
struct LinkEditorTest : VoxTest::PanoFixture
{
    ViewsTest::TempSettings viewSettings;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<PictureTree> tree;
    std::unique_ptr<WPano5> view;
    WHLinkEditor *layer = nullptr;
    QList<PEItem *> pictures;
    QList<LEItem *> links;

    void SetUp() override
    {
        PanoFixture::SetUp();
        // The application-wide pointer refers to an object owned by this fixture, so it has to be
        // set before build() creates widgets and reset to null before the fixture is destroyed.
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("app.ini")));
        setAppSettings(settings.get());
        ViewsTest::useBuiltInPictures();
    }
    void TearDown() override
    {
        // The view goes first, while the selection model, the markers and the controller it works
        // with still exist. Deleting the markers or the controller earlier would leave the view
        // facing half-removed objects.
        view.reset();
        qDeleteAll(pictures);
        qDeleteAll(links);
        PanoFixture::TearDown();
        // Done last because the SettingsManager is destroyed with the fixture, after TearDown; a
        // pointer left set would dangle into the next test.
        setAppSettings(nullptr);
    }
    // A controller of `count` pictures on an output of `width` x 400 shown
    // in a view, and the layer on it, switched on.
    void build(int count = 3, int width = 800)
    {
        make(QString(), 3, false, count);
        {
            // The lock covers just this write and ends with the braces, before the view and the
            // layer start to use the controller.
            PanoLocker lock(pano.get());
            pano->definition->panoWidth = width;
        }
        pano->previewImage = QImage(width, 400, QImage::Format_RGB32);
        pano->previewImage.fill(QColor(90, 90, 120));
        tree = std::make_unique<PictureTree>(count);
        view = std::make_unique<WPano5>(&tree->selection);
        view->resize(1000, 600);
        view->SetPano(pano.get());
        // Picture i covers x from 200 * i to 200 * i + 200 and y from 100 to 250, so its centre is
        // (200 * i + 100, 175): (100, 175) for picture 0, (300, 175) for picture 1. The view now
        // knows the indices 0 to count - 1, and a marker that names any other index is refused by
        // the layer.
        for (int i = 0; i < count; ++i)
            view->AddPreviewPiece(QPixmap(), QRectF(200 * i, 100, 200, 150), 0, 0, {});
        layer = new WHLinkEditor(view.get(), &tree->selection);
        layer->SetPano(pano.get());
        view->show();
        // A fatal assertion needs a function returning void, which is why build() hands nothing
        // back and leaves its results in the members.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        emit pano->Updated();
        QApplication::processEvents();
        layer->SetEnabled(true);
    }
    // Markers as the link editor window makes them: a picture marker at each
    // picture's centre, a link marker between two pictures.
    PEItem *picture(int index, QPoint pos)
    {
        auto *m = new PEItem;
        m->picture = index;
        m->pos = pos;
        pictures.append(m);
        return m;
    }
    // The histogram maps an error value to the number of points up to that error, a running total
    // and not a count per bin. Its last entry is therefore the link's total: {0.5: 1, 1.5: 2, 2.5:
    // 3, 3.0: 4} gives pointCount 4. Without a histogram the count is set to 12. The ends lie 50
    // image pixels left and right of the box unless a test moves them.
    LEItem *link(int a, int b, double rms, QPoint pos, std::map<float, int> histogram = {})
    {
        auto *m = new LEItem;
        m->pictureA = a;
        m->pictureB = b;
        m->rms = rms;
        m->pos = pos;
        m->endA = pos - QPoint(50, 0);
        m->endB = pos + QPoint(50, 0);
        m->errorHistogram = histogram;
        m->pointCount = histogram.empty() ? 12 : histogram.rbegin()->second;
        links.append(m);
        return m;
    }
    // Starts from an empty layer, so it may be called again after a marker was added. Clearing
    // also drops the current and the hovered marker, so a test that needs a hover must set it
    // again afterwards. Pictures go in before links, each group in the order of creation.
    void registerAll()
    {
        layer->ClearItems();
        layer->AddPictureItems(pictures);
        layer->AddLinkItems(links);
        layer->Repaint();
    }
    // Marker positions are in output image pixels while mouse events need widget pixels; the
    // result depends on the view's zoom and offset at the moment of the call.
    QPoint at(EItem *m) const { return view->ImageToWidget(QPointF(m->pos)).toPoint(); }
    QWidget *inner() const { return view->ViewWidget(); }
    // Sends the move directly because QTest::mouseMove takes neither held buttons nor modifiers,
    // and a band drag needs both. The event's own button is NoButton, as in any move; what is held
    // goes into buttons.
    void move(QPoint to, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(to), QPointF(inner()->mapToGlobal(to)), Qt::NoButton, buttons, mods);
        QApplication::sendEvent(inner(), &e);
    }
    void paint()
    {
        // repaint() paints before it returns, so lastPaint and the profiler count can be read
        // right after this helper.
        inner()->repaint();
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(LinkEditorTest, StateHoldsTheLinkFilterBehindItsVersionWord)
{
    build();
    layer->linkFilterSpin->setValue(1.5);
    const QByteArray state = layer->SaveState();
    // The state is twelve bytes: four for the version word and eight for the filter value. The
    // fixed bytes pin the stored form, so a change of layout fails here even if saving and
    // restoring still agree with each other.
    QByteArray expected = QByteArray::fromHex("56312E31");
    expected += QByteArray::fromHex("3FF8000000000000"); // 1.5, big-endian double
    EXPECT_EQ(state, expected);

    layer->linkFilterSpin->setValue(7);
    layer->RestoreState(state);
    EXPECT_DOUBLE_EQ(layer->linkFilterSpin->value(), 1.5);
    // The slider counts in tenths of the spin box's unit: 1.5 is position 15. Restoring has to
    // move both.
    EXPECT_EQ(layer->linkFilterSlider->value(), 15);

    QByteArray otherWord = state;
    otherWord[3] = '2';
    // Three states that must be refused: a changed version word, one cut two bytes into the
    // number, and an empty one. The value is set to 7 before each, so a partial restore would show
    // as a change.
    for (const QByteArray &bad : {otherWord, state.left(6), QByteArray()}) {
        layer->linkFilterSpin->setValue(7);
        layer->RestoreState(bad);
        EXPECT_DOUBLE_EQ(layer->linkFilterSpin->value(), 7) << bad.toHex().toStdString();
    }
}

TEST_F(LinkEditorTest, SelectionOrderDecidesTheCurrentMarker)
{
    build();
    PEItem *p0 = picture(0, {100, 175});
    LEItem *l01 = link(0, 1, 2, {300, 175});
    LEItem *l12 = link(1, 2, 3, {500, 175});
    LEItem *outside = link(1, 5, 3, {600, 175}); // picture 5 is not in the view
    registerAll();
    QSignalSpy current(layer, &WHLinkEditor::CurrentItemChanged);
    QSignalSpy changed(layer, &WHLinkEditor::ItemSelectionChanged);

    // With these arguments selecting one marker keeps the others selected, so the layer builds up
    // an order of selection; the marker selected last is the current one.
    layer->SelectItem(p0, true, false, true);
    layer->SelectItem(l01, true, false, true);
    EXPECT_TRUE(tree->selection.isSelected(0));
    EXPECT_EQ(layer->CurrentItem(), l01);
    EXPECT_EQ(changed.count(), 2);
    // Selecting a selected marker again moves it to the end: current, no change.
    layer->SelectItem(p0, true, false, true);
    EXPECT_EQ(layer->CurrentItem(), p0);
    // Three changes of the current marker (p0, l01, p0 again) but two changes of the selection
    // (p0, l01), since the third call selected nothing new.
    EXPECT_EQ(current.count(), 3);
    EXPECT_EQ(changed.count(), 2);
    // Deselecting the current marker makes the previous one current.
    layer->SelectItem(p0, false, false, true);
    EXPECT_EQ(layer->CurrentItem(), l01);
    EXPECT_FALSE(tree->selection.isSelected(0));
    // A marker naming a picture the view does not know is ignored.
    layer->SelectItem(outside, true, false, true);
    // build() made pictures 0 to 2. Of the link 1 to 5 one end is known and the other is not, and
    // that is enough to refuse it.
    EXPECT_FALSE(outside->selected);
    EXPECT_EQ(layer->CurrentItem(), l01);

    // The window's tree selection: no signal, not current, drawn last.
    current.clear();
    changed.clear();
    layer->SetItemSelected(l12, true);
    layer->SetItemSelected(p0, true);
    EXPECT_TRUE(l12->selected);
    EXPECT_TRUE(tree->selection.isSelected(0));
    EXPECT_EQ(layer->Items().last(), p0);
    EXPECT_EQ(layer->CurrentItem(), l01);
    EXPECT_EQ(current.count() + changed.count(), 0);

    // Hover highlights: the link's pictures and the selected ones, ascending;
    // a hovered picture comes last.
    layer->SetHoverItem(link(2, 1, 1, {0, 0}));
    EXPECT_EQ(view->SelectedPictures(), QList<int>({0, 1, 2}));
    layer->SetHoverItem(p0);
    // The same three pictures as before, but 0 has moved from the front to the back because it is
    // now the hovered one. The list's order is compared as well as its content.
    EXPECT_EQ(view->SelectedPictures(), QList<int>({1, 2, 0}));

    layer->ClearItems();
    EXPECT_EQ(layer->CurrentItem(), nullptr);
    EXPECT_EQ(layer->HoverItem(), nullptr);
    EXPECT_TRUE(view->SelectedPictures().isEmpty());
    EXPECT_TRUE(tree->selection.isSelected(0)); // pictures stay selected
}

TEST_F(LinkEditorTest, MarkersDeletedByTheWindowAreSkipped)
{
    build();
    PEItem *p0 = picture(0, {100, 175});
    LEItem *l01 = link(0, 1, 2, {300, 175});
    registerAll();
    layer->SelectItem(l01, true, false, true);
    layer->SetHoverItem(l01);
    // Taken out of the fixture's list before the delete, as TearDown would otherwise delete the
    // same marker a second time. The layer is not told; it still has this marker as selected,
    // current and hovered and must notice by itself that it is gone.
    links.removeAll(l01);
    delete l01; // the window rebuilds before it clears the layer
    EXPECT_EQ(layer->Items(), QList<EItem *>({p0}));
    EXPECT_EQ(layer->CurrentItem(), nullptr);
    paint();
    move(at(p0));
    // One live marker is left, so the step to the right wraps round to p0 itself and makes it
    // current.
    QTest::keyClick(inner(), Qt::Key_Right);
    EXPECT_EQ(layer->CurrentItem(), p0);
}

TEST_F(LinkEditorTest, ClicksBandsWheelAndArrows)
{
    build();
    PEItem *p0 = picture(0, {100, 175});
    // Its error of 2.5 lies under the filter of 3.0 set below, while the 6 of l12 lies over it.
    LEItem *filtered = link(0, 1, 2.5, {300, 175});
    LEItem *l12 = link(1, 2, 6, {500, 175});
    registerAll();
    layer->linkFilterSpin->setValue(3.0);
    QSignalSpy current(layer, &WHLinkEditor::CurrentItemChanged);
    QSignalSpy changed(layer, &WHLinkEditor::ItemSelectionChanged);

    // A link under the filter cannot be clicked.
    QTest::mouseClick(inner(), Qt::LeftButton, Qt::NoModifier, at(filtered));
    EXPECT_FALSE(filtered->selected);
    QTest::mouseClick(inner(), Qt::LeftButton, Qt::NoModifier, at(l12));
    EXPECT_TRUE(l12->selected);
    QTest::mouseClick(inner(), Qt::LeftButton, Qt::ControlModifier, at(p0));
    EXPECT_TRUE(l12->selected);
    EXPECT_EQ(layer->CurrentItem(), p0);
    // Ctrl on a selected marker deselects it; the previous becomes current.
    QTest::mouseClick(inner(), Qt::LeftButton, Qt::ControlModifier, at(p0));
    EXPECT_EQ(layer->CurrentItem(), l12);

    // A band around the filtered link selects it; an empty band still reports.
    const QPoint a = at(filtered) - QPoint(20, 20), b = at(filtered) + QPoint(20, 20);
    QTest::mousePress(inner(), Qt::LeftButton, Qt::NoModifier, a);
    move(b, Qt::LeftButton);
    QTest::mouseRelease(inner(), Qt::LeftButton, Qt::NoModifier, b);
    // The band ignores the filter that stopped the click above. Without Ctrl it also replaces the
    // old selection, which is why l12 is no longer selected.
    EXPECT_TRUE(filtered->selected);
    EXPECT_FALSE(l12->selected);
    EXPECT_EQ(layer->CurrentItem(), filtered);
    current.clear();
    changed.clear();
    // Clears the selection without emitting anything, so the two counts below come from the band
    // alone.
    layer->SetItemSelected(filtered, false);
    const QPoint far(5, 590);
    QTest::mousePress(inner(), Qt::LeftButton, Qt::ControlModifier, far);
    move(far + QPoint(3, -3), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseRelease(inner(), Qt::LeftButton, Qt::ControlModifier, far + QPoint(3, -3));
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(layer->BandRect().isNull());

    // With three markers and the second hovered, Right goes to the third, then the first.
    layer->linkFilterSpin->setValue(0);
    layer->SetHoverItem(filtered);
    QTest::keyClick(inner(), Qt::Key_Right);
    EXPECT_EQ(layer->HoverItem(), l12);
    EXPECT_EQ(layer->CurrentItem(), l12);
    QTest::keyClick(inner(), Qt::Key_Right);
    EXPECT_EQ(layer->HoverItem(), p0);
    // An arrow step replaces the selection instead of adding to it: l12, chosen one key press
    // earlier, is no longer in the order.
    EXPECT_EQ(layer->SelectionOrder(), QList<EItem *>({p0}));
    QTest::keyClick(inner(), Qt::Key_Left);
    EXPECT_EQ(layer->HoverItem(), l12);

    // The wheel walks through overlapping markers; with a modifier it does nothing.
    LEItem *over = link(0, 2, 4, l12->pos + QPoint(2, 0));
    registerAll();
    layer->SetHoverItem(l12);
    const QPoint w = at(l12);
    auto wheel = [&](Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(w), QPointF(inner()->mapToGlobal(w)), QPoint(), QPoint(0, 120), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(inner(), &e);
    };
    wheel(Qt::NoModifier);
    EXPECT_EQ(layer->HoverItem(), over);
    wheel(Qt::ShiftModifier);
    EXPECT_EQ(layer->HoverItem(), over);
    // The same wheel direction as the first time: after the last marker under the pointer the walk
    // starts again at the first.
    wheel(Qt::NoModifier);
    EXPECT_EQ(layer->HoverItem(), l12);
}

TEST_F(LinkEditorTest, HardLinkEntriesKeepBothPicturesAcrossARemoval)
{
    make(QString(), 3, false, 10);
    {
        // Pictures 2, 4 and 7 look the same way; the others each look elsewhere.
        PanoLocker lock(pano.get());
        int k = 0;
        for (int i = 0; i < 10; ++i) {
            const bool shared = i == 2 || i == 4 || i == 7;
            // The seven others get 60, 100, 140 and so on up to 300 degrees, which keeps them at
            // least 60 degrees from the shared direction 0 on either side. That leaves pictures 2
            // and 4 as partners for 7.
            pano->definition->cameras[i] =
                VoxTest::makeCamera(200, 150, 30 * VoxTest::Deg, shared ? 0 : (60 + 40 * k++) * VoxTest::Deg, 0, 0);
        }
    }
    tree = std::make_unique<PictureTree>(10);
    view = std::make_unique<WPano5>(&tree->selection);
    for (int i = 0; i < 10; ++i)
        view->AddPreviewPiece(QPixmap(), QRectF(), 0, 0, {});
    view->SetPano(pano.get());
    layer = new WHLinkEditor(view.get(), &tree->selection);
    layer->SetPano(pano.get());
    layer->SetEnabled(true);
    view->resize(600, 400);
    view->show();
    PEItem *p7 = picture(7, {100, 100});
    registerAll();

    QContextMenuEvent e(QContextMenuEvent::Mouse, at(p7), inner()->mapToGlobal(at(p7)));
    QApplication::sendEvent(inner(), &e);
    EXPECT_EQ(layer->CurrentItem(), p7);
    // sendEvent() has returned with the menu still open, so the layer shows it without waiting for
    // a choice; the entries can be examined and triggered from here.
    EXPECT_TRUE(layer->ContextMenuOpen());
    QList<QAction *> entries;
    for (QAction *a : layer->ContextMenu()->actions())
        if (a->text().startsWith(QLatin1String("Hard link to")))
            entries.append(a);
    ASSERT_EQ(entries.size(), 2);
    // Labels count pictures from 1, codes from 0: "Hard link to 3" is picture 2, with code 10 * 7
    // + 2 = 72.
    EXPECT_EQ(entries[0]->text(), "Hard link to 3");
    EXPECT_EQ(entries[1]->text(), "Hard link to 5");
    // n x reference + candidate on 10 pictures.
    EXPECT_EQ(entries[0]->data(), QVariant(72));
    EXPECT_EQ(entries[1]->data(), QVariant(74));
    layer->ContextMenu()->hide();
    EXPECT_FALSE(layer->ContextMenuOpen());

    // Picture 0 goes: the entries now name pictures 6 with 1 and 6 with 3
    // (their codes on the 9 pictures left).
    pano->LinkRemovePictures({0});
    // Removing picture 0 moves 7 to 6, 2 to 1 and 4 to 3, and the code's base drops from 10 to 9:
    // 9 * 6 + 1 = 55 and 9 * 6 + 3 = 57. The old 72, read back with 9 pictures, would mean
    // reference 8 and candidate 0, hence the need to rewrite the codes when the picture count
    // changes.
    EXPECT_EQ(entries[0]->data(), QVariant(55));
    EXPECT_EQ(entries[1]->data(), QVariant(57));
    entries[1]->trigger();
    entries[0]->trigger();
    PanoLocker lock(pano.get());
    // Both directions are added up, so the check does not depend on which picture of the pair
    // comes first in the table.
    EXPECT_GT(pano->definition->nbPoints.Value(6, 1) + pano->definition->nbPoints.Value(1, 6), 0);
    EXPECT_GT(pano->definition->nbPoints.Value(6, 3) + pano->definition->nbPoints.Value(3, 6), 0);
}

// A hard-link entry's code is read back with the picture count of the
// moment: on 5 pictures, 17 links reference picture 3 to picture 2 and
// nothing else; without pictures or without a code nothing happens.
TEST_F(LinkEditorTest, HardLinkCodeNamesReferenceAndCandidate)
{
    build(5);
    // Lists each linked pair once, smaller index first. The lock is released on return, before the
    // next trigger runs the slot.
    auto linkedPairs = [&] {
        QList<QPair<int, int>> pairs;
        PanoLocker lock(pano.get());
        for (int a = 0; a < 5; ++a)
            for (int b = a + 1; b < 5; ++b)
                if (pano->definition->nbPoints.Value(a, b) > 0)
                    pairs.append({a, b});
        return pairs;
    };
    ASSERT_TRUE(linkedPairs().isEmpty());
    QAction entry(nullptr);
    // The plain action stands in for a menu entry: the slot has no argument and finds the code in
    // the data of the action that triggered it.
    QObject::connect(&entry, SIGNAL(triggered()), layer, SLOT(OnHardLink()));
    entry.setData(QVariant()); // no code
    entry.trigger();
    EXPECT_TRUE(linkedPairs().isEmpty());
    entry.setData(17);
    entry.trigger();
    // 17 / 5 = 3 is the reference and 17 % 5 = 2 the candidate; the pair reads {2, 3} because the
    // helper puts the smaller index first.
    EXPECT_EQ(linkedPairs(), (QList<QPair<int, int>>{{2, 3}}));
    PanoLocker lock(pano.get());
    EXPECT_GT(pano->definition->nbPoints.Value(3, 2), 0);
}

TEST_F(LinkEditorTest, BoxColoursSeamLinesAndPointCounts)
{
    struct Case
    {
        double rms;
        QColor fill;
    };
    // The cases sit on the borders: below 0 is cyan, 0 up to but not including 5 green, 5 up to
    // but not including 10 orange, from 10 on red. NaN fails every comparison, so it has to end up
    // red and not in one of the better classes.
    const Case cases[] = {{-1, QColor(128, 255, 255)}, {0, QColor(0, 255, 0)},  {4.999, QColor(0, 255, 0)},
                          {5.0, QColor(255, 128, 0)},  {9.99, QColor(255, 128, 0)}, {10.0, QColor(255, 0, 0)},
                          {std::nan(""), QColor(255, 0, 0)}};
    for (const Case &c : cases)
        EXPECT_EQ(WHLinkEditor::LinkBoxColour(c.rms, 255), c.fill) << c.rms;
    EXPECT_EQ(WHLinkEditor::LinkBoxColour(3, 56).alpha(), 56);

    // The second end lies left of x = 0, so the line is cut at the seam. From (100, 0) to (-50,
    // 150) it reaches x = 0 after 100 of its 150 pixels, at y = 100; the rest is moved right by
    // the width of 4000 and runs from (3950, 150) to (4000, 100).
    EXPECT_EQ(WHLinkEditor::LinkSegments({100, 0}, {-50, 150}, 4000),
              QVector<QLineF>({QLineF(100, 0, 0, 100), QLineF(3950, 150, 4000, 100)}));
    EXPECT_EQ(WHLinkEditor::LinkSegments({100, 0}, {300, 150}, 4000), QVector<QLineF>({QLineF(100, 0, 300, 150)}));

    build();
    LEItem *l = link(0, 1, 1, {300, 175}, {{0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {3.0f, 4}});
    EXPECT_EQ(layer->LinkPointCount(l), 4); // filter off
    layer->pointFilterSpin->setValue(2.0);
    // The last entry not above 2.0 is the one at 1.5, whose running total is 2. A filter of 0.2
    // lies before the first entry and gives 0; a filter of 5 lies after the last and gives all 4.
    EXPECT_EQ(layer->LinkPointCount(l), 2);
    EXPECT_FLOAT_EQ(l->cachedPointFilter, 2.0f);
    // A count that the histogram cannot give: reading 99 back proves that the stored value was
    // used. Changing the filter makes it stale, as the 0 below shows.
    l->cachedPointCount = 99; // the cache answers for the same filter value
    EXPECT_EQ(layer->LinkPointCount(l), 99);
    layer->pointFilterSpin->setValue(0.2);
    EXPECT_EQ(layer->LinkPointCount(l), 0);
    layer->pointFilterSpin->setValue(5);
    EXPECT_EQ(layer->LinkPointCount(l), 4);
}

TEST_F(LinkEditorTest, DrawingHidesFilteredLinksAndMarksOrphans)
{
    build(3, 4000);
    picture(0, {500, 175});
    picture(1, {1500, 175});
    picture(2, {2500, 175});
    LEItem *weak = link(0, 1, 2.5, {1000, 175});
    LEItem *seam = link(2, 0, 12, {3000, 175});
    seam->endA = {2500, 175};
    // Picture 0 is at x = 500, and one output width further left is -3500. The link from 2500 thus
    // passes x = 0 and is drawn in two pieces, which makes four lines for three links.
    seam->endB = {500 - 4000, 175};
    LEItem *cyan = link(1, 2, -1, {2000, 175});
    registerAll();
    view->FitView();
    // Forgets the paints made while the view was being shown, so the count below belongs to the
    // paint that follows.
    Profiler::reset(QStringLiteral("WHLinkEditor::PostPaintEvent"));
    paint();
    EXPECT_GE(Profiler::callCount(QStringLiteral("WHLinkEditor::PostPaintEvent")), 1); // timed under its name
    EXPECT_EQ(layer->lastPaint.visible.size(), 6);
    EXPECT_EQ(layer->lastPaint.normalLines.size(), 4); // the seam link in two pieces
    // The link box shows its fill, opaque, with nothing selected or hovered.
    const QImage shot = inner()->grab().toImage();
    const QPoint c = at(cyan);
    // Sampled off the centre but still inside the box. The exact colour appears only if the box is
    // opaque, since the preview's own colour would otherwise mix in.
    EXPECT_EQ(shot.pixelColor(c.x() - 12, c.y() + 10), QColor(128, 255, 255));

    // At 3.0 only the seam link stays: picture 1 has no visible link left.
    layer->linkFilterSpin->setValue(3.0);
    paint();
    EXPECT_FALSE(layer->lastPaint.visible.contains(weak));
    EXPECT_FALSE(layer->lastPaint.visible.contains(cyan));
    EXPECT_TRUE(layer->lastPaint.visible.contains(seam));
    // Both links of picture 1 are hidden, with errors 2.5 and -1; the seam link with error 12
    // still joins 0 and 2.
    EXPECT_EQ(layer->lastPaint.orphanNumbers, QList<int>({1}));
    EXPECT_EQ(layer->lastPaint.linkedNumbers, QList<int>({0, 2}));
    ViewsTest::screenshot(view.get(), QStringLiteral("LinkEditorMarkers"));
}

TEST_F(LinkEditorTest, CommandLinksSelectTheNamedLink)
{
    build(8);
    LEItem *l26 = link(6, 2, 3, {300, 175}); // stored either way round
    LEItem *l01 = link(0, 1, 3, {500, 175});
    registerAll();
    layer->SelectItem(l01, true, false, true);
    // In turn: a number too many, a part that is not a number, a well-formed pair (pictures 2 and
    // 4) without a marker, a different command with extra text around it, and no numbers at all.
    const char *ignored[] = {"<opencontrolpointeditor_3_7_1>", "<opencontrolpointeditor_3_x>",
                             "<opencontrolpointeditor_3_5>", " <panorama_optimize>x", "<opencontrolpointeditor>"};
    for (const char *text : ignored) {
        layer->OnLinkActivated(QLatin1String(text));
        EXPECT_FALSE(l26->selected) << text;
    }
    QSignalSpy current(layer, &WHLinkEditor::CurrentItemChanged);
    // Command numbers count from 1, so 3 and 7 are pictures 2 and 6, and the marker stored as (6,
    // 2) must match. The link joins the selection, so l01 stays selected.
    layer->OnLinkActivated(QStringLiteral("<opencontrolpointeditor_3_7>"));
    EXPECT_TRUE(l26->selected);
    EXPECT_TRUE(l01->selected);
    EXPECT_EQ(layer->CurrentItem(), l26);
    EXPECT_EQ(current.count(), 1);
}

TEST_F(LinkEditorTest, OptimiseLinkSkipsTheWriteBackThatTheButtonsMake)
{
    build();
    OptimOptions panel;
    layer->presetSettings->SaveOptions(panel);
    auto setStored = [&](bool v) {
        PanoLocker lock(pano.get());
        pano->definition->optimOptions.automaticSteps = false;
        pano->definition->optimOptions.gridLG = v;
    };
    auto stored = [&] {
        PanoLocker lock(pano.get());
        return pano->definition->optimOptions.gridLG;
    };
    // The stored option is made the opposite of the panel's, so a write-back from the panel shows
    // as a flip and its absence as no change.
    setStored(!panel.gridLG);
    layer->OnLinkActivated(QStringLiteral("<panorama_optimize>"));
    EXPECT_EQ(pano->pendingHistoryName, "Optimize control points");
    EXPECT_EQ(stored(), !panel.gridLG);
    pano->pendingHistoryName.clear();
    emit layer->SigQuickOptim(); // the window's request reaches the button's slot
    EXPECT_EQ(pano->pendingHistoryName, "Quick optimize control points");
    EXPECT_EQ(stored(), panel.gridLG);
}

TEST_F(LinkEditorTest, DeleteRemovesTheChosenLinksBeforeThePictures)
{
    build(4);
    {
        PanoLocker lock(pano.get());
        for (auto [a, b] : {std::pair{0, 1}, std::pair{2, 3}, std::pair{1, 3}})
            pano->definition->LinkSetControlPoints(a, b, CMatch2D(5));
    }
    PEItem *p0 = picture(0, {100, 175});
    picture(1, {300, 175});
    LEItem *l23 = link(2, 3, 3, {500, 175});
    link(1, 3, 3, {600, 175});
    registerAll();
    layer->SelectItem(p0, true, false, true);
    // Link (2, 3) must be removed while the old indices hold. Once picture 0 is gone, old 2 and 3
    // are called 1 and 2, and the marker's numbers would no longer fit.
    layer->SelectItem(l23, true, false, true);
    layer->OnDeleteTriggered();
    PanoLocker lock(pano.get());
    PanoDef *def = pano->definition;
    ASSERT_EQ(def->images.size(), 3);
    // Old 1, 2, 3 are now 0, 1, 2: old (1, 3) stays, old (2, 3) is gone.
    EXPECT_GT(def->nbPoints.Value(0, 2) + def->nbPoints.Value(2, 0), 0);
    EXPECT_EQ(def->nbPoints.Value(1, 2) + def->nbPoints.Value(2, 1), 0);
    // This is the old pair (1, 2), which never had points; a count here would mean that points
    // were moved to the wrong pair.
    EXPECT_EQ(def->nbPoints.Value(0, 1) + def->nbPoints.Value(1, 0), 0);
}

TEST_F(LinkEditorTest, DeleteKeyRemovesOnlySelectedLinks)
{
    build(3);
    {
        PanoLocker lock(pano.get());
        pano->definition->LinkSetControlPoints(0, 1, CMatch2D(5));
        pano->definition->LinkSetControlPoints(1, 2, CMatch2D(5));
    }
    LEItem *l01 = link(0, 1, 3, {300, 175});
    link(1, 2, 3, {500, 175});
    PEItem *p2 = picture(2, {100, 175});
    registerAll();
    layer->SelectItem(l01, true, false, true);
    layer->SelectItem(p2, true, false, true);
    QTest::keyClick(inner(), Qt::Key_Delete);
    PanoLocker lock(pano.get());
    // The selected picture 2 survives the key, unlike in OnDeleteTriggered() above, and so do the
    // points of its unselected link to picture 1.
    EXPECT_EQ(pano->definition->images.size(), 3);
    EXPECT_EQ(pano->definition->nbPoints.Value(0, 1) + pano->definition->nbPoints.Value(1, 0), 0);
    EXPECT_GT(pano->definition->nbPoints.Value(1, 2) + pano->definition->nbPoints.Value(2, 1), 0);
}

TEST_F(LinkEditorTest, FiltersBusyStateAndTheTwoPanelShapes)
{
    build();
    layer->linkFilterSlider->setValue(250);
    EXPECT_DOUBLE_EQ(layer->linkFilterSpin->value(), 25.0);
    layer->pointFilterSpin->setValue(40.5);
    EXPECT_EQ(layer->pointFilterSlider->value(), 405);

    emit pano->PreviewRenderStart();
    for (QAction *a : {layer->localGeometryAnalysisAction, layer->localOptimizeAction, layer->clearLinksAction,
                       layer->clearPointsAction, layer->fullOptimizeAction, layer->quickOptimizeAction,
                       layer->geometryAnalysisAction})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // Cancelling has to stay possible while the preview renders, so this action is left out of the
    // group switched off above.
    EXPECT_TRUE(layer->cancelGeometryAnalysisAction->isEnabled());
    emit pano->PreviewRenderDone();
    EXPECT_TRUE(layer->quickOptimizeAction->isEnabled());
    layer->OnEnableFullOptim(false);
    EXPECT_EQ(layer->fullOptimizeAction->toolTip(), "Full optimization (incompatible with 'Keep current value')");

    QWidget *panel = layer->GetToolWidget();
    panel->resize(420, 640);
    panel->show();
    // isVisible() is false for every child of a hidden window, so the visibility checks below mean
    // something only once the panel is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    for (const char *name : {"linkFilterSpin", "pointFilterSpin", "infoLabel"})
        EXPECT_TRUE(panel->findChild<QWidget *>(QLatin1String(name))) << name;
    auto titles = [&] {
        QStringList t;
        for (int i = 0; i < layer->tabWidget->count(); ++i)
            t << layer->tabWidget->tabText(i);
        return t;
    };
    EXPECT_EQ(titles(), QStringList({"Filters"}));
    EXPECT_FALSE(layer->geometryAnalysisButton->isVisible());
    ViewsTest::screenshot(panel, QStringLiteral("LinkEditorPanelSimple"));
    layer->advancedModeBox->setChecked(true);
    layer->OnAdvancedModeChanged(2); // a second switch adds nothing
    EXPECT_EQ(titles(), QStringList({"Filters", "Steps", "Scopes", "Points"}));
    EXPECT_TRUE(layer->geometryAnalysisButton->isVisible());
    EXPECT_TRUE(defaultPanoDatas == nullptr || defaultPanoDatas->optim_advanced_editor);
    ViewsTest::screenshot(panel, QStringLiteral("LinkEditorPanelAdvanced"));
    layer->advancedModeBox->setChecked(false);
    EXPECT_EQ(titles(), QStringList({"Filters"}));
    EXPECT_FALSE(layer->geometryAnalysisLabel->isVisible());
    panel->hide();
}

TEST_F(LinkEditorTest, DragsOverTheViewAreAnsweredWithMoves)
{
    build();
    QMimeData data;
    data.setText(QStringLiteral("x"));
    // Within this test the name hides the fixture's at() helper.
    const QPoint at(50, 50);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so the acceptance seen below must come from the layer.
    // ProcessEvent still returns false: the event is answered but not kept from further handling.
    enter.ignore();
    EXPECT_FALSE(layer->ProcessEvent(inner(), &enter));
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    EXPECT_FALSE(layer->ProcessEvent(inner(), &drop));
    EXPECT_FALSE(drop.isAccepted()); // nothing is dropped
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
    layer->SetEnabled(false);
    QDragEnterEvent off(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    off.ignore();
    // A disabled layer leaves the drag as it found it.
    EXPECT_FALSE(layer->ProcessEvent(inner(), &off));
    EXPECT_FALSE(off.isAccepted());
}
