// The colour-anchor layer on the panorama view of a real controller (three
// pictures 45 degrees apart on an 800 x 400 plane) with the editor's picture
// selection: marker numbers, the anchor-icon layout by display mode, the
// anchor commands, picking, Ctrl-toggling, the wheel and leaving the view.
#include "../views/ViewsTestSupport.h"
#include "ToolsTestSupport.h"
#include "Vistamer2/tools/UIColorPopup.h"
#include "Vistamer2/tools/UIColorSettings.h"
#include "Vistamer2/tools/WHColor2.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/preview/LayerDef.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

// Three objects share the state here. The picture selection in tree is used by both the view and
// the layer, the controller pano holds the anchor types, and the layer's items carry a copy of
// those types. A test that changes types on pano and then looks at the markers has to call
// rebuild() in between, or the items still show the old values.
struct ColorAnchorsTest : VoxTest::PanoFixture
{
    ViewsTest::TempSettings viewSettings;
    // Declared before the view, which keeps a pointer to its selection; the tree therefore has to
    // outlive the view.
    std::unique_ptr<ToolsTest::PictureTree> tree;
    std::unique_ptr<WPano5> view;
    WHColor2 *layer = nullptr;
    UIColorSettings *panel = nullptr;
    QVector<QPoint> alone; // an image point of each picture that no other covers

    void SetUp() override
    {
        PanoFixture::SetUp();
        ViewsTest::useBuiltInPictures();
        make(QString(), 3, false);
        // The same 800 x 400 size as the panorama plane, so coordinates looked up on the
        // controller serve directly as image points in the view.
        pano->previewImage = QImage(800, 400, QImage::Format_RGB32);
        pano->previewImage.fill(QColor(80, 90, 100));
        pano->layers.resize(3);
        // Colour correction has to be on; with mode 0 the context menu test shows that the popup
        // stays shut.
        pano->ColorCorrectionSetMode(1);
        tree = std::make_unique<ToolsTest::PictureTree>(3);
        view = std::make_unique<WPano5>(&tree->selection);
        view->resize(1000, 600);
        view->SetPano(pano.get());
        layer = new WHColor2(view.get(), &tree->selection);
        layer->SetPano(pano.get());
        panel = layer->Panel();
        ASSERT_TRUE(panel);
        // Walks the middle row in steps of 5 until a point is covered by picture i alone, then
        // goes 20 pixels further in, away from the edge. Appending makes alone.size() differ from
        // i, which ends the inner loop. If a picture has no such point, the size stays behind for
        // the later pictures too, and the assertion below reports it.
        for (int i = 0; i < 3; ++i)
            for (int x = 0; x < 800 && alone.size() == i; x += 5)
                if (pano->GetPictureIndexesAtCoordinates(x, 200) == QVector<int>{i})
                    alone.append(QPoint(x + 20, 200));
        ASSERT_EQ(alone.size(), 3);
        rebuild();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The layer is switched on only after the view has been shown and has processed a first
        // update, so the tests start from a drawn panorama.
        emit pano->Updated();
        QApplication::processEvents();
        layer->SetEnabled(true);
    }
    void TearDown() override
    {
        // Removes the view while the selection and the controller it refers to still exist; the
        // base class cleans up afterwards.
        view.reset();
        PanoFixture::TearDown();
    }
    // What the editor does after every update of the panorama.
    void rebuild()
    {
        // AddItem only adds, so without clearing first a second rebuild would leave two markers
        // for a picture.
        layer->ClearItems();
        for (int i = 0; i < 3; ++i) {
            // Handed over to the layer, nothing here deletes it.
            auto *item = new WHColorItem2;
            item->picture = i;
            item->position = alone[i];
            item->colorType = pano->ColorCorrectionGetAnchorType({i});
            layer->AddItem(item);
        }
        layer->UpdateModeIcon();
    }
    QWidget *inner() const { return view->ViewWidget(); }
    QPoint w(QPoint image) const { return view->ImageToWidget(QPointF(image)).toPoint(); }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The event goes straight to the inner widget, since that is the widget whose coordinates
        // w() returns. It is handled before sendEvent returns.
        QMouseEvent e(type, QPointF(at), QPointF(inner()->mapToGlobal(at)), button, buttons, mods);
        QApplication::sendEvent(inner(), &e);
    }
    void click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
    }
    QList<int> selected() const
    {
        // Sorted because the order in which pictures were selected is not what these tests
        // compare.
        QList<int> s = tree->selection.selectedImages();
        std::sort(s.begin(), s.end());
        return s;
    }
    int type(int picture) { return pano->ColorCorrectionGetAnchorType({picture}); }
};

} // namespace

