// The panorama card: actions locked while previews run, the automatic save
// and close, saving, Ctrl+Render, dropped pictures, the summary's icons and
// the editor window.
#include "PanoCardsFixture.h"

#include "Vistamer2/editor/UIPanoEditor.h"
#include "Vistamer2/groups/GroupSTDModel.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

using VoxTest::MessageBoxSequence;
using VoxTest::PanoCards;

namespace {

// For "Save" an action counts only if it carries a menu, so a plain action with the same text is
// passed over. For other texts the first match wins. The result is null when nothing matches, and
// locks() dereferences it directly, so the texts must match the card's exactly.
QAction *action(UIPano *card, const QString &text)
{
    for (QAction *a : card->findChildren<QAction *>())
        if (a->text() == text && (text != QLatin1String("Save") || a->menu()))
            return a;
    return nullptr;
}

// Render, Save (toolbar) and Close, enabled or not.
QList<bool> locks(UIPano *card)
{
    return {action(card, QStringLiteral("Render..."))->isEnabled(), action(card, QStringLiteral("Save"))->isEnabled(),
            card->findChild<QToolButton *>(QStringLiteral("m_tbClose"))->isEnabled()};
}

// Copies the paths out while the panorama is locked; the lock ends on return, so callers compare
// plain strings without holding it.
QStringList picturePaths(Pano *pano)
{
    PanoLocker lock(pano);
    QStringList out;
    for (const auto &p : pano->definition->images)
        out << p->path;
    return out;
}

// The image format follows from the suffix of the path. A failed ASSERT here leaves just this
// helper; the calling test runs on.
void writePicture(const QString &path)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(img.save(path));
}

} // namespace

// The signals are emitted by hand, so the card's bookkeeping is tested without real renders.
// Starts have to be counted: after two starts and one done a preview is still open and the three
// buttons stay locked; the second done frees them. A plain on/off flag would unlock at the first
// done.
TEST_F(PanoCards, OverlappingPreviewsKeepRenderSaveAndCloseLocked)
{
    UIPano *card = open(path(QStringLiteral("a.pano")), false);
    ASSERT_NE(card, nullptr);
    const QList<bool> on{true, true, true}, off{false, false, false};
    EXPECT_EQ(locks(card), on); // the first preview has ended
    Pano *pano = card->pano();
    emit pano->PreviewRenderStart();
    emit pano->PreviewRenderStart();
    EXPECT_EQ(locks(card), off);
    EXPECT_TRUE(card->IsBusy());
    emit pano->PreviewRenderDone();
    EXPECT_EQ(locks(card), off);
    emit pano->PreviewRenderDone();
    EXPECT_EQ(locks(card), on);
    EXPECT_FALSE(card->IsBusy());
}

