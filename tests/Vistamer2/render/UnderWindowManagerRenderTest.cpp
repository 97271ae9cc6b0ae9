// The render dialog's output size, the batch window's properties and the
// old-format question as a user meets them on a real screen with a window
// manager: keys typed and buttons clicked through the X server.
#include "RenderUiFixture.h"
#include "common/EventuallyTrue.h"
#include "common/WindowManager.h"
#include "../panos/PanoCardsFixture.h"

#include "Vistamer2/render/QSliderBackground.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIRender_2.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "ZMath/projections/ZProjection.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTreeWidget>

namespace {

struct UnderWindowManagerRender : VoxTest::RenderUiFixture
{
};
using UnderWindowManagerOldFormat = VoxTest::PanoCards;

// "1280x800": the screen the entry runs on, for the screenshots' names.
QString screenName()
{
    const QSize s = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Types `text` through the X server into the box under the pointer's click,
// its old text selected first, and leaves it with Tab.
bool typeInto(QSpinBox *spin, const QString &text)
{
    auto *scroll = spin->window()->findChild<QScrollArea *>(QStringLiteral("m_scroll"));
    if (scroll)
        scroll->ensureWidgetVisible(spin);
    if (!VoxWm::settled(spin->window()))
        return false;
    return VoxWm::click(spin, QPoint(spin->width() / 3, spin->height() / 2)) && VoxWm::keys(QStringLiteral("ctrl+a"))
        && VoxWm::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text})
        && VoxWm::keys(QStringLiteral("Tab"));
}

} // namespace

// The percent typed in the render dialog is the share of the full size; one
// typed below the floor stops at it, in sight, the shorter side just over
// 512; one typed above the largest stops at the largest.
TEST_F(UnderWindowManagerRender, TypedPercentIsTheShareOfTheFullSize)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const struct
    {
        const char *name;
        int fullW, fullH;
        const char *typed;
        int percent, w, h;
    } cases[] = {
        {"long_strip_below_the_floor", 1666, 590, "50", 87, 1449, 513},
        {"landscape_above_the_largest", 6000, 3000, "200", 150, 9000, 4500},
        {"portrait_at_half", 2753, 3077, "50", 50, 1376, 1538},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PanoDef live(0);
        live.render_folderTpl = dir.filePath(QStringLiteral("out"));
        live.render_filenameTpl = QStringLiteral("pano");
        live.nCols = c.fullW;
        live.nRows = c.fullH;
        live.SetProjection(PROJECTION_PLANAR);
        VoxTest::FakePano holder(&live);
        holder.fullWidth = c.fullW;
        holder.fullHeight = c.fullH;
        UIRender_2 dialog;
        dialog.SetPano(&holder);
        dialog.show();
        ASSERT_TRUE(VoxWm::waitFramed(&dialog));
        ASSERT_TRUE(VoxWm::settled(&dialog));
        UIFinalRenderSettings *w = dialog.settingsWidget();
        EXPECT_EQ(w->m_lbSizeMax->text(), QStringLiteral("150%"));
        ASSERT_TRUE(typeInto(w->m_spinPercent, QString::fromLatin1(c.typed)));
        VOX_TRY_VERIFY(w->m_spinPercent->value() == c.percent && !w->m_spinPercent->hasFocus(), 5000);
        EXPECT_EQ(w->m_spinPercent->text(), QStringLiteral("%1%").arg(c.percent));
        EXPECT_EQ(w->m_spinWidth->value(), c.w);
        EXPECT_EQ(w->m_spinHeight->value(), c.h);
        EXPECT_EQ(w->workingCopy().nCols, c.w);
        EXPECT_EQ(w->workingCopy().nRows, c.h);
        if (auto *scroll = dialog.findChild<QScrollArea *>(QStringLiteral("m_scroll")))
            scroll->ensureWidgetVisible(w->m_gbOuptutSize, 0, 0);
        EXPECT_TRUE(VoxWm::settled(&dialog));
        ZuiTest::screenshot(&dialog, QStringLiteral("wm_render_dialog_percent_%1_%2").arg(c.name, screenName()));
        dialog.reject();
    }
}