TEST(ColorAnchorIcons, QueuedIconsByTypeAndDisplayMode)
{
    // type, display mode, common base, common extras -> icons in order
    const struct
    {
        // The type is a sum of flags: 1 gamma, 2 exposure and 4 colour tone form the base, 8
        // vignetting and 16 gradient are extras. A base of 0 marks a reference picture. The base
        // and extras fields here are the values common to the pictures, which the cases for mode 2
        // compare against.
        int type, mode, base, extras;
        // One key per icon, in ascending flag order: 7 + 8 + 16 gives 1, 2, 4, 8, 16. In mode 2 a
        // part equal to the common value disappears, so 3 + 8 against base 3 and extras 0 leaves
        // just 8, and against extras 8 leaves nothing.
        QVector<int> keys;
    } cases[] = {
        {3, 0, 3, 0, {1, 2}},              // "All": gamma and exposure side by side
        {0, 0, 3, 0, {0}},                 // reference icon
        {7 + 8 + 16, 0, 0, 0, {1, 2, 4, 8, 16}},
        {0, 1, 3, 0, {0}},                 // "Anchors": only reference pictures
        {3 + 8, 1, 0, 0, {}},
        {3, 2, 3, 0, {}},                  // "Differencies": same as all pictures
        {0, 2, 3, 0, {0}},
        {3 + 8, 2, 3, 0, {8}},             // extras differ, base the same
        {3 + 8, 2, 3, 8, {}},
        {5 + 16, 3, 0, 0, {}},             // "Nothing"
    };
    for (const auto &c : cases)
        EXPECT_EQ(WHColor2::AnchorIconKeys(c.type, c.mode, c.base, c.extras), c.keys)
            << c.type << " mode " << c.mode;
}