TEST_F(PanoCards, AutomaticSaveAndCloseAfterThePreview)
{
    // Each row is one run: the flags set on the definition, whether the target path is already
    // taken, the buttons to press in turn, and whether the project ends up written and the card
    // closed.
    const struct
    {
        uint32_t flags;
        bool foreignFile; // a file that is not this panorama's project at the generated path
        QList<QMessageBox::StandardButton> answers;
        bool written, closed;
    } cases[] = {
        {PanoDatas::AutoSave, false, {}, true, false},
        {PanoDatas::AutoSave | PanoDatas::AutoClose, false, {}, true, true}, // saved: closed without a question
        {PanoDatas::AutoSave | PanoDatas::AutoClose, true, {QMessageBox::Ok}, false, false},
        {PanoDatas::AutoClose, false, {QMessageBox::No}, false, true}, // never saved: asked first
    };
    int n = 0;
    for (const auto &c : cases) {
        // A folder per row keeps one row's generated.pano out of the next. Because n is
        // incremented here, the folders count from auto0 while the failure messages below count
        // from 1.
        const QString folder = path(QStringLiteral("auto%1").arg(n++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/generated.pano");
        if (c.foreignFile) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("someone else's");
        }
        // Must exist before open(), which waits for the preview: the automatic save and close run
        // inside that call, and their boxes are modal, so something has to press the buttons
        // meanwhile.
        MessageBoxSequence answers(c.answers);
        // The empty project name leaves the file to be named by the two templates. They and the
        // flags are set in the callback because it runs before the manager announces the panorama.
        UIPano *card = open(QString(), true, [&](PanoDef *def) {
            def->project_filenameTpl = QStringLiteral("generated.pano");
            def->project_folderTpl = folder;
            def->autoFlags |= c.flags;
        });
        // open() returns null for a card that closed itself, so a null guard covers that case as
        // well as a card deleted by the flush on the next line.
        QPointer<UIPano> guard(card);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(guard.isNull(), c.closed) << n;
        // A text is noted each time a button is taken from the list, so equal sizes mean that each
        // expected box did appear.
        EXPECT_EQ(answers.texts.size(), c.answers.size()) << n;
        QFile f(target);
        // In the third row nothing is saved, yet the file exists because the test put it there;
        // its content is therefore compared below to show it was not overwritten.
        ASSERT_EQ(f.exists(), c.written || c.foreignFile) << n;
        if (c.foreignFile) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("someone else's")) << n;
            EXPECT_TRUE(answers.texts.value(0).startsWith(target)) << qPrintable(answers.texts[0]);
        }
        // Reached by the rows whose card stays open, the first and the third. AutoSave is cleared
        // whether or not the save worked, while AutoClose is kept. Row one ends clean with its
        // project file set; row three stays dirty with an empty project file.
        if (guard) {
            Pano *pano = guard->pano();
            // Held to the end of this block, so it is released before the card is deleted below.
            PanoLocker lock(pano);
            EXPECT_EQ(pano->definition->autoFlags & (PanoDatas::AutoSave | PanoDatas::AutoRender), 0u) << n;
            EXPECT_EQ(pano->definition->autoFlags & PanoDatas::AutoClose, c.flags & PanoDatas::AutoClose) << n;
            EXPECT_EQ(pano->definition->dirty, !c.written) << n;
            EXPECT_EQ(pano->definition->projectFile, c.written ? target : QString()) << n;
        }
        // Removes a card that stayed open before the next row adds its own; deleting null does
        // nothing for a card already gone.
        delete guard.data();
    }
}

TEST_F(PanoCards, SaveCountsOnlyWhenTheProjectWasWritten)
{
    // A project whose folder cannot be made (a file is in the way): the
    // write fails, the reason is shown.
    writePicture(path(QStringLiteral("file.png")));
    UIPano *card = open(path(QStringLiteral("file.png/p.pano")), true);
    ASSERT_NE(card, nullptr);
    {
        MessageBoxSequence answers({QMessageBox::Ok});
        EXPECT_FALSE(card->OnSave());
        EXPECT_EQ(answers.texts.size(), 1);
        EXPECT_TRUE(dirty(card->pano()));
    }
    // Closing it: Yes, the save fails, the card stays open.
    {
        QPointer<UIPano> guard(card);
        // The buttons are used in order: Yes answers the question about saving, Ok dismisses the
        // message about the failed write. Hence two texts below.
        MessageBoxSequence answers({QMessageBox::Yes, QMessageBox::Ok});
        card->OnClose();
        // Carries out any pending deleteLater, so a card that had closed after all would show up
        // as a null guard.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(answers.texts.value(0), QStringLiteral("Do you want to save changes to p.pano ?"));
        EXPECT_EQ(answers.texts.size(), 2);
        EXPECT_FALSE(guard.isNull());
    }
    // A project never saved: Save asks for a file name; cancelling writes nothing.
    UIPano *fresh = open(QString(), true);
    VoxTest::ModalAnswer<QFileDialog> cancel;
    EXPECT_FALSE(fresh->OnSave());
    EXPECT_EQ(cancel.asked, 1);
    EXPECT_TRUE(dirty(fresh->pano()));
}

