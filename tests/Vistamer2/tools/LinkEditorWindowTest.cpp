// The CP editor window on a real controller: the link items built from the
// panorama, the three tables, the steps through the links, the window's
// texts and its two tabs.
#include "../views/CellRecorder.h"
#include "../views/ViewsTestSupport.h"
#include "Zui/ZuiTestSupport.h"
#include "ToolsTestSupport.h"
#include "Vistamer2/editor/UICtrlPointEditor.h"
#include "Vistamer2/editor/UILinkEditor2.h"
#include "Vistamer2/tools/WHLinkEditor.h"
#include "Vistamer2/views/WPano5.h"
#include "Vistamer2/views/WTree.h"
#include "VistamerKernel/controller/ControllerFixture.h"
#include "VistamerKernel/preview/LayerDef.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QScrollBar>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace {

struct LinkEditorWindowTest : VoxTest::PanoFixture
{
    ViewsTest::TempSettings viewSettings;
    std::unique_ptr<ToolsTest::PictureTree> tree;
    std::unique_ptr<WPano5> view;
    std::unique_ptr<UILinkEditor2> window;

    // `count` pictures whose preview centres lie 200 px apart on an 800 px wide output.
    void build(int count, const QString &prefix = QStringLiteral("p"))
    {
        ViewsTest::useBuiltInPictures();
        make(QString(), 3, false, count, prefix);
        pano->previewImage = QImage(800, 400, QImage::Format_RGB32);
        pano->layers.resize(count);
        for (int i = 0; i < count; ++i) {
            pano->layers[i].centreX = 100.f + 200.f * i;
            pano->layers[i].centreY = 200.f;
        }
        tree = std::make_unique<ToolsTest::PictureTree>(count);
        view = std::make_unique<WPano5>(&tree->selection);
        for (int i = 0; i < count; ++i)
            view->AddPreviewPiece(QPixmap(), QRectF(), 0, 0, {});
        view->SetPano(pano.get());
        window = std::make_unique<UILinkEditor2>(&tree->selection, nullptr);
        window->CreateLinkEditorLayer(view.get());
        window->SetPano(pano.get());
    }
    void TearDown() override
    {
        window.reset();
        view.reset();
        PanoFixture::TearDown();
    }
    // A link of the given points; a hard link reads back with its RMS negated.
    void link(int a, int b, std::vector<ToolsTest::Point> points, double rms = 1.0, bool hard = false)
    {
        PanoLocker lock(pano.get());
        pano->definition->LinkSetControlPoints(a, b, ToolsTest::record(points));
        CMatch2D &stored = pano->definition->matches.Get(a, b);
        stored.rms = rms;
        stored.rmsOutdated = hard;
    }
    QStringList column(WTree *t, int c)
    {
        QStringList out;
        for (int r = 0; r < t->topLevelItemCount(); ++r)
            out << t->topLevelItem(r)->text(c);
        return out;
    }
};

} // namespace

TEST(LinkEditorWindowTexts, SimilarityAndRmsColours)
{
    EXPECT_EQ(UILinkEditor2::SimilarityText(1), "0%");
    EXPECT_EQ(UILinkEditor2::SimilarityText(0), "100%");
    EXPECT_EQ(UILinkEditor2::SimilarityText(0.123), "88%");
    const std::pair<double, QColor> cases[] = {{-5, QColor(0, 0, 255)},   {4.99, QColor(0, 128, 0)},
                                               {5, QColor(128, 64, 0)},   {-10, QColor(0, 0, 255)},
                                               {10, QColor(128, 0, 0)}};
    for (const auto &c : cases)
        EXPECT_EQ(UILinkEditor2::RmsColour(c.first, Qt::white), c.second) << c.first;
}

