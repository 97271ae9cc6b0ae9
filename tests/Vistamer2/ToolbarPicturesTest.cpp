// The pictures of every tool bar read on the face of that bar under the dark
// theme and the light one (the outline of each keeps 3:1 against the face),
// no two pictures of one bar look alike, the groups pane's thumbnail-size
// slider shows a picture at each end, and the editor's bars keep every tool
// reachable when their texts show beside the pictures.
#include "EditorFixture.h"
#include "common/EventuallyTrue.h"
#include "common/PictureContrast.h"
#include "panos/PanoCardsFixture.h"

#include "Vistamer2/app/AppEnvironment.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Zui/ZuiTestSupport.h"

#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

const char *const kThemes[] = {"style_sheet", "style_sheet_2"};

// Outline contrast a bar's picture keeps against the bar's face, and the
// share of drawn pixels by which two pictures of one bar differ at least.
constexpr double kMinContrast = 3.0;
constexpr double kMinDifference = 0.10;

QString barName(const QToolBar *bar)
{
    return bar->objectName().isEmpty() ? bar->windowTitle() : bar->objectName();
}

// What a person sees wrong with the pictures of the bars under root, on the
// theme in force: pictures whose outline is faint on the bar's face, and
// pairs of pictures of one bar that look alike.
QStringList unreadablePictures(const QWidget *root)
{
    QStringList faults;
    for (QToolBar *bar : root->findChildren<QToolBar *>()) {
        bar->ensurePolished();
        const QColor face = VoxTest::commonColour(bar->grab().toImage());
        std::vector<std::pair<QString, QImage>> shown;
        for (QAction *a : bar->actions()) {
            if (a->isSeparator() || a->icon().isNull() || !qobject_cast<QToolButton *>(bar->widgetForAction(a)))
                continue;
            const QImage picture = a->icon().pixmap(bar->iconSize()).toImage();
            const QString name = barName(bar) + QLatin1Char('/') + a->text();
            const double contrast = VoxTest::edgeContrast(picture, face);
            if (contrast < kMinContrast)
                faults << QStringLiteral("%1 outline %2:1 on %3").arg(name).arg(contrast, 0, 'f', 2).arg(face.name());
            for (const auto &other : shown) {
                const double d = VoxTest::pictureDifference(other.second, picture, face);
                if (d < kMinDifference)
                    faults << QStringLiteral("%1 and %2 alike (%3)").arg(other.first, name).arg(d, 0, 'f', 2);
            }
            shown.push_back({name, picture});
        }
    }
    return faults;
}

// The share of a widget's pixels that stand out 3:1 from a face.
double standingOut(QWidget *w, QColor face)
{
    const QImage shown = w->grab().toImage();
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            count += VoxTest::contrastRatio(shown.pixelColor(x, y), face) >= kMinContrast;
    return double(count) / std::max(1, shown.width() * shown.height());
}

struct ThemeReset
{
    ~ThemeReset() { qApp->setStyleSheet(QString()); }
};

} // namespace

using VoxTest::PanoCards;

TEST_F(PanoCards, MainAndBatchToolbarPicturesReadOnBothThemes)
{
    ThemeReset reset;
    open(path(QStringLiteral("Lake.pano")), false);
    open(path(QStringLiteral("Hills.pano")), true);
    VistamerQT *w = VistamerApp::mainWindow();
    w->groupsView()->m_actNewGroup->trigger();
    w->resize(1200, 800);
    w->show();
    UIBatchRender *batch = w->batchRender();
    ASSERT_NE(batch, nullptr);
    batch->show();
    for (const char *theme : kThemes) {
        SCOPED_TRACE(theme);
        ASSERT_FALSE(AppEnvironment::applyStyleSheet(QString::fromLatin1(theme)).isEmpty());
        QCoreApplication::processEvents();
        EXPECT_EQ(unreadablePictures(w), QStringList());
        EXPECT_EQ(unreadablePictures(batch), QStringList());

        // The thumbnail-size slider's two ends show a picture, not an empty square.
        UIGroupsView *groups = w->groupsView();
        auto *bar = groups->findChild<QToolBar *>(QStringLiteral("UIGroupsView_ToolBar"));
        ASSERT_NE(bar, nullptr);
        const QColor face = VoxTest::commonColour(bar->grab().toImage());
        for (const char *name : {"QLabel_Minus", "QLabel_Plus"}) {
            auto *label = groups->findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_NE(label, nullptr);
            EXPECT_GE(standingOut(label, face), 0.05) << name;
        }
        EXPECT_NE(groups->findChild<QLabel *>(QStringLiteral("QLabel_Minus"))->grab().toImage(),
                  groups->findChild<QLabel *>(QStringLiteral("QLabel_Plus"))->grab().toImage());
        ZuiTest::screenshot(w, QStringLiteral("toolbars_main_window_%1").arg(QString::fromLatin1(theme)));
        ZuiTest::screenshot(bar, QStringLiteral("toolbars_groups_pane_%1").arg(QString::fromLatin1(theme)));
    }
}

