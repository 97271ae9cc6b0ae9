// The apply-plug-in wizard of a card and the import wizard, over the real
// plug-ins manager loading the tests' own plug-in library.
#include "Vistamer2/app/UIWizardImport.h"
#include "Vistamer2/groups/UIWizardApplyPlugin.h"
#include "VistamerKernel/managers/PluginsManager.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "Zui/ZuiTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#ifdef VOX_WIZARD_PLUGIN_DIR
namespace {
// Finds a row by the text in its first column, so the tests need not know the order in which
// plug-ins were loaded. A miss records a non-fatal failure and returns -1; the caller runs on with
// that value and gets an invalid index from the model.
int rowNamed(const QStandardItemModel *model, const QString &name)
{
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->item(r, 0)->text() == name)
            return r;
    ADD_FAILURE() << name.toStdString();
    return -1;
}

struct Wizards : ::testing::Test
{
    // GoogleTest builds a new fixture for each test, so every test loads the library into its own
    // manager.
    void SetUp() override { plugins.Load(QStringLiteral(VOX_WIZARD_PLUGIN_DIR)); }
    PluginsManager plugins;
    // Owns the pictures for the whole test; the lists given out hold only QPointers. Growth of the
    // vector moves the unique_ptrs, not the pictures, so earlier lists stay valid.
    std::vector<std::unique_ptr<ImageDef>> pictures;
    QList<QPointer<ImageDef>> make(int count)
    {
        QList<QPointer<ImageDef>> list;
        for (int i = 0; i < count; ++i) {
            pictures.emplace_back(new ImageDef);
            // The number is the size after the insertion, so names run on across calls: make(5)
            // gives p1 to p5, and the next make(2) gives p6 and p7.
            pictures.back()->path = QStringLiteral("/w/p%1.jpg").arg(pictures.size());
            list << QPointer<ImageDef>(pictures.back().get());
        }
        return list;
    }
};
} // namespace