TEST_F(PanoCards, CtrlRenderQueuesAtOnceWithTheOutputTypeSettled)
{
    UIPano *card = open(path(QStringLiteral("r.pano")), false, [](PanoDef *def) {
        def->render_fileType = QStringLiteral("psb"); // small output: settles to "psd"
    });
    ASSERT_NE(card, nullptr);
    // Watches for QDialog, the base of file dialogs and message boxes alike, so a zero count at
    // the end means no dialog of either kind was seen.
    VoxTest::ModalAnswer<QDialog> dialogs;
    RendersManager *renders = VistamerApp::rendersManager();
    // The click has to land on the real toolbar button, since triggering the action would not
    // deliver the Control modifier with a mouse event.
    QWidget *button = card->findChild<QToolBar *>(QStringLiteral("UIPano_ToolBar"))
                          ->widgetForAction(action(card, QStringLiteral("Render...")));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::ControlModifier);
    // The user lets Control go: the application otherwise keeps it held for
    // whatever runs next.
    QTest::keyRelease(button, Qt::Key_Control);
    EXPECT_EQ(QApplication::keyboardModifiers(), Qt::NoModifier);
    const QList<PanoDef *> queue = renders->Queue();
    ASSERT_EQ(queue.size(), 1);
    // Starts false, so the test also fails if WithQueued does not find the entry and skips the
    // callback.
    bool settled = false;
    renders->WithQueued(queue[0], [&](PanoDef &p) { settled = p.render_fileType == QLatin1String("psd"); });
    EXPECT_TRUE(settled);
    EXPECT_EQ(dialogs.asked, 0);
    // Abort first, then wait, so the render is over before TearDown destroys the application
    // object.
    renders->Abort();
    renders->wait();
}

TEST_F(PanoCards, DroppedPicturesJoinThePanorama)
{
    UIPano *card = open(path(QStringLiteral("d.pano")), false);
    ASSERT_NE(card, nullptr);
    for (const char *name : {"z.png", "b.png", "e.png", "d.png", "c.png"})
        writePicture(path(QString::fromLatin1(name)));
    QFile text(path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    const QStringList before = picturePaths(card->pano());

    // Three files, one of them text: refused on entry, accepted while moving,
    // the two pictures added in sorted order.
    QMimeData urls;
    // The list also holds a folder, and z comes before b, so the expected b, z shows both the
    // filtering and the sorting.
    urls.setUrls({QUrl::fromLocalFile(path(QStringLiteral("z.png"))), QUrl::fromLocalFile(path(QStringLiteral("notes.txt"))),
                  QUrl::fromLocalFile(path(QStringLiteral("b.png"))), QUrl::fromLocalFile(dir.path())});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, &urls, Qt::LeftButton, Qt::NoModifier);
    // Cleared by hand so that an accepted event afterwards can be credited to the card's handler.
    move.setAccepted(false);
    QCoreApplication::sendEvent(card, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction | Qt::MoveAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &drop);
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    ASSERT_TRUE(waitIdle(card));
    const QStringList sorted{path(QStringLiteral("b.png")), path(QStringLiteral("z.png"))};
    EXPECT_EQ(picturePaths(card->pano()), before + sorted);

    // Records of the group's picture table: 2 + 3 paths in stream order (a
    // missing file left out); a record with a negative count ends the read.
    QByteArray bytes;
    writeFullFilenames(bytes, {path(QStringLiteral("e.png")), path(QStringLiteral("d.png"))});
    writeFullFilenames(bytes, {path(QStringLiteral("c.png")), path(QStringLiteral("missing.png")), path(QStringLiteral("b.png"))});
    {
        // Append keeps the two records already in the buffer; the inner scope ends the stream
        // before the bytes are handed to the mime data.
        QDataStream out(&bytes, QIODevice::WriteOnly | QIODevice::Append);
        out << qint32(-1) << path(QStringLiteral("z.png"));
    }
    QMimeData records;
    records.setData(QString::fromLatin1(kFullFilenamesMime), bytes);
    QDragEnterEvent enter2(QPoint(5, 5), Qt::CopyAction, &records, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &enter2);
    EXPECT_TRUE(enter2.isAccepted());
    QDropEvent drop2(QPointF(6, 6), Qt::CopyAction, &records, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &drop2);
    ASSERT_TRUE(waitIdle(card));
    // b.png is held already; the others join in stream order.
    const QStringList streamOrder{path(QStringLiteral("e.png")), path(QStringLiteral("d.png")),
                                  path(QStringLiteral("c.png"))};
    // Traced: e and d from the first record, c from the second, whose missing.png does not exist
    // and whose b.png is already there. Unlike dropped files, these are not sorted: e, d, c stays
    // as streamed.
    EXPECT_EQ(picturePaths(card->pano()), before + sorted + streamOrder);
}