TEST_F(LinkEditorWindowTest, TablesListPicturesLinksAndPoints)
{
    build(6);
    link(0, 1, {{10, 20, 110, 120, 0.5, 0.9}, {30, 40, 130, 140, 2.5, 0.5}});
    link(1, 4, {{11, 21, 111, 121, 1, 1}});
    link(2, 5, {{12, 22, 112, 122, 1, 0}}, 5, true);
    window->ConnectPano();

    // Pictures: the linked-to numbers with the trailing separator, "None" in red.
    ASSERT_EQ(window->m_twPicture->topLevelItemCount(), 6);
    EXPECT_EQ(column(window->m_twPicture, 2), QStringList({"2, ", "1, 5, ", "6, ", "None", "2, ", "3, "}));
    QTreeWidgetItem *unlinked = window->m_twPicture->topLevelItem(3);
    EXPECT_EQ(unlinked->foreground(2).color(), QColor(255, 0, 0));
    EXPECT_EQ(unlinked->text(1), QStringLiteral("p3.png"));

    // Links: every one while nothing is selected; the hard link's RMS positive and blue.
    EXPECT_EQ(column(window->m_twLink, 0), QStringList({"1 - 2", "2 - 5", "3 - 6"}));
    QTreeWidgetItem *hard = window->m_twLink->topLevelItem(2);
    EXPECT_EQ(hard->text(2), "5.00");
    EXPECT_EQ(hard->foreground(2).color(), QColor(0, 0, 255));
    EXPECT_EQ(hard->text(3), "100%");
    EXPECT_TRUE(window->m_twCtrlPoint->topLevelItemCount() == 0);

    // The layer got the same items, the link between pictures 1 and 2 at their middle.
    WHLinkEditor *layer = window->m_whLinkEditor;
    ASSERT_EQ(layer->Items().size(), 6 + 3);
    auto *first = qobject_cast<LEItem *>(layer->Items()[6]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_pos, QPoint(200, 200));
    EXPECT_EQ(first->m_rmsHistogram, (std::map<float, int>{{0.5f, 1}, {2.5f, 2}}));

    // One picture selected: its links, the selected picture first, and their points.
    tree->selection.select(1, true, false);
    window->UpdateTWLink();
    window->UpdateTWCtrlPoint();
    EXPECT_EQ(column(window->m_twLink, 0), QStringList({"2 - 1", "2 - 5"}));
    QStringList left = column(window->m_twCtrlPoint, 4);
    left.sort();
    EXPECT_EQ(left, QStringList({"11 / 21", "110 / 120", "130 / 140"}));
}

// Long names of one series share their start: the picture list gives its
// names the room the numbers leave and shortens them in the middle, so that
// each row shows the number that tells it apart.
TEST_F(LinkEditorWindowTest, PictureListKeepsTheDistinctEndsOfLongNames)
{
    build(3, QStringLiteral("Arches National Park \u2013 Delicate Arch at dusk 951"));
    window->ConnectPano();
    window->resize(745, 702); // the restored editor at 1280 x 800
    window->show();
    QApplication::processEvents();
    WTree *list = window->findChild<WTree *>(QStringLiteral("twPicture"));
    ASSERT_EQ(list, window->m_twPicture);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const QStringList shown = VoxTest::shownTexts(list, 1);
    ASSERT_EQ(shown.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral("Arche"))) << qPrintable(shown[i]);
        EXPECT_TRUE(shown[i].endsWith(QStringLiteral("%1.png").arg(i))) << qPrintable(shown[i]);
    }
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 3);
    ViewsTest::screenshot(window.get(), QStringLiteral("ctrl_point_window_long_names"));
}

