// The two card lists of the main window at the window sizes a user meets:
// every group and panorama card, its buttons and its preview fit inside the
// list's viewport (no horizontal scroll bar), also with the panorama list
// alone, and every summary shows whole without a scroll bar of its own.
#include "PanoCardsFixture.h"

#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "Vistamer2/views/UIScroll.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

using VoxTest::PanoCards;

namespace {

struct CardsLayout : PanoCards
{
    QString picture(const QString &name, int seed)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor((seed * 53) & 255, (seed * 97) & 255, 128));
        const QString p = path(name);
        EXPECT_TRUE(image.save(p, "JPG")) << p.toStdString();
        return p;
    }
    void addGroup(int seed)
    {
        UIGroupsView *groups = VistamerApp::mainWindow()->groupsView();
        groups->m_actNewGroup->trigger();
        Group *group = VistamerApp::groupsManager()->Groups().back();
        VistamerApp::groupsManager()->AddPicturesDirect({picture(QStringLiteral("g%1a.jpg").arg(seed), seed),
                                                         picture(QStringLiteral("g%1b.jpg").arg(seed), seed + 1)},
                                                        group);
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
    // Everything shown on each card of `list` lies inside the list's viewport.
    static void expectFits(UIScroll *list, const QList<QFrame *> &cards, const std::string &where)
    {
        SCOPED_TRACE(where);
        QWidget *viewport = list->viewport();
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_LE(list->widget()->width(), viewport->width());
        ASSERT_FALSE(cards.isEmpty());
        for (QFrame *card : cards) {
            const QRect inViewport(card->mapTo(viewport, QPoint(0, 0)), card->size());
            EXPECT_GE(inViewport.left(), 0);
            EXPECT_LE(inViewport.right(), viewport->width() - 1) << card->metaObject()->className();
            for (QWidget *part : card->findChildren<QWidget *>()) {
                if (!part->isVisibleTo(card) || part->isWindow())
                    continue;
                if (!qobject_cast<QAbstractButton *>(part) && !qobject_cast<QLabel *>(part)
                    && !qobject_cast<QTextEdit *>(part))
                    continue;
                const QRect r(part->mapTo(card, QPoint(0, 0)), part->size());
                EXPECT_LE(r.right(), card->width() - 1)
                    << card->metaObject()->className() << " " << part->objectName().toStdString() << " "
                    << part->metaObject()->className();
            }
            // Every button of the card's toolbar shows (none behind an
            // extension arrow).
            auto *bar = card->findChild<QToolBar *>();
            ASSERT_NE(bar, nullptr);
            EXPECT_GE(bar->width(), bar->sizeHint().width()) << card->metaObject()->className();
            auto *summary = card->findChild<QTextEdit *>();
            ASSERT_NE(summary, nullptr);
            EXPECT_FALSE(summary->verticalScrollBar()->isVisible())
                << card->metaObject()->className() << " summary needs its own scroll bar";
        }
    }
};

template <class T> QList<QFrame *> frames(const QList<T *> &cards)
{
    QList<QFrame *> out;
    for (T *c : cards)
        out << c;
    return out;
}

TEST_F(CardsLayout, CardsFitTheirListsAtEveryWindowSize)
{
    VistamerQT *w = VistamerApp::mainWindow();
    w->resize(1280, 800);
    w->show();
    addGroup(1);
    addGroup(5);
    // A long project name must not push the close button out either.
    open(path(QStringLiteral("A_panorama_with_a_rather_long_project_file_name_of_its_own.pano")), false);
    open(path(QStringLiteral("Two.pano")), true);
    UIGroupsView *groups = w->groupsView();
    ASSERT_EQ(groups->cards().size(), 2);
    ASSERT_EQ(view()->Cards().size(), 2);
    for (UIPano *card : view()->Cards()) {
        auto *preview = card->findChild<QLabel *>(QStringLiteral("m_lbPreview"));
        ASSERT_NE(preview, nullptr);
        EXPECT_FALSE(preview->pixmap(Qt::ReturnByValue).isNull()) << "the first preview arrived";
    }

    struct Size
    {
        int width, height;
        const char *name;
    };
    const QSize least = w->minimumSizeHint();
    // Large first: previews scaled for a wide list must not keep the cards
    // wide when the window shrinks again.
    for (const Size &s : {Size{1920, 1080, "1920x1080"}, Size{1280, 800, "1280x800"},
                          Size{least.width(), std::max(least.height(), 600), "minimum"}}) {
        w->OnSliptMiddle();
        w->resize(s.width, s.height);
        settle();
        expectFits(groups->findChild<UIScroll *>(), frames(groups->cards()), std::string("groups ") + s.name);
        expectFits(view()->scrollArea(), frames(view()->Cards()), std::string("panos ") + s.name);
        ZuiTest::screenshot(w, QStringLiteral("cards_layout_%1").arg(QLatin1String(s.name)));

        w->OnSliptRight(); // View > Show panos only
        settle();
        expectFits(view()->scrollArea(), frames(view()->Cards()), std::string("panos only ") + s.name);
        ZuiTest::screenshot(w, QStringLiteral("cards_layout_panos_only_%1").arg(QLatin1String(s.name)));
    }
    w->OnSliptMiddle();
}

} // namespace
