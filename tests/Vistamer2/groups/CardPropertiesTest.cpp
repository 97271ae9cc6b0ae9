// A group card's "Image properties" action: the dialog over the card's
// pictures and the rows rewritten after OK.
#include "Vistamer2/groups/UIDetectionSettings.h"
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIWizardApplyPlugin.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/views/ViewsTestSupport.h"
#include "Vistamer2/views/WTree.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidgetItem>

#include <memory>
#include <vector>

namespace {
// Matches on the action's full text, mnemonic ampersand included, so a caller passes "Image
// &properties" and not "Image properties". Only actions that are direct children of the card are
// looked at; those belonging to widgets inside it are left out. Gives null when no text matches,
// which callers check before triggering.
QAction *cardAction(QWidget *card, const QString &text)
{
    for (QAction *a : card->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        if (a->text() == text)
            return a;
    return nullptr;
}
QAction *propertiesAction(QWidget *card) { return cardAction(card, QStringLiteral("Image &properties")); }

// A group of its own and the pictures the test adds to it.
struct CardGroup
{
    // Members are destroyed in reverse order: the pictures first, then the group, then the
    // definition it was built on, and the settings last. A card declared after a CardGroup is gone
    // before any of them.
    ViewsTest::TempSettings settings;
    // Has to stay above ownDef and group, as both are initialised from this pointer.
    GroupDef *def = new GroupDef(1);
    std::unique_ptr<GroupDef> ownDef{def}; // a group does not own its definition
    std::unique_ptr<Group> group{new Group(def)};
    std::vector<std::unique_ptr<ImageDef>> pictures;
    // The returned pointer is borrowed. It stays valid as more pictures are added, because a
    // growing vector moves the unique_ptrs and not the pictures they point to.
    ImageDef *picture(const char *path)
    {
        pictures.emplace_back(new ImageDef);
        pictures.back()->path = QString::fromLatin1(path);
        return pictures.back().get();
    }
};
} // namespace

TEST(UIGroupCardProperties, EmptyCardOpensNothingAndOkRewritesTheRows)
{
    ViewsTest::TempSettings settings;
    GroupDef *def = new GroupDef(1);
    std::unique_ptr<GroupDef> ownDef(def); // a group does not own its definition
    std::unique_ptr<Group> group(new Group(def));
    std::vector<std::unique_ptr<ImageDef>> pictures;
    // Unlike CardGroup::picture, this fills in a size and exposure data, since the card's rows are
    // checked for them below: "4000x3000" and an aperture of 8.
    auto picture = [&](const char *path) {
        pictures.emplace_back(new ImageDef);
        ImageDef *p = pictures.back().get();
        p->path = QString::fromLatin1(path);
        p->width = 4000;
        p->height = 3000;
        ImageExifDatas exif;
        exif.focal35mm = 24;
        exif.aperture = 8;
        exif.speed = 1.0 / 125;
        p->SetExifDatas(exif);
        return p;
    };
    {
        UIGroup empty;
        empty.SetGroup(group.get());
        ASSERT_TRUE(propertiesAction(&empty));
        // No timer is armed to close a dialog here, so a modal one opening by mistake would hold
        // the test at this line.
        propertiesAction(&empty)->trigger(); // returns at once: nothing to show
    }
    def->stacks << new StackDef(picture("/trip/a.jpg")) << new StackDef(picture("/trip/b.jpg"));
    UIGroup card;
    card.SetGroup(group.get());
    int tabs = 0;
    // Queued before trigger(), which does not return until the dialog closes. The timer then fires
    // inside the dialog's own event loop, where the dialog is the active modal widget. Armed after
    // trigger(), it would come too late to press OK.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<UISettings2 *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        tabs = dialog->m_tab->count();
        auto *tree = dialog->findChild<WTree *>(QStringLiteral("m_twImageDef"));
        ASSERT_TRUE(tree);
        // value(0) gives null for an empty result, so a missing row fails the assertion below
        // instead of indexing out of range.
        QTreeWidgetItem *row = tree->findItems(QStringLiteral("a.jpg"), Qt::MatchExactly, 0).value(0);
        ASSERT_TRUE(row);
        // The aperture is column 3 in the dialog's tree but column 2 in the card's, where the new
        // "5.6" is looked for after OK.
        row->setText(3, QStringLiteral("5.6"));
        dialog->m_buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    propertiesAction(&card)->trigger();
    EXPECT_EQ(tabs, 1); // no fisheye picture: no crop tab
    EXPECT_EQ(pictures[0]->exif.aperture, 5.6);
    const QAbstractItemModel *model = card.findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView"))->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("a.jpg"));
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("4000x3000")); // untouched
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("5.6"));
    // The second picture was not edited, so its row keeps the aperture it was created with.
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("8"));
    // The card's cell is read-only: the value changes through the dialog, not in place.
    EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);
}

