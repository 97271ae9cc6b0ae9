// Names and keys as a user meets them on a real screen with a window
// manager: the image properties dialog and the render dialog at the size
// they open with on this screen, and Ctrl+R pressed twice on the keyboard
// from the batch window.
#include "common/EventuallyTrue.h"
#include "common/WindowManager.h"
#include "panos/PanoCardsFixture.h"
#include "views/CellRecorder.h"
#include "Vistamer2/pictures/ImagePropertiesDialog.h"
#include "Vistamer2/render/RenderPanoLink.h"
#include "Vistamer2/render/UIBatchRender.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/views/WTree.h"
#include "ZImage/picture/ImageDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

using VoxTest::idleColumns;
using VoxTest::shownTexts;

namespace {

using UnderWindowManagerNames = VoxTest::PanoCards;

// "1280x800": the screen the entry runs on, for the screenshots' names.
QString screenName()
{
    const QSize s = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// How long the window manager and the X server may take to answer (a frame,
// the focus, a key): builds beside the tests were seen to keep openbox from
// framing a dialog for more than 30 s. Only a failing case waits that long.
constexpr int kAnswerWithin = 120000;

// Mapped and drawn on the screen. These cases need the window's own size and
// the keyboard focus, not its frame, which openbox may add late on a loaded
// machine (a batch window once stayed unframed for two minutes there).
bool onScreen(QWidget *w) { return QTest::qWaitForWindowExposed(w, kAnswerWithin); }

} // namespace

// The image properties dialog over three pictures of one series opens with
// all its rows in sight and each name showing the number that tells it apart.
TEST_F(UnderWindowManagerNames, ImagePropertiesOpenWithEveryRowAndTheirNumbers)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const struct
    {
        const char *stem;
    } cases[] = {{"JDW_030"}, {"Arches National Park \u2013 Delicate Arch seen from the viewpoint at dusk 951"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stem);
        QList<QPointer<ImageDef>> pictures;
        QStringList names;
        for (int i = 2; i <= 4; ++i) {
            names << QString::fromUtf8(c.stem) + QString::number(i) + QStringLiteral(".jpg");
            QImage img(600, 400, QImage::Format_RGB32);
            img.fill(QColor(40 * i, 120, 200));
            ASSERT_TRUE(img.save(path(names.last()), "JPG", 90));
            ImageDef *def = nullptr;
            ASSERT_TRUE(ImageDef::Get(path(names.last()), def, true) && def); // with its thumbnail, as listed
            pictures << def;
        }
        int hidden = -1;
        QStringList shown, idle; // the columns beside the names holding more room than their texts need
        bool answered = false;
        VoxTest::ModalAnswer<UISettings2> answer([&](UISettings2 *d) {
            if (answered)
                return;
            answered = true;
            // Bounded: a dialog never shown is answered all the same, and fails.
            EXPECT_TRUE(onScreen(d));
            auto *tree = d->findChild<WTree *>(QStringLiteral("m_twImageDef"));
            ASSERT_NE(tree, nullptr);
            hidden = 0;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                if (!tree->viewport()->rect().contains(tree->visualItemRect(tree->topLevelItem(i))))
                    ++hidden;
            shown = shownTexts(tree, 0);
            idle = idleColumns(tree);
            ZuiTest::screenshot(
                d, QStringLiteral("wm_image_properties_%1_%2").arg(QString::fromUtf8(c.stem).left(6), screenName()));
            d->m_buttonBox->button(QDialogButtonBox::Cancel)->click();
        });
        ImagePropertiesDialog props;
        EXPECT_FALSE(props.Run(VistamerApp::mainWindow(), pictures));
        ASSERT_TRUE(answered);
        EXPECT_EQ(hidden, 0) << "rows out of sight";
        EXPECT_EQ(idle, QStringList()) << "room left empty beside the names";
        ASSERT_EQ(shown.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(shown[i].endsWith(names[i].right(13))) << qPrintable(shown[i]);
    }
}

// The render dialog as it opens on this screen, for a panorama whose output
// name is long and whose output exists: the status beside the name in sight.
TEST_F(UnderWindowManagerNames, RenderDialogKeepsTheStatusBesideALongOutputName)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString name =
        QStringLiteral("Arches National Park - Delicate Arch from the viewpoint at dusk, stitched from nine rows 9518");
    UIPano *card = open(path(QStringLiteral("long.pano")), false, [&](PanoDef *d) {
        d->render_folderTpl = out;
        d->render_filenameTpl = name;
    });
    ASSERT_NE(card, nullptr);
    QFile existing(out + QLatin1Char('/') + name + QStringLiteral(".jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    UIRender_2 dialog(VistamerApp::mainWindow());
    dialog.SetPano(card->pano());
    dialog.show();
    ASSERT_TRUE(onScreen(&dialog));
    auto *list = dialog.findChild<QTreeWidget *>(QStringLiteral("m_twLayer"));
    ASSERT_NE(list, nullptr);
    VOX_TRY_VERIFY(list->isVisible() && list->topLevelItemCount() == 1, kAnswerWithin);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("File already exists"));
    const int statusEnd = list->header()->sectionViewportPosition(1)
        + list->fontMetrics().horizontalAdvance(QStringLiteral("File already exists"));
    EXPECT_LE(statusEnd, list->viewport()->width()) << "the status is out of sight";
    const QStringList shown = shownTexts(list, 0);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("9518.jpg"))) << qPrintable(shown[0]);
    ZuiTest::screenshot(&dialog, QStringLiteral("wm_render_dialog_long_output_name_%1").arg(screenName()));
    dialog.reject();
}