namespace {

struct ToolbarEditor : VoxTest::ToolkitEditorTest
{
    void ready()
    {
        open(dir.filePath(QStringLiteral("Lake.pano")));
        editor->showNormal();
        editor->OnPreviewRenderDone();
        emit pano->Updated();
        QCoreApplication::processEvents();
    }
    // The window's own seven bars.
    QList<QToolBar *> windowBars() const
    {
        QList<QToolBar *> bars;
        for (QToolBar *bar : editor->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
            bars << bar;
        return bars;
    }
    // The tools of the window's bars that have no button in sight.
    QStringList toolsOutOfSight() const
    {
        QStringList hidden;
        for (QToolBar *bar : windowBars())
            for (QAction *a : bar->actions()) {
                QWidget *button = bar->widgetForAction(a);
                if (a->isSeparator() || !button)
                    continue;
                const QRect inBar(button->mapTo(bar, QPoint(0, 0)), button->size());
                if (!button->isVisible() || !bar->rect().contains(inBar))
                    hidden << bar->objectName() + QLatin1Char('/') + a->text();
            }
        return hidden;
    }
};

} // namespace

TEST_F(ToolbarEditor, ToolbarPicturesReadOnBothThemes)
{
    ready();
    editor->resize(1400, 900);
    for (const char *theme : kThemes) {
        SCOPED_TRACE(theme);
        ASSERT_FALSE(AppEnvironment::applyStyleSheet(QString::fromLatin1(theme)).isEmpty());
        QCoreApplication::processEvents();
        EXPECT_EQ(unreadablePictures(editor), QStringList());
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != editor && top->isVisible()) {
                SCOPED_TRACE(top->metaObject()->className());
                EXPECT_EQ(unreadablePictures(top), QStringList());
            }
        ZuiTest::screenshot(editor, QStringLiteral("toolbars_editor_%1").arg(QString::fromLatin1(theme)));
    }
}

// "Icon and text beside" at 1280 pixels: every tool of the seven bars keeps
// a button in sight (the bars take more rows); in a window too narrow even
// for one bar, the extension mark shows this program's picture, reads on
// both themes and opens the folded tools.
TEST_F(ToolbarEditor, TextBesideKeepsEveryToolInSight)
{
    ready();
    editor->resize(1280, 800);
    QCoreApplication::processEvents();
    editor->SetToolbarsStyle(2, 32);
    QCoreApplication::processEvents();
    EXPECT_EQ(toolsOutOfSight(), QStringList());
    int tools = 0;
    for (QToolBar *bar : windowBars())
        for (QAction *a : bar->actions())
            tools += !a->isSeparator();
    EXPECT_EQ(tools, 23);
    ZuiTest::screenshot(editor, QStringLiteral("toolbars_editor_text_beside_1280"));

    editor->resize(560, 800);
    QCoreApplication::processEvents();
    QToolBar *geometry = editor->findChild<QToolBar *>(QStringLiteral("m_tbGeom"));
    ASSERT_NE(geometry, nullptr);
    auto *mark = geometry->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(mark->isVisible());
    ASSERT_FALSE(toolsOutOfSight().isEmpty());
    for (const char *theme : kThemes) {
        SCOPED_TRACE(theme);
        ASSERT_FALSE(AppEnvironment::applyStyleSheet(QString::fromLatin1(theme)).isEmpty());
        QCoreApplication::processEvents();
        const QImage drawn = mark->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(drawn, QImage(QStringLiteral("UI:toolbar_extension.png")).convertToFormat(QImage::Format_ARGB32));
        const QColor face = VoxTest::commonColour(geometry->grab().toImage());
        EXPECT_GE(VoxTest::edgeContrast(drawn, face), kMinContrast);
        ZuiTest::screenshot(geometry, QStringLiteral("toolbars_editor_extension_%1").arg(QString::fromLatin1(theme)));
    }
    // The mark opens the folded tools of its bar.
    QAction *last = geometry->actions().last();
    ASSERT_FALSE(geometry->widgetForAction(last)->isVisible());
    QTest::mouseClick(mark, Qt::LeftButton);
    VOX_TRY_VERIFY(geometry->widgetForAction(last)->isVisible(), 5000);
    ZuiTest::screenshot(editor, QStringLiteral("toolbars_editor_extension_open"));
}