TEST(UIGroupCardProperties, GroupSettingsHasFourPagesInOrder)
{
    ViewsTest::TempSettings settings;
    GroupDef *def = new GroupDef(1);
    std::unique_ptr<GroupDef> ownDef(def); // a group does not own its definition
    std::unique_ptr<Group> group(new Group(def));
    UIGroup card;
    card.SetGroup(group.get());
    QAction *open = nullptr;
    for (QAction *a : card.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        if (a->text() == QStringLiteral("Group Settings"))
            open = a;
    ASSERT_TRUE(open);
    QString title;
    QStringList pages;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        auto *tabs = dialog->findChild<QTabWidget *>();
        ASSERT_TRUE(tabs);
        // Each entry joins a tab's index and the class found somewhere inside that tab, such as
        // "1UIOptimizationSettings". A page on the wrong tab changes its number, a missing one
        // shortens the list and a repeated one lengthens it, so a single list comparison covers
        // all three. QByteArray makes the name comparison one of contents, not of pointers.
        for (const char *cls : {"UIDetectionSettings", "UIOptimizationSettings", "UIPanoSettings", "UIRenderSettings"})
            for (int i = 0; i < tabs->count(); ++i)
                for (QObject *o : tabs->widget(i)->findChildren<QObject *>())
                    if (o->metaObject()->className() == QByteArray(cls))
                        pages << QString::number(i) + QLatin1String(cls);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    open->trigger();
    EXPECT_EQ(title, QStringLiteral("Group settings"));
    EXPECT_EQ(pages, (QStringList{"0UIDetectionSettings", "1UIOptimizationSettings", "2UIPanoSettings",
                                  "3UIRenderSettings"}));
}

TEST(UIGroupCardPlugin, WizardGetsTheSelectionOrElseEverything)
{
    CardGroup g;
    g.def->stacks << new StackDef(g.picture("/trip/a.jpg")) << new StackDef(g.picture("/trip/b.jpg"))
                  << new StackDef(g.picture("/trip/c.jpg"));
    UIGroup card;
    card.SetGroup(g.group.get());
    QAction *open = cardAction(&card, QStringLiteral("Plugin wizard"));
    ASSERT_TRUE(open);
    // Opens the wizard once, notes what it was given and cancels it. Each call arms a new timer,
    // because a single shot serves one opening. A stack count of -1 means the wizard was never
    // read, as a real count cannot be negative.
    const auto run = [&] {
        QStringList files;
        int stacks = -1;
        QTimer::singleShot(0, [&] {
            auto *wizard = qobject_cast<UIWizardApplyPlugin *>(QApplication::activeModalWidget());
            ASSERT_TRUE(wizard);
            EXPECT_EQ(wizard->parentWidget(), &card);
            files = wizard->inputFiles();
            stacks = wizard->inputStacks().size();
            wizard->reject();
        });
        open->trigger();
        return std::make_pair(files, stacks);
    };
    // Nothing is selected yet, so all three stacks are handed over.
    EXPECT_EQ(run(), std::make_pair(QStringList{"/trip/a.jpg", "/trip/b.jpg", "/trip/c.jpg"}, 3));
    auto *tree = card.findChild<QTreeView *>(QStringLiteral("UIGroup_TreeView"));
    ASSERT_TRUE(tree);
    // Row 1 is the second stack, b.jpg. Rows extends the selection across the columns, and
    // ClearAndSelect drops whatever was selected before.
    tree->selectionModel()->select(tree->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(run(), std::make_pair(QStringList{"/trip/b.jpg"}, 1));
    EXPECT_EQ(g.def->stacks.size(), 3); // a cancelled wizard changes nothing
}

TEST(UIGroupCardProperties, GroupSettingsOkWritesOnlyThisGroupsRecords)
{
    CardGroup g;
    GroupDef *def = g.def;
    std::unique_ptr<GroupDef> otherDef(new GroupDef(2));
    std::unique_ptr<Group> other(new Group(otherDef.get()));
    // Noted before the dialog opens, so the checks at the end compare the second group with its
    // own earlier values.
    const int otherKeys = other->Definition()->validation_keys;
    const QString otherName = other->Definition()->panoDatas.project_filenameTpl;
    UIGroup card;
    card.SetGroup(g.group.get());
    QAction *open = cardAction(&card, QStringLiteral("Group Settings"));
    ASSERT_TRUE(open);
    bool closed = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto *detection = dialog->findChild<UIDetectionSettings *>();
        ASSERT_TRUE(detection);
        auto *keys = detection->findChild<QSpinBox *>(QStringLiteral("m_spinKPoint"));
        auto *name = detection->findChild<QLineEdit *>(QStringLiteral("m_leFilenameTpl"));
        ASSERT_TRUE(keys && name);
        keys->setValue(120);
        name->setText(QStringLiteral("trip"));
        ZuiTest::screenshot(dialog, QStringLiteral("UIGroup_GroupSettings"));
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        // click() runs the OK handling before it returns, so the dialog's visibility can be read
        // straight away. The flag starts false and also catches a callback that stopped early.
        closed = !dialog->isVisible();
    });
    open->trigger();
    EXPECT_TRUE(closed);
    EXPECT_EQ(def->validation_keys, 120);
    // "trip" was typed without a suffix; the stored template carries ".pano".
    EXPECT_EQ(def->panoDatas.project_filenameTpl, QStringLiteral("trip.pano"));
    // The other group and the defaults keep theirs.
    EXPECT_EQ(other->Definition()->validation_keys, otherKeys);
    EXPECT_EQ(other->Definition()->panoDatas.project_filenameTpl, otherName);
    // The defaults are checked only when they exist. Their 50 differs from the 120 entered above,
    // so a dialog writing through to them would show.
    if (defaultGroupDatas) {
        EXPECT_EQ(defaultGroupDatas->validation_keys, 50);
    }
}