TEST(ColorAnchorIcons, RowsOfSixteenPixelSquares)
{
    const int cx = 100, cy = 50;
    const struct
    {
        int count;
        // A row of n icons starts at cx - 8n + 1: 93 for one, 85 for two, 77 for three. The second
        // row is 16 lower, at 75. An odd count puts the larger row on top, so 3 splits into 2 and
        // 1, and 5 into 3 and 2.
        QVector<QRect> rects;
    } cases[] = {
        {1, {QRect(93, 59, 16, 16)}},
        {2, {QRect(85, 59, 16, 16), QRect(101, 59, 16, 16)}},
        {3, {QRect(85, 59, 16, 16), QRect(101, 59, 16, 16), QRect(93, 75, 16, 16)}},
        {4, {QRect(85, 59, 16, 16), QRect(101, 59, 16, 16), QRect(85, 75, 16, 16), QRect(101, 75, 16, 16)}},
        {5,
         {QRect(77, 59, 16, 16), QRect(93, 59, 16, 16), QRect(109, 59, 16, 16), QRect(85, 75, 16, 16),
          QRect(101, 75, 16, 16)}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WHColor2::AnchorIconRects(c.count, cx, cy), c.rects) << c.count;
    EXPECT_TRUE(WHColor2::AnchorIconRects(0, cx, cy).isEmpty());
    // The reference icon is twice the size of the others and goes above the marker centre, from y
    // = 11 to 42, while the small icons start below it at 59.
    EXPECT_EQ(WHColor2::ReferenceIconRect(cx, cy), QRect(93, 11, 32, 32));
    EXPECT_EQ(WHColor2::MarkerRect(cx, cy), QRect(85, 35, 32, 32));
}

TEST_F(ColorAnchorsTest, EnableActionAndPanel)
{
    QAction *a = layer->GetAction();
    EXPECT_EQ(a->text(), QStringLiteral("Anchors"));
    EXPECT_EQ(a->toolTip(), QStringLiteral("Edit color anchor"));
    EXPECT_EQ(a->statusTip(), QStringLiteral("Edit color anchor"));
    EXPECT_TRUE(a->whatsThis().contains(QStringLiteral("Enable / disable colour anchor editing mode")));
    EXPECT_EQ(layer->GetToolWidget(), panel);
    // The tests reach the commands by index, so both the number and the order of the actions
    // matter. Entry 12 is the every-image counterpart of entry 6.
    ASSERT_EQ(layer->AnchorActions().size(), 13);
    EXPECT_EQ(layer->AnchorActions()[0]->text(), QStringLiteral("Reference image"));
    EXPECT_EQ(layer->AnchorActions()[0]->toolTip(), QStringLiteral("Set this image as the reference image"));
    EXPECT_EQ(layer->AnchorActions()[6]->toolTip(), QStringLiteral("Adjust gamma, exposure and color tone"));
    EXPECT_EQ(layer->AnchorActions()[12]->statusTip(),
              QStringLiteral("Adjust gamma, exposure and color tone on every image"));
}

TEST_F(ColorAnchorsTest, AnchorCommandsAddThePanelsExtraFlags)
{
    // Remembered rather than assumed, so the later check holds whatever type the controller gives
    // a fresh picture.
    const int before = type(0);
    tree->selection.select(1, true, false);
    panel->checkBoxVignetting->setChecked(true);
    layer->AnchorActions()[0]->trigger(); // "Reference image"
    // The reference base 0 plus the vignetting flag 8. The check box alone changes nothing; its
    // flag is added when a command is triggered.
    EXPECT_EQ(type(1), 8);
    panel->checkBoxVignetting->setChecked(false);
    layer->AnchorActions()[1]->trigger(); // gamma
    // The command writes a whole new type: the 8 from before is gone because the box is now clear.
    EXPECT_EQ(type(1), 1);
    EXPECT_EQ(type(0), before); // not selected: unchanged
    panel->checkBoxGradient->setChecked(true);
    // Ignores the selection, which still holds only picture 1. Gamma 1 and exposure 2 plus
    // gradient 16 give 19 for all three pictures.
    layer->AnchorActions()[9]->trigger(); // all: gamma and exposure
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(type(i), 3 + 16) << i;
}

TEST_F(ColorAnchorsTest, ClicksPickToggleAndClear)
{
    click(w(alone[0]));
    EXPECT_EQ(selected(), QList<int>({0}));
    click(w(alone[1]), Qt::ControlModifier);
    click(w(alone[2]), Qt::ControlModifier);
    EXPECT_EQ(selected(), QList<int>({0, 1, 2}));
    // Ctrl toggles the picture under the pointer, so this third Ctrl click takes picture 1 out
    // again.
    click(w(alone[1]), Qt::ControlModifier); // deselects one, keeps the rest
    EXPECT_EQ(selected(), QList<int>({0, 2}));
    // Away from every marker (still over a picture): with Ctrl nothing changes.
    click(w(alone[1]) + QPoint(0, 60), Qt::ControlModifier);
    EXPECT_EQ(selected(), QList<int>({0, 2}));
    // The same spot without Ctrl clears the selection. It is 60 pixels below the marker, outside
    // its 32 pixel square, so being over the picture is not enough to pick it.
    click(w(alone[1]) + QPoint(0, 60));
    EXPECT_TRUE(selected().isEmpty());
}

TEST_F(ColorAnchorsTest, RubberBandReplacesTheSelection)
{
    // Picture 2 is selected beforehand so that its absence at the end proves the band replaces the
    // selection instead of adding to it.
    click(w(alone[2]));
    // The corners lie 30 pixels outside the two markers. The press thus misses marker 0, which
    // would have picked it, and the band encloses both markers fully.
    const QPoint from = w(alone[0]) - QPoint(30, 30), to = w(alone[1]) + QPoint(30, 30);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    // A single move past the press point is enough to open the band; the selection is compared
    // only after the release.
    EXPECT_FALSE(layer->RubberBand().isNull());
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(selected(), QList<int>({0, 1}));
    EXPECT_TRUE(layer->RubberBand().isNull());
}

TEST_F(ColorAnchorsTest, WheelWithModifiersAndLeavingWithThePopupOpen)
{
    mouse(QEvent::MouseMove, w(alone[1]), Qt::NoButton, Qt::NoButton);
    // Asserted because the pointer is followed on the next line.
    ASSERT_TRUE(layer->HoveredItem());
    EXPECT_EQ(layer->HoveredItem()->picture, 1);
    EXPECT_EQ(view->SelectedPictures(), QList<int>({1}));
    // The wheel events are placed over marker 0 while picture 1 is hovered. With a modifier held,
    // the wheel must not pick anew, so the hovered item stays picture 1.
    for (Qt::KeyboardModifiers mods : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
        const QPointF at(w(alone[0]));
        QWheelEvent e(at, QPointF(inner()->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(inner(), &e);
        ASSERT_TRUE(layer->HoveredItem());
        EXPECT_EQ(layer->HoveredItem()->picture, 1);
    }
    // Leaving while the popup is open keeps the hovered item and highlight.
    layer->OnContextMenuAboutToShowTriggered();
    // Calling the about-to-show slot directly puts the layer in its popup-open state without a
    // real popup window.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(inner(), &leave);
    ASSERT_TRUE(layer->HoveredItem());
    EXPECT_EQ(view->SelectedPictures(), QList<int>({1}));
    // Once the popup is reported as closing, the same leave event counts again and clears both the
    // hovered item and the highlight.
    layer->OnContextMenuAboutToHideTriggered();
    QApplication::sendEvent(inner(), &leave);
    EXPECT_FALSE(layer->HoveredItem());
    EXPECT_TRUE(view->SelectedPictures().isEmpty());
}

TEST_F(ColorAnchorsTest, MarkersInAllModeScreenshot)
{
    // Type 0 makes picture 0 a reference picture, and 7 + 8 + 16 gives picture 2 all five small
    // icons.
    pano->ColorCorrectionSetAnchorType(0, 0);
    pano->ColorCorrectionSetAnchorType(2, 7 + 8 + 16);
    // The items hold copies of the types, so the two changes above show only after this.
    rebuild();
    click(w(alone[1]));
    panel->comboBoxDisplayMode->setCurrentIndex(0);
    EXPECT_EQ(panel->comboBoxDisplayMode->currentText(), QStringLiteral("All"));
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    ViewsTest::screenshot(view.get(), QStringLiteral("ColorAnchorsAll"));
    const QPoint offset = inner()->mapTo(view.get(), QPoint());
    // Taken 150 pixels above marker 1, away from markers and icons, as the colour that means
    // nothing was drawn.
    const QColor background = shot.pixelColor(w(alone[1]) + offset + QPoint(0, -150));
    for (int i = 0; i < 3; ++i) {
        const QPoint c = w(alone[i]);
        // Eight pixels right of the centre is still well within the marker's 32 pixel square.
        EXPECT_NE(shot.pixelColor(c + offset + QPoint(8, 0)), background) << "marker " << i;
        // Only picture 0, a reference picture, has the icon above its marker.
        const QPoint above = WHColor2::ReferenceIconRect(c.x(), c.y()).center() + offset;
        // Tests both ways at once: the icon must be there for picture 0 and must be absent for the
        // other two.
        EXPECT_EQ(shot.pixelColor(above) != background, i == 0) << "reference icon " << i;
    }
    // Picture 2 shows five icons, three over two.
    const QPoint c2 = w(alone[2]);
    for (const QRect &r : WHColor2::AnchorIconRects(5, c2.x(), c2.y()))
        EXPECT_NE(shot.pixelColor(r.center() + offset), background) << r.x() << "," << r.y();
    ASSERT_EQ(layer->Items().size(), 3);
    // Markers are numbered from 1 while pictures count from 0.
    EXPECT_EQ(layer->Items()[0]->picture + 1, 1);
}

TEST_F(ColorAnchorsTest, DifferenciesShowsOnlyWhatDiffersAndNothingKeepsSelectedMarkers)
{
    pano->ColorCorrectionSetAllAnchorsType(3);
    rebuild();
    panel->comboBoxDisplayMode->setCurrentIndex(2);
    EXPECT_EQ(panel->comboBoxDisplayMode->currentText(), QStringLiteral("Differencies"));
    const QPoint offset = inner()->mapTo(view.get(), QPoint());
    // Takes a fresh grab at each call because types and display mode change between the checks.
    // Only the centre pixel of the rectangle is compared with the background.
    auto shown = [&](int picture, QRect r) {
        const QImage shot = view->grab().toImage();
        const QColor background = shot.pixelColor(w(alone[1]) + offset + QPoint(0, -150));
        return shot.pixelColor(r.center() + offset) != background;
    };
    // The place of a lone icon, where a single differing setting would be drawn.
    auto firstIcon = [&](int i) {
        const QPoint c = w(alone[i]);
        return WHColor2::AnchorIconRects(1, c.x(), c.y())[0];
    };
    auto reference = [&](int i) {
        const QPoint c = w(alone[i]);
        return WHColor2::ReferenceIconRect(c.x(), c.y());
    };
    // With the same type 3 everywhere nothing differs, so neither kind of icon may appear.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(shown(i, firstIcon(i))) << i;
        EXPECT_FALSE(shown(i, reference(i))) << i;
    }
    pano->ColorCorrectionSetAnchorType(1, 0);
    rebuild();
    EXPECT_TRUE(shown(1, reference(1)));
    // Pictures 0 and 2 still have type 3 and stay without icons: turning picture 1 into a
    // reference picture does not make the others count as different.
    for (int i : {0, 2}) {
        EXPECT_FALSE(shown(i, firstIcon(i))) << i;
        EXPECT_FALSE(shown(i, reference(i))) << i;
    }

    // "Nothing": unselected markers vanish, the selected one stays, no icons.
    click(w(alone[0]));
    panel->comboBoxDisplayMode->setCurrentIndex(3);
    mouse(QEvent::MouseMove, w(alone[0]) + QPoint(0, 60), Qt::NoButton, Qt::NoButton); // hover over picture 0's area
    // Ends the hover, so that marker 0 can be visible only because its picture is selected.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(inner(), &leave);
    const QPoint side(8, 0);
    // A rectangle of one pixel has that pixel as its centre, so shown() samples exactly this point
    // of the marker.
    EXPECT_TRUE(shown(0, QRect(w(alone[0]) + side, QSize(1, 1))));
    EXPECT_FALSE(shown(2, QRect(w(alone[2]) + side, QSize(1, 1))));
    // Picture 1 is still a reference picture, but this mode suppresses the icon as well.
    EXPECT_FALSE(shown(1, reference(1)));
    ViewsTest::screenshot(view.get(), QStringLiteral("ColorAnchorsNothing"));
}

TEST_F(ColorAnchorsTest, ContextMenuOpensThePopupOnTheSelectionUnlessCorrectionIsOff)
{
    auto contextMenu = [&](QPoint at) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, inner()->mapToGlobal(at));
        QApplication::sendEvent(inner(), &e);
        // Lets the popup finish opening before its visibility is checked.
        QApplication::processEvents();
    };
    UIColorPopup *popup = layer->Popup();
    ASSERT_TRUE(popup);
    pano->ColorCorrectionSetMode(0);
    contextMenu(w(alone[2]));
    EXPECT_FALSE(popup->isVisible());
    // The refusal comes before the picking, so the right click does not change the selection
    // either.
    EXPECT_TRUE(selected().isEmpty());

    pano->ColorCorrectionSetMode(1);
    contextMenu(w(alone[2]));
    EXPECT_TRUE(popup->isVisible());
    // A right click on an unselected picture selects it first, which gives the commands in the
    // popup something to act on.
    EXPECT_EQ(selected(), QList<int>({2}));
    // The popup being open keeps the hovered marker when the pointer leaves.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(inner(), &leave);
    EXPECT_EQ(view->SelectedPictures(), QList<int>({2}));
    // Hiding the real popup has to reach the layer by itself; no slot is called by hand here,
    // unlike in the wheel test.
    popup->hide();
    QApplication::sendEvent(inner(), &leave);
    EXPECT_TRUE(view->SelectedPictures().isEmpty());
}

TEST_F(ColorAnchorsTest, SwitchingOffDeselectsItsPictures)
{
    click(w(alone[0]));
    click(w(alone[1]), Qt::ControlModifier);
    EXPECT_EQ(selected(), QList<int>({0, 1}));
    // Switching the layer off clears the shared selection and also the highlight in the view, so
    // nothing of this editing mode stays behind for the other tools.
    layer->SetEnabled(false);
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_TRUE(view->SelectedPictures().isEmpty());
}
