// The panorama list: cards stacked as panoramas are announced, closing all
// with its save questions, finding an open project, the screenshot of two
// cards.
#include "PanoCardsFixture.h"
#include "common/EventuallyTrue.h"

#include "Vistamer2/views/UIScroll.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

using VoxTest::MessageBoxSequence;
using VoxTest::PanoCards;

namespace {
using B = QMessageBox::StandardButton;
}

TEST_F(PanoCards, CloseAllAsksAboutEveryChangedPanorama)
{
    const struct
    {
        QList<B> answers;
        QList<bool> written; // of the three projects
        int open;            // cards left
        bool result;
    } cases[] = {
        {{B::Yes, B::NoToAll}, {true, false, false}, 0, true},
        {{B::Yes, B::Cancel}, {true, false, false}, 2, false},
        {{B::YesToAll}, {true, true, true}, 0, true},
        {{B::No, B::Yes, B::No}, {false, true, false}, 0, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        QStringList projects;
        for (int i = 0; i < 3; ++i) {
            projects << path(QStringLiteral("case%1_%2.pano").arg(n).arg(i));
            open(projects.last(), true);
        }
        MessageBoxSequence answers(c.answers);
        EXPECT_EQ(view()->CloseAll(), c.result) << n;
        EXPECT_EQ(answers.texts.size(), c.answers.size()) << n;
        EXPECT_EQ(answers.texts.value(0),
                  QStringLiteral("Do you want to save changes to %1 ?").arg(QFileInfo(projects[0]).fileName()));
        QList<bool> written;
        for (const QString &p : projects)
            written << QFileInfo::exists(p);
        EXPECT_EQ(written, c.written) << n;
        EXPECT_EQ(view()->Cards().size(), c.open) << n;
        for (UIPano *card : view()->Cards())
            delete card; // unsaved leftovers, without a question
        ++n;
    }
    // No cards at all.
    MessageBoxSequence none({});
    EXPECT_TRUE(view()->CloseAll());
    EXPECT_TRUE(none.texts.isEmpty());
}

TEST_F(PanoCards, CloseAllWaitsForABusyCardAndKeepsOneThatWasNotSaved)
{
    // A busy modified card is asked about once its preview has ended.
    UIPano *busy = open(path(QStringLiteral("busy.pano")), true);
    ASSERT_NE(busy, nullptr);
    Pano *pano = busy->pano();
    emit pano->PreviewRenderStart();
    ASSERT_TRUE(busy->IsBusy());
    QTimer::singleShot(150, pano, [pano] { emit pano->PreviewRenderDone(); });
    {
        MessageBoxSequence answers({B::No});
        EXPECT_TRUE(view()->CloseAll());
        EXPECT_EQ(answers.texts.size(), 1);
        EXPECT_TRUE(view()->Cards().isEmpty());
    }
    // A save that fails keeps its card open, and CloseAll says so.
    {
        QFile blocker(path(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    open(path(QStringLiteral("blocker/p.pano")), true); // its folder cannot be made
    MessageBoxSequence answers({B::Yes, B::Ok});
    EXPECT_FALSE(view()->CloseAll());
    EXPECT_EQ(answers.texts.size(), 2); // the question, then the reason
    EXPECT_EQ(view()->Cards().size(), 1);
    EXPECT_EQ(VistamerApp::mainWindow()->errorMessages().size(), 1);
}

TEST_F(PanoCards, QuitWithAnEditorOpenAndAPreviewRunning)
{
    // The windows go before the controllers they show (the address
    // sanitizer run sees any use after free), and quitting does not wait
    // for the whole preview.
    UIPano *card = open(path(QStringLiteral("open.pano")), false);
    ASSERT_NE(card, nullptr);
    card->ShowUIPanoEditor();
    ASSERT_NE(card->editor(), nullptr);
    Pano *pano = card->pano();
    pano->StandardRequest();
    EXPECT_TRUE(pano->isRunning());
    QPointer<Pano> watched(pano);
    app.reset();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(PanoCards, CardsStackInOrderAndFindPanoMatchesExactly)
{
    const QString a = path(QStringLiteral("A.pano")), b = path(QStringLiteral("B.pano"));
    UIPano *first = open(a, false);
    UIPano *second = open(b, true);
    EXPECT_EQ(view()->Cards(), (QList<UIPano *>{first, second}));
    EXPECT_EQ(view()->FindPano(b), second);
    EXPECT_EQ(view()->FindPano(a), first);
    EXPECT_EQ(view()->FindPano(path(QStringLiteral("a.pano"))), nullptr); // case matters
    EXPECT_EQ(VistamerApp::panosManager()->Panos().size(), 2);
    delete first; // a closed card hands its controller back
    EXPECT_EQ(VistamerApp::panosManager()->Panos().size(), 1);
    EXPECT_EQ(view()->FindPano(a), nullptr);
}

TEST_F(PanoCards, ScreenshotOfTwoCards)
{
    VistamerQT *window = VistamerApp::mainWindow();
    window->resize(900, 700);
    window->show();
    window->OnSliptRight();
    open(path(QStringLiteral("First.pano")), false);
    UIPano *changed = open(path(QStringLiteral("Second.pano")), true);
    QCoreApplication::processEvents();

    auto *bar = view()->findChild<QToolBar *>(QStringLiteral("UIPanosView_ToolBar"));
    ASSERT_NE(bar, nullptr);
    QStringList items;
    for (QAction *act : bar->actions())
        items << act->text();
    EXPECT_EQ(items.mid(1), (QStringList{"Render all...", "Save all", "Close all"}));
    EXPECT_EQ(bar->iconSize(), QSize(24, 24));
    for (UIPano *card : view()->Cards()) {
        EXPECT_NE(card->findChild<QToolBar *>(QStringLiteral("UIPano_ToolBar")), nullptr);
        EXPECT_NE(card->findChild<QLabel *>(QStringLiteral("m_lbPreview")), nullptr);
        EXPECT_NE(card->findChild<QToolButton *>(QStringLiteral("m_tbClose")), nullptr);
    }
    auto *title = changed->findChild<QLabel *>(QStringLiteral("m_lbTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Second.pano *"));
    EXPECT_EQ(view()->Cards().value(0)->findChild<QLabel *>(QStringLiteral("m_lbTitle"))->text(),
              QStringLiteral("First.pano"));
    EXPECT_FALSE(view()->Cards().value(0)->findChild<QLabel *>(QStringLiteral("m_lbPreview"))->pixmap(Qt::ReturnByValue).isNull());
    ZuiTest::screenshot(view(), QStringLiteral("panorama_list_two_cards"));
}

// A panorama opened while the cards fill the list: its card is brought into
// sight once laid out, wherever the list was scrolled.
TEST_F(PanoCards, NewCardIsScrolledIntoSight)
{
    VistamerQT *window = VistamerApp::mainWindow();
    window->resize(900, 600);
    window->show();
    window->OnSliptRight();
    for (int i = 0; i < 4; ++i)
        open(path(QStringLiteral("P%1.pano").arg(i)), false);
    UIScroll *scroll = view()->scrollArea();
    VOX_TRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0, 5000);
    scroll->verticalScrollBar()->setValue(0);
    UIPano *added = open(path(QStringLiteral("Last.pano")), false);
    VOX_TRY_VERIFY(added->y() > view()->Cards().value(3)->y() && added->height() >= 260, 5000);
    const QRect sight = scroll->viewport()->rect();
    VOX_TRY_VERIFY(sight.contains(QRect(added->mapTo(scroll->viewport(), QPoint(0, 0)), added->size())), 5000);
    ZuiTest::screenshot(view(), QStringLiteral("panorama_list_new_card_in_sight"));
}