TEST(UIPanoSummary, DoubleResolutionIconsAtRatioTwo)
{
    const struct
    {
        qreal ratio;
        const char *expected;
    } cases[] = {
        {1.0, "<img src='UI:a.png'/><img src='b.PNG'/>"},
        {2.0, "<img src='UI:a@2x.png'/><img src='b.PNG'/>"},
    };
    // At ratio 2 the UI: picture gains @2x before its suffix, while b.PNG, with no UI: prefix and
    // an upper-case suffix, is left alone at both ratios.
    for (const auto &c : cases)
        EXPECT_EQ(UIPano::SummaryHtml(QStringLiteral("<img src='UI:a.png'/><img src='b.PNG'/>"), c.ratio),
                  QString::fromLatin1(c.expected));
}

TEST_F(PanoCards, EditorOpenedTwiceIsOneWindow)
{
    UIPano *card = open(path(QStringLiteral("e.pano")), false);
    ASSERT_NE(card, nullptr);
    card->ShowUIPanoEditor();
    UIPanoEditor *first = card->editor();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    card->ShowUIPanoEditor();
    // The same pointer shows that the second call reused the open window.
    EXPECT_EQ(card->editor(), first);
    delete first; // closed elsewhere: the next call makes a new one
    EXPECT_EQ(card->editor(), nullptr);
    card->ShowUIPanoEditor();
    EXPECT_NE(card->editor(), nullptr);
    // Any wait cursor set while an editor was opening has been taken back, including on the
    // repeated calls.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PanoCards, DoubleClickOutsideThePreviewGoesToTheList)
{
    UIPano *card = open(path(QStringLiteral("c.pano")), false);
    ASSERT_NE(card, nullptr);
    VistamerApp::mainWindow()->show();
    auto *preview = card->findChild<QLabel *>(QStringLiteral("m_lbPreview"));
    ASSERT_NE(preview, nullptr);
    // Forces the layout to be computed now, so the geometry read below gives real positions.
    card->layout()->activate();
    QWidget *summary = card->findChild<QWidget *>(QStringLiteral("m_teSummary"));
    const QPoint outside = summary->geometry().center();
    QMouseEvent twice(QEvent::MouseButtonDblClick, outside, card->mapToGlobal(outside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Set up before the event is sent, because the file dialog is modal and sendEvent would not
    // return until it is rejected. From here on the name hides the fixture's open(), so the card
    // has to be made earlier.
    VoxTest::ModalAnswer<QFileDialog> open;
    QCoreApplication::sendEvent(card, &twice);
    EXPECT_TRUE(twice.isAccepted()); // by the list, which asks for projects to open
    EXPECT_EQ(open.asked, 1);
    EXPECT_EQ(card->editor(), nullptr);
    const QPoint inside = preview->rect().center();
    QMouseEvent onPreview(QEvent::MouseButtonDblClick, inside, preview->mapToGlobal(inside), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(preview, &onPreview);
    EXPECT_TRUE(onPreview.isAccepted());
    EXPECT_NE(card->editor(), nullptr);
    // Still one: the double click on the preview opened the editor and did not reach the list as
    // well.
    EXPECT_EQ(open.asked, 1);
}