TEST_F(LinkEditorWindowTest, LinkSelectionSurvivesPointChangesAndOrphanEndsAreLeftOut)
{
    build(4);
    link(0, 1, {{10, 20, 110, 120, 0.5, 0.9}});
    link(2, 3, {{10, 20, 110, 120, 0.5, 0.9}});
    {
        PanoLocker lock(pano.get());
        pano->definition->layers[0].images[3].preview = 0; // picture 3 hidden
    }
    window->ConnectPano();
    EXPECT_EQ(column(window->m_twLink, 0), QStringList({"1 - 2"}));
    window->m_twLink->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(window->m_linkItems[0]->m_selected);
    // Picture 3 shows again, but its item comes only with the next full refresh:
    // a link to it has no end to draw and is left out until then.
    {
        PanoLocker lock(pano.get());
        pano->definition->layers[0].images[3].preview = 1;
    }
    pano->LinkSetControlPoints(0, 1, ToolsTest::record({{1, 2, 3, 4, 1, 1}, {5, 6, 7, 8, 1, 1}}));
    EXPECT_EQ(column(window->m_twLink, 0), QStringList({"1 - 2"}));
    EXPECT_EQ(window->m_twLink->topLevelItem(0)->text(1), "2");
    EXPECT_TRUE(window->m_linkItems[0]->m_selected);
    EXPECT_EQ(window->m_twCtrlPoint->topLevelItemCount(), 2); // the selected link's points

    // Remove links: the selected one goes.
    window->m_actDelLink->trigger();
    PanoLocker lock(pano.get());
    EXPECT_EQ(pano->definition->nbPoints.Value(0, 1) + pano->definition->nbPoints.Value(1, 0), 0);
}

TEST_F(LinkEditorWindowTest, TablesFollowTheSharedSelectionAndTheViewsCurrentLink)
{
    build(5);
    link(0, 1, {{10, 20, 110, 120, 0.5, 0.9}});
    link(1, 3, {{11, 21, 111, 121, 1, 1}});
    window->ConnectPano();
    EXPECT_EQ(column(window->m_twLink, 0), QStringList({"1 - 2", "2 - 4"}));
    // A selection made elsewhere (the view, the Layers panel) reaches the
    // tables before the picture table was ever touched.
    tree->selection.select(3, true, false);
    EXPECT_EQ(column(window->m_twLink, 0), QStringList({"4 - 2"}));
    // The view makes link (1, 3) current: its row, stored swapped, follows.
    LEItem *item = nullptr;
    for (LEItem *l : window->m_linkItems)
        if (l->m_imageA == 1 && l->m_imageB == 3)
            item = l;
    ASSERT_TRUE(item);
    item->m_selected = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "OnWHLinkEditorCurrentItemChanged", Q_ARG(EItem *, item)));
    ASSERT_TRUE(window->m_twLink->currentItem());
    EXPECT_EQ(window->m_twLink->currentItem()->text(0), "4 - 2");
    EXPECT_TRUE(window->m_twLink->currentItem()->isSelected());
}

// Every update of the panorama rebuilds the picture list: the user's current
// row, the scroll position and the selection come back, so that a click
// aimed before the update lands on the row aimed at, and the arrow keys go
// on from the current row.
TEST_F(LinkEditorWindowTest, RebuiltPictureListKeepsTheCurrentRowAndScrollPosition)
{
    build(40);
    window->ConnectPano();
    window->resize(745, 702);
    window->setWindowState(Qt::WindowNoState);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    WTree *list = window->findChild<WTree *>(QStringLiteral("twPicture"));
    ASSERT_TRUE(list);
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 12) << "the list shows every row: nothing to scroll";
    bar->setValue(10);
    auto rectOf = [list](int picture) {
        const QList<QTreeWidgetItem *> found = list->findItems(QString::number(picture), Qt::MatchExactly, 0);
        return found.isEmpty() ? QRect() : list->visualItemRect(found.first());
    };
    auto current = [list] { return list->currentItem() ? list->currentItem()->text(0) : QString(); };
    auto selected = [list] {
        QStringList out;
        for (QTreeWidgetItem *row : list->selectedItems())
            out << row->text(0);
        out.sort();
        return out;
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rectOf(14).center());
    ASSERT_EQ(current(), "14");
    const QPoint aimed = rectOf(16).center();
    ASSERT_TRUE(list->viewport()->rect().contains(aimed));

    emit pano->Updated();
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(current(), "14");
    EXPECT_EQ(selected(), QStringList({"14"}));
    ViewsTest::screenshot(window.get(), QStringLiteral("ctrl_point_window_picture_list_rebuilt"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, aimed);
    EXPECT_EQ(selected(), QStringList({"14", "16"}));
    EXPECT_EQ(current(), "16");

    emit pano->Updated();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(current(), "17");
    EXPECT_EQ(selected(), QStringList({"17"}));
    EXPECT_EQ(bar->value(), 10);
}

