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

// Shows the batch window framed by the window manager with one queued
// panorama whose output `output` (321 KB) exists, its row clicked through
// the X server; the properties pane, or null.
QTextEdit *showSelected(UIBatchRender &window, RendersManager &manager, PanoDef &def, const QString &output)
{
    window.show();
    EXPECT_TRUE(VoxWm::waitFramed(&window));
    EXPECT_TRUE(manager.wait(60000));
    def.render_filename = output;
    EXPECT_TRUE(QDir().mkpath(QFileInfo(output).path()));
    {
        QFile file(output);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(321 * 1024));
    }
    manager.Insert(-1, &def);
    QCoreApplication::processEvents();
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("m_twRenders"));
    if (!tree || !QTest::qWaitFor([tree] { return tree->topLevelItemCount() == 1; }, 5000))
        return nullptr;
    if (!VoxWm::settled(&window) || !VoxWm::click(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center())
        || !QTest::qWaitFor([tree] { return tree->topLevelItem(0)->isSelected(); }, 5000))
        return nullptr;
    auto *properties = window.findChild<QTextEdit *>(QStringLiteral("m_teProperties"));
    return properties && VoxWm::settled(&window) ? properties : nullptr;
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
    PanoDef def(0);
    def.projectFile = dir.filePath(QStringLiteral("rim.pano"));
    QTextEdit *properties = showSelected(
        window, manager, def,
        dir.filePath(QStringLiteral("Trip 2024 North Rim of the Grand Canyon/Grand Canyon North Rim East at Cape "
                                    "Royal/Sunrise over the rim seen from the point final version.tif")));
    ASSERT_TRUE(properties);
    const QTextBlock heading = properties->document()->firstBlock();
    const QString text = heading.text();
    EXPECT_TRUE(text.endsWith(QLatin1Char(')'))) << qPrintable(text);
    ASSERT_NO_FATAL_FAILURE(VoxTest::expectPathBrokenOnlyAfterSeparators(heading));
    ZuiTest::screenshot(&window, QStringLiteral("wm_batch_properties_long_path_%1").arg(screenName()));
}

// The batch window's properties as the user narrows the window through the
// window manager, from its default width to the narrowest it allows (and a
// try below it): at every width the output path breaks only after a "/", as
// at the default width, and a name wider than the pane breaks only where it
// must.
TEST_F(UnderWindowManagerRender, BatchPropertiesBreakThePathOnlyAfterItsSeparatorsAtEveryWidth)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const struct
    {
        const char *name;
        const char *path; // below the scratch folder
        bool fitsAtTheDefaultWidth;
    } cases[] = {
        {"names_that_fit", "Trip 2024 North Rim/Canyon North Rim East/Sunrise.tif", true},
        {"a_name_wider_than_the_pane", "Trip 2024 North Rim/Grand Canyon North Rim East at Cape Royal/Sunrise.tif",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RendersManager manager;
        UIBatchRender window(&manager);
        PanoDef def(0);
        def.projectFile = dir.filePath(QStringLiteral("canyon.pano"));
        QTextEdit *properties = showSelected(window, manager, def, dir.filePath(QString::fromUtf8(c.path)));
        ASSERT_TRUE(properties);
        // Every line start of the heading, in the case's own names (the
        // scratch folder's are the machine's), that is neither after a "/"
        // nor the size's: none where every name fits.
        const int own = dir.path().size() + 1; // characters before the case's names
        const auto brokenInsideNames = [properties, own] {
            const QTextBlock heading = properties->document()->firstBlock();
            const QString text = heading.text();
            const int size = text.lastIndexOf(QLatin1Char('('));
            int ownStart = 0; // where the case's names start, word joiners counted
            for (int shown = 0; ownStart < text.size() && shown < own; ++ownStart)
                shown += text.at(ownStart) == QChar(0x2060) ? 0 : 1;
            QStringList broken;
            for (int i = 1; i < heading.layout()->lineCount(); ++i) {
                const int start = heading.layout()->lineAt(i).textStart();
                if (start > ownStart && start != size && text.at(start - 1) != QLatin1Char('/'))
                    broken << QString(text.mid(heading.layout()->lineAt(i - 1).textStart(),
                                               heading.layout()->lineAt(i - 1).textLength()))
                                  .remove(QChar(0x2060));
            }
            return broken;
        };
        const int defaultWidth = window.width();
        for (const int width : {defaultWidth, 500, 480, 460, 440, 430, 420, 415, 410, 405, 400, 380}) {
            SCOPED_TRACE(width);
            ASSERT_TRUE(VoxWm::xdotool({QStringLiteral("windowsize"), QString::number(window.winId()),
                                        QString::number(width), QString::number(window.height())}));
            const int expected = std::max(width, window.minimumWidth());
            VOX_TRY_VERIFY(window.width() == expected, 10000);
            ASSERT_TRUE(VoxWm::settled(&window));
            const QTextBlock heading = properties->document()->firstBlock();
            ASSERT_GT(heading.layout()->lineCount(), 1) << "the path fits one line: the case shows nothing";
            if (c.fitsAtTheDefaultWidth) {
                EXPECT_EQ(brokenInsideNames(), QStringList()) << "pane " << properties->viewport()->width() << " px";
            }
            ASSERT_NO_FATAL_FAILURE(VoxTest::expectNamesBrokenOnlyWhereTheyMust(heading));
            if (width == defaultWidth || width == 400)
                ZuiTest::screenshot(&window, QStringLiteral("wm_batch_properties_%1_at_%2_%3")
                                                 .arg(QLatin1String(c.name))
                                                 .arg(window.width())
                                                 .arg(screenName()));
        }
    }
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