// Ctrl+R on the keyboard hides the batch window; pressed again it reaches
// the main window, whose Ctrl+R renders all panoramas without their dialogs:
// before an output that exists is replaced, the user is asked, and No
// renders nothing.
TEST_F(UnderWindowManagerNames, CtrlRTwiceFromTheBatchWindowAsksBeforeReplacingOutputs)
{
    VOX_REQUIRE_WINDOW_MANAGER();
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    UIPano *card = open(path(QStringLiteral("twice.pano")), false, [&](PanoDef *d) {
        d->render_folderTpl = out;
        d->render_filenameTpl = QStringLiteral("twice");
        d->render_overwrite = true;
    });
    ASSERT_NE(card, nullptr);
    QFile existing(out + QStringLiteral("/twice.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    auto &render = RenderServices::instance().render;
    const auto realRender = render;
    int queued = 0;
    render = [&queued](PanoDef *) { ++queued; };
    QStringList asked;
    VoxTest::ModalAnswer<QMessageBox> answer([&](QMessageBox *box) {
        asked << box->objectName() + QStringLiteral(": ") + box->text();
        ZuiTest::screenshot(box, QStringLiteral("wm_render_all_asks_%1").arg(screenName()));
        box->done(QMessageBox::No);
    });

    VistamerQT *window = VistamerApp::mainWindow();
    UIBatchRender *batch = window->batchRender();
    ASSERT_NE(batch, nullptr);
    window->show();
    ASSERT_TRUE(onScreen(window));
    batch->m_showHideAction->trigger();
    ASSERT_TRUE(batch->isVisible());
    ASSERT_TRUE(onScreen(batch));
    batch->activateWindow();
    VOX_TRY_VERIFY(batch->isActiveWindow(), kAnswerWithin);
    ASSERT_TRUE(VoxWm::keys(QStringLiteral("ctrl+r")));
    VOX_TRY_VERIFY(!batch->isVisible(), kAnswerWithin);
    EXPECT_TRUE(asked.isEmpty());
    window->activateWindow();
    VOX_TRY_VERIFY(window->isActiveWindow(), kAnswerWithin);
    ASSERT_TRUE(VoxWm::keys(QStringLiteral("ctrl+r")));
    VOX_TRY_VERIFY(!asked.isEmpty() || queued > 0, kAnswerWithin);
    ASSERT_EQ(asked.size(), 1) << "rendered without a word";
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("renderAllOverwriteBox: Rendering all panoramas replaces these "
                                                   "files, which exist already:")))
        << qPrintable(asked[0]);
    EXPECT_EQ(queued, 0);
    render = realRender;
}