TEST_F(LinkEditorWindowTest, StepsWrapAndTheWindowShowsItsTabs)
{
    build(4);
    link(0, 1, {{10, 20, 110, 120, 0.5, 0.9}});
    link(1, 2, {{10, 20, 110, 120, 0.5, 0.9}});
    link(2, 3, {{10, 20, 110, 120, 0.5, 0.9}});
    window->ConnectPano();
    EXPECT_EQ(window->windowTitle(), "CP editor");
    window->m_actNextLink->trigger(); // no current row: the first
    EXPECT_EQ(window->m_twLink->currentIndex().row(), 0);
    EXPECT_EQ(window->m_lbCurrentLink->text(), "<b>1-2</b>");
    EXPECT_EQ(window->m_ctrlPointEditor->ShownB(), 1);
    window->m_actPrevLink->trigger(); // first row: the last
    EXPECT_EQ(window->m_twLink->currentIndex().row(), 2);
    window->m_actNextLink->trigger();
    EXPECT_EQ(window->m_twLink->currentIndex().row(), 0);

    window->resize(1100, 600);
    window->setWindowState(Qt::WindowNoState);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const char *name : {"QToolButton_Prev", "QToolButton_Next"})
        EXPECT_TRUE(window->findChild<QToolButton *>(QLatin1String(name))) << name;
    for (const char *name : {"actAreaAdd", "actManualAdd", "actDelete", "actOptimize", "actGeom"})
        EXPECT_TRUE(window->m_ctrlPointEditor->findChild<QAction *>(QLatin1String(name))) << name;
    EXPECT_EQ(window->m_tabLists->tabText(0), "Links");
    EXPECT_EQ(window->m_tabLists->tabText(1), "Ctrl Pts");
    ViewsTest::screenshot(window.get(), QStringLiteral("LinkEditorWindowLinks"));
    window->m_tabLists->setCurrentIndex(1);
    EXPECT_EQ(window->m_swLists->currentWidget(), window->m_twCtrlPoint);
    window->m_twLink->setCurrentItem(window->m_twLink->topLevelItem(1));
    window->m_twLink->topLevelItem(1)->setSelected(true);
    ViewsTest::screenshot(window.get(), QStringLiteral("LinkEditorWindowCtrlPts"));
    ViewsTest::screenshot(window->m_ctrlPointEditor, QStringLiteral("CtrlPointEditorPanel"));
    window->hide();

    // The layer's filter is kept with the window's state and handed back to the next layer.
    window->m_whLinkEditor->linkFilterSpin->setValue(2.5);
    window.reset();
    window = std::make_unique<UILinkEditor2>(&tree->selection, nullptr);
    window->CreateLinkEditorLayer(view.get());
    EXPECT_DOUBLE_EQ(window->m_whLinkEditor->linkFilterSpin->value(), 2.5);
}