// The batch window's properties on this screen: a long output path with
// spaces and its size break only after a "/".
TEST_F(UnderWindowManagerRender, BatchPropertiesBreakThePathOnlyAfterItsSeparators)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    RendersManager manager;
    UIBatchRender window(&manager);
    window.show();
    ASSERT_TRUE(VoxWm::waitFramed(&window));
    ASSERT_TRUE(manager.wait(60000));
    PanoDef def(0);
    def.projectFile = dir.filePath(QStringLiteral("rim.pano"));
    def.render_filename = dir.filePath(QStringLiteral(
        "Trip 2024 North Rim of the Grand Canyon/Grand Canyon North Rim East at Cape Royal/Sunrise over the rim "
        "seen from the point final version.tif"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(def.render_filename).path()));
    {
        QFile file(def.render_filename);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(321 * 1024));
    }
    manager.Insert(-1, &def);
    QCoreApplication::processEvents();
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("m_twRenders"));
    ASSERT_TRUE(tree);
    VOX_TRY_VERIFY(tree->topLevelItemCount() == 1, 5000);
    const QRect row = tree->visualItemRect(tree->topLevelItem(0));
    ASSERT_TRUE(VoxWm::click(tree->viewport(), row.center()));
    VOX_TRY_VERIFY(tree->topLevelItem(0)->isSelected(), 5000);
    auto *properties = window.findChild<QTextEdit *>(QStringLiteral("m_teProperties"));
    ASSERT_TRUE(properties);
    ASSERT_TRUE(VoxWm::settled(&window));
    const QTextBlock heading = properties->document()->firstBlock();
    const QString text = heading.text();
    EXPECT_TRUE(text.endsWith(QLatin1Char(')'))) << qPrintable(text);
    ASSERT_NO_FATAL_FAILURE(VoxTest::expectPathBrokenOnlyAfterSeparators(heading));
    ZuiTest::screenshot(&window, QStringLiteral("wm_batch_properties_long_path_%1").arg(screenName()));
}

// The card's "Save in old format as..." on a fisheye panorama: the question
// on the screen, Cancel clicked through the X server, nothing written.
TEST_F(UnderWindowManagerOldFormat, CancelOnTheQuestionWritesNothing)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    UIPano *card = open(path(QStringLiteral("fish.pano")), false, [](PanoDef *d) {
        d->SetProjection(PROJECTION_FISHEYE);
        d->projectionObject->SetParameter(0, 0.75);
    });
    ASSERT_NE(card, nullptr);
    QAction *save = cardAction(card, QStringLiteral("Save in old format as..."));
    ASSERT_NE(save, nullptr);
    VoxTest::ModalAnswer<QFileDialog> files;
    bool answered = false, clicked = false;
    QString shown;
    VoxTest::ModalAnswer<QMessageBox> question([&](QMessageBox *box) {
        if (answered)
            return;
        answered = true;
        shown = box->text();
        EXPECT_TRUE(VoxWm::waitFramed(box));
        EXPECT_TRUE(VoxWm::settled(box));
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(box->frameGeometry())) << "the question does not fit the screen";
        ZuiTest::screenshot(box, QStringLiteral("wm_old_format_question_%1").arg(screenName()));
        QAbstractButton *cancel = box->button(QMessageBox::Cancel);
        ASSERT_NE(cancel, nullptr);
        clicked = VoxWm::click(cancel, cancel->rect().center());
        if (!clicked || box->isVisible())
            box->reject(); // bounded: a click lost fails below all the same
    });
    save->trigger();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The old project format cannot hold the fisheye projection")))
        << qPrintable(shown);
    EXPECT_EQ(files.asked, 0);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("fish.pano"))));
}