TEST_F(Wizards, ApplyPluginHandsInputsAndMakesItems)
{
    UIWizardApplyPlugin wizard(nullptr, &plugins);
    const QList<QPointer<ImageDef>> five = make(5);
    wizard.SetImageDefs(five);
    std::vector<std::unique_ptr<StackDef>> stacks;
    QList<QPointer<StackDef>> three;
    for (int i = 0; i < 3; ++i) {
        // Three calls of make(2) after the five single pictures: the stacks hold p6 p7, p8 p9 and
        // p10 p11.
        stacks.emplace_back(new StackDef(make(2)));
        three << QPointer<StackDef>(stacks.back().get());
    }
    wizard.SetStackDefs(three);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Plugin wizard"));
    QStandardItemModel *model = wizard.model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Before / After"));
    // An exact match of the flags: a cell that was also editable, checkable or draggable would
    // fail here.
    EXPECT_EQ(model->item(0, 0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    wizard.show();
    QTableView *table = wizard.selectionPage()->m_tvPlugin;
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
    ZuiTest::screenshot(&wizard, QStringLiteral("UIWizardApplyPlugin"));

    // Makes the named row the only selected one, as a click in the table would, and returns its
    // number, from which the expected page id is worked out.
    const auto choose = [&](const char *name) {
        const int row = rowNamed(model, QString::fromLatin1(name));
        table->selectionModel()->setCurrentIndex(model->index(row, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return row;
    };
    // Many-to-one first, then back and the other row: its page, inputs handed again.
    int row = choose("Each stack");
    EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
    wizard.next();
    // Settings pages follow the rows, shifted by one for the selection page: row 0 leads to page
    // 1, row 1 to page 2.
    EXPECT_EQ(wizard.currentId(), row + 1);
    EXPECT_EQ(wizard.currentPage()->title(), QStringLiteral("Each stack settings"));
    // QWizard takes -1 as "no page follows", so a settings page is the last step whichever row was
    // chosen.
    EXPECT_EQ(wizard.nextId(), -1);
    wizard.back();
    row = choose("Each picture");
    wizard.next();
    EXPECT_EQ(wizard.currentId(), row + 1);
    EXPECT_EQ(wizard.currentPage()->title(), QStringLiteral("Each picture settings"));
    wizard.accept();
    const QList<CmdPluginItem> items = wizard.GetResults();
    ASSERT_EQ(items.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i].name, QStringLiteral("vox.test.each"));
        const QString path = pictures[size_t(i)]->GetPath();
        EXPECT_EQ(items[i].files, QStringList{path});
        // Each item carries settings of its own: the attribute must name that item's picture, not
        // the first or last one handed in.
        EXPECT_EQ(items[i].settings.attribute(QStringLiteral("input")), path);
    }
    // The stacks for the many-to-one plug-in: one item per stack.
    wizard.restart();
    // The restarted wizard still has to leave the "Each picture" row, or the results would again
    // be one item per single picture.
    choose("Each stack");
    wizard.next();
    const QList<CmdPluginItem> merged = wizard.GetResults();
    ASSERT_EQ(merged.size(), 3);
    // The second stack is p8 and p9, which sit at indexes 7 and 8: five single pictures and the
    // two of the first stack come before it.
    EXPECT_EQ(merged[1].files, (QStringList{pictures[7]->GetPath(), pictures[8]->GetPath()}));
}

TEST(ApplyPluginWizard, SizesAndColumns)
{
    // Both widths are half the screen's. A height of 960 fits under 1080, but 1920 would not, so
    // the second height stops at the screen's 1080.
    EXPECT_EQ(UIWizardApplyPlugin::sizeForScreen(QSize(1920, 1080)), QSize(960, 960));
    EXPECT_EQ(UIWizardApplyPlugin::sizeForScreen(QSize(3840, 1080)), QSize(1920, 1080));
    QStandardItemModel model(1, 3);
    UIWizardPageApplyPluginSelection page(&model);
    page.show();
    // Two widths one pixel apart must give the same columns; the short wait lets the event loop
    // handle the resize before they are read.
    for (int width : {554, 555}) {
        page.resize(width, 300);
        QTest::qWait(1);
        EXPECT_EQ(page.m_tvPlugin->columnWidth(0), 100) << width;
        EXPECT_EQ(page.m_tvPlugin->columnWidth(1), 300) << width;
    }
    // No processing plug-in: an empty table, the selection page never complete.
    PluginsManager none;
    // Load is never called on this manager, so it has nothing to offer; asking for results with no
    // row chosen must give an empty list.
    UIWizardApplyPlugin empty(nullptr, &none);
    EXPECT_EQ(empty.model()->rowCount(), 0);
    EXPECT_FALSE(empty.selectionPage()->isComplete());
    EXPECT_TRUE(empty.GetResults().isEmpty());
}

TEST_F(Wizards, ImportWalksTheChosenPluginsPages)
{
    // Declared outside the block so that the guarded pointers outlive the wizard and can show,
    // after its destructor has run, that the instances are gone.
    QList<QPointer<QObject>> instances;
    {
        UIWizardImport wizard(nullptr, &plugins);
        instances = wizard.plugins();
        ASSERT_EQ(instances.size(), 3); // A, B and the one without pages
        QStandardItemModel *model = wizard.model();
        ASSERT_EQ(model->rowCount(), 2); // no row for a plug-in without pages
        // Rows in the manager's order, each holding its consecutive pages.
        int next = 1;
        // Page ids start at 1 after the selection page and leave no gaps. With A's three pages
        // first, A holds 1 to 3 and B 4 to 5; with B first, B holds 1 to 2 and A 3 to 5.
        for (int r = 0; r < 2; ++r) {
            const int first = model->item(r, 0)->data(Qt::UserRole + 1).toInt();
            const int last = model->item(r, 0)->data(Qt::UserRole + 2).toInt();
            EXPECT_EQ(first, next);
            EXPECT_EQ(last - first + 1, model->item(r, 0)->text() == QStringLiteral("A") ? 3 : 2);
            next = last + 1;
        }
        wizard.show();
        QListView *icons = wizard.selectionPage()->m_lvPlugin;
        EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
        ZuiTest::screenshot(&wizard, QStringLiteral("UIWizardImport"));
        const int b = rowNamed(model, QStringLiteral("B"));
        icons->selectionModel()->setCurrentIndex(model->index(b, 0), QItemSelectionModel::ClearAndSelect);
        EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
        QList<int> visited{wizard.currentId()};
        wizard.next();
        visited << wizard.currentId();
        wizard.next();
        visited << wizard.currentId();
        const int firstB = model->item(b, 0)->data(Qt::UserRole + 1).toInt();
        // From the selection page, id 0, the wizard must jump to B's first page even when A's
        // pages lie between, then go through B's pages in order.
        EXPECT_EQ(visited, (QList<int>{0, firstB, firstB + 1}));
        EXPECT_EQ(wizard.currentPage()->title(), QStringLiteral("B page 2"));
        EXPECT_EQ(wizard.nextId(), -1); // Finish
        EXPECT_TRUE(wizard.button(QWizard::FinishButton)->isVisible());

        // A double click on A's icon goes straight to its first page.
        wizard.restart();
        const int a = rowNamed(model, QStringLiteral("A"));
        // A list view may put off its layout; forcing it here gives the icon a valid rectangle to
        // aim the mouse at.
        icons->doItemsLayout();
        QTest::qWait(20);
        const QRect rect = icons->visualRect(model->index(a, 0));
        ASSERT_TRUE(rect.isValid());
        // As the window system delivers it: a click, then the double click.
        QTest::mouseClick(icons->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTest::mouseDClick(icons->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        // Reached without a call to next(): the double click both chooses the row and moves on.
        EXPECT_EQ(wizard.currentPage()->title(), QStringLiteral("A page 1"));
    }
    for (const QPointer<QObject> &o : instances)
        EXPECT_TRUE(o.isNull()); // deleted with the wizard
}
#endif

// With no import plug-in the first page says so, and where plug-ins are looked for.
TEST(ImportWizard, WithoutPluginsSaysWhereTheyAreLookedFor)
{
    // This test stands outside the #ifdef, so it also runs in a build without the plug-in library.
    // The folder exists but is empty, which makes the load succeed in naming a place while finding
    // nothing there.
    QTemporaryDir empty;
    PluginsManager none;
    none.Load(empty.path());
    UIWizardImport wizard(nullptr, &none);
    wizard.show();
    QLabel *label = wizard.selectionPage()->findChild<QLabel *>(QStringLiteral("m_lbNoPlugin"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(wizard.selectionPage()->m_lvPlugin->isVisible());
    // The folder is compared in the platform's own notation, with backslashes on Windows, while
    // QTemporaryDir gives forward slashes.
    EXPECT_EQ(label->text(), "No import plug-in is installed. Import plug-ins are looked for in the folder "
                                 + QDir::toNativeSeparators(empty.path()) + ".");
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
    ZuiTest::screenshot(&wizard, QStringLiteral("UIWizardImport_noPlugin"));
}