namespace {
double luminance(QColor c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

TEST_F(LinkEditorWindowTest, EveryTableRowIsReadableInBothShippedThemes)
{
    build(4);
    // Every RMS colour: points before the optimisation (-1), good, fair and
    // poor ones; a hard link (its RMS negative) and links of each band.
    // More points than the table shows at once: its scroll bar stands
    // beside the RMS column.
    std::vector<ToolsTest::Point> points;
    const double errors[] = {-1, 0.5, 7, 12};
    for (int k = 0; k < 20; ++k)
        points.push_back({10.0 + k, 20.0 + k, 110.0 + k, 120.0 + k, errors[k % 4], 0.9});
    link(0, 1, points);
    link(1, 2, {{10, 20, 110, 120, 0.5, 0.9}}, 7);
    link(2, 3, {{10, 20, 110, 120, 0.5, 0.9}}, 12);
    link(0, 3, {{10, 20, 110, 120, 0.5, 0.9}}, 3, true);
    window->ConnectPano();
    window->resize(1100, 600);
    for (const char *theme : {"style_sheet", "style_sheet_2"}) {
        ToolsTest::ShippedTheme shipped(theme);
        ASSERT_TRUE(shipped.loaded) << theme;
        window->show();
        QCoreApplication::processEvents();
        for (int tab = 0; tab < 2; ++tab) {
            // Picture 1 selected: its links and their points.
            tree->selection.select(0, true, false);
            window->UpdateTWLink();
            window->UpdateTWCtrlPoint();
            window->m_twLink->setCurrentItem(window->m_twLink->topLevelItem(0));
            window->m_tabLists->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            ViewsTest::screenshot(window.get(),
                                  QStringLiteral("LinkEditorWindow_%1_tab%2").arg(QLatin1String(theme)).arg(tab));
            // The points' RMS column in sight beside the scroll bar.
            if (tab == 1) {
                const WTree *table = window->m_twCtrlPoint;
                EXPECT_GT(table->topLevelItemCount(), 12);
                EXPECT_TRUE(table->verticalScrollBar()->isVisible());
                EXPECT_LE(table->header()->sectionViewportPosition(2) + table->columnWidth(2),
                          table->viewport()->width())
                    << theme;
            }
            // The points first: clearing the other tables' selections empties it.
            for (WTree *t : {window->m_twCtrlPoint, window->m_twPicture, window->m_twLink}) {
                if (!t->isVisible() || t->topLevelItemCount() < 2)
                    continue;
                t->clearSelection();
                t->setCurrentItem(nullptr);
                const QImage shot = t->viewport()->grab().toImage();
                const QColor text = t->palette().color(QPalette::Text);
                // Every row, plain and alternate: its background against the
                // text colour of the rows.
                for (int r = 0; r < t->topLevelItemCount(); ++r) {
                    const QRect row = t->visualItemRect(t->topLevelItem(r));
                    if (row.bottom() >= shot.height())
                        break;
                    // The row's background: the commonest colour along its top line.
                    QHash<QRgb, int> seen;
                    for (int x = 0; x < shot.width(); ++x)
                        ++seen[shot.pixel(x, row.top() + 1)];
                    QRgb most = 0;
                    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
                        if (it.value() > seen.value(most))
                            most = it.key();
                    const QColor back(most);
                    EXPECT_GE(contrast(back, text), 4.5)
                        << theme << " " << t->objectName().toStdString() << " row " << r << " background "
                        << back.name().toStdString() << " text " << text.name().toStdString();
                    // The RMS, in its own colour, as readable.
                    if (t != window->m_twPicture) {
                        const QColor rms = t->topLevelItem(r)->foreground(2).color();
                        EXPECT_GE(contrast(back, rms), 4.5)
                            << theme << " " << t->objectName().toStdString() << " row " << r << " background "
                            << back.name().toStdString() << " RMS " << rms.name().toStdString();
                    }
                }
            }
        }
    }
    window->hide();
}

// The window's Save writes the panorama's own file; a save that fails names
// its reason in an error box over the window, and the panorama stays
// modified.
TEST_F(LinkEditorWindowTest, SaveWritesInPlaceAndAFailureIsSaid)
{
    build(2);
    const QString own = dir.filePath(QStringLiteral("own.pano"));
    {
        PanoLocker lock(pano.get());
        pano->definition->projectFile = own;
        pano->definition->dirty = true;
    }
    {
        ZuiTest::MessageBoxAnswer box(QMessageBox::Ok);
        window->m_actSave->trigger();
        EXPECT_EQ(box.asked, 0);
    }
    EXPECT_TRUE(QFile::exists(own));
    EXPECT_FALSE(dirty());

    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString gone = dir.filePath(QStringLiteral("file/own.pano")); // a file where its folder should be
    {
        PanoLocker lock(pano.get());
        pano->definition->projectFile = gone;
        pano->definition->dirty = true;
    }
    ZuiTest::MessageBoxAnswer box(QMessageBox::Ok, QStringLiteral("link_editor_save_failed"));
    window->m_actSave->trigger();
    EXPECT_EQ(box.asked, 1);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, pano->lastErrorMessage());
    EXPECT_TRUE(box.text.contains(dir.filePath(QStringLiteral("file")))) << qPrintable(box.text);
    EXPECT_TRUE(dirty());
}
