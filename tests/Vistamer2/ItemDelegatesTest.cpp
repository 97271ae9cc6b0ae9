// The cell editors of the tables and the sortable tree item. The suites run
// a second time under a comma-decimal locale: cells keep the period.
#include "Vistamer2/views/ItemDelegates.h"
#include "Vistamer2/views/ZTreeWidgetItem.h"
#include "Zui/ZuiTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QValidator>
#include <QtTest/QTest>

#include <gtest/gtest.h>
#include <cmath>

// Positive times below one second become 1/x with six significant digits, so 0.3 gives 1/3.33333.
// Zero and times from one second up are plain numbers. Negative values take the reciprocal form
// whatever their size: -2 gives -1/0.5.
TEST(ItemDelegatesLocale, ShutterSpeedTexts)
{
    const struct
    {
        double seconds;
        const char *text;
    } cases[] = {{0.004, "1/250"}, {0.3, "1/3.33333"}, {1, "1"}, {0, "0"}, {2.5, "2.5"},
                 {30, "30"},       {-0.5, "-1/2"},     {-2, "-1/0.5"}, {1e-7, "1/1e+07"}};
    for (const auto &c : cases)
        EXPECT_EQ(shutterSpeedText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // NaN ends up in the same form as the negative values. Only the prefix is compared, which
    // leaves the spelling of the NaN itself open.
    EXPECT_EQ(shutterSpeedText(std::nan("")).left(3), QStringLiteral("-1/"));
}

// This is not a full inverse of shutterSpeedText(): zero and negative times have a text but are
// refused when read. Nor is every quotient taken: 10/4 passes, 2/3 does not. A refused text yields
// 0 seconds together with a false flag.
TEST(ItemDelegatesLocale, ShutterSpeedFromText)
{
    // Under a comma locale the last case reads "2,5"; under a period locale it is the same as
    // "2.5".
    const QString point = QLocale::system().decimalPoint();
    const struct
    {
        QString text;
        double seconds;
        bool valid;
    } cases[] = {
        {"1/250", 0.004, true}, {"15", 15, true},   {"10/4", 2.5, true},  {"0.5", 0.5, true},
        {".5", 0.5, true},      {"2", 2, true},     {"1/0", 0, false},    {"2/3", 0, false},
        {"", 0, false},         {"0", 0, false},    {"1/", 0, false},     {"-1/2", 0, false},
        {"abc", 0, false},      {"2" + point + "5", 2.5, true},
    };
    for (const auto &c : cases) {
        // The flag starts as the opposite of the expected value, so the check fails if the
        // function leaves it unwritten.
        bool valid = !c.valid;
        EXPECT_DOUBLE_EQ(shutterSpeedFromText(c.text, &valid), c.seconds) << c.text.toStdString();
        EXPECT_EQ(valid, c.valid) << c.text.toStdString();
    }
}

namespace {

// One editable row with a different delegate in each column. The tests open real editors through
// the view, then either commit by key or call the delegate's methods directly.
struct Table
{
    Table()
    {
        tree.setColumnCount(4);
        tree.setHeaderLabels({"Speed", "Name", "Lens", "Focal"});
        // The view does not take ownership of its delegates, which is why they are members of this
        // struct.
        tree.setItemDelegateForColumn(0, &speed);
        tree.setItemDelegateForColumn(1, &name);
        tree.setItemDelegateForColumn(2, &choice);
        tree.setItemDelegateForColumn(3, &spin);
        item = new QTreeWidgetItem(&tree, {"1/250", "pano", "Fisheye", "2.5"});
        // Tree items are not editable by default; without this flag editItem() would open no
        // editor.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setData(2, kComboEntriesRole, QStringList{"Rectilinear", "Fisheye", "Cylindrical"});
        // One path fewer than there are entries, to cover an entry without an icon.
        item->setData(2, kComboIconsRole, QStringList{":/UI/help_16.png", ":/UI/blog.png"});
        tree.resize(520, 160);
        tree.show();
    }
    QModelIndex index(int column) const { return tree.model()->index(0, column); }
    template <class Editor> Editor *open(int column)
    {
        // Closed editors are deleted later, and processEvents() outside a running event loop does
        // not deliver those deletions. Without this line findChild() could return the editor of an
        // earlier call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // editors closed before
        tree.setCurrentItem(item, column);
        tree.editItem(item, column);
        QCoreApplication::processEvents();
        // Editors are children of the viewport, not of the tree itself. The result is null when no
        // editor of that type is open, so callers check it first.
        return tree.viewport()->findChild<Editor *>();
    }
    void commit(QWidget *editor)
    {
        // Return makes the delegate commit and close the editor; the events must then be processed
        // before the cell holds the new text.
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    QTreeWidget tree;
    ItemDelegateSpeed speed;
    ItemDelegateSingleText name;
    ItemDelegateComboBox choice;
    ItemDelegateDoubleSpin spin{2, 0.0, 100.0};
    QTreeWidgetItem *item = nullptr;
};

} // namespace

TEST(ItemDelegatesLocale, SpeedAndNameEditors)
{
    Table t;
    // The rows run in order on the same cell, so a refused text shows the result of the row
    // before: "1/0" and "" both leave the 1/2 that 0.5 produced. Accepted texts are parsed to
    // seconds and written anew: 10/4 is 2.5 seconds and is stored as "2.5".
    const struct
    {
        QString typed;
        QString stored;
    } speeds[] = {{"10/4", "2.5"}, {"0.5", "1/2"}, {"1/0", "1/2"}, {"", "1/2"}, {"4", "4"}, {"1/250", "1/250"}};
    for (const auto &c : speeds) {
        auto *edit = t.open<QLineEdit>(0);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        // setText() bypasses the validator, so texts that could not be typed reach the commit as
        // well.
        edit->setText(c.typed);
        t.commit(edit);
        EXPECT_EQ(t.item->text(0), c.stored) << c.typed.toStdString(); // an invalid text keeps the cell
    }
    // The user's decimal point is accepted while typing, the cell keeps the period.
    auto *edit = t.open<QLineEdit>(0);
    ASSERT_NE(edit, nullptr);
    // A variable is needed because validate() takes the text by non-const reference.
    QString typed = QStringLiteral("2") + QLocale::system().decimalPoint() + QStringLiteral("5");
    int pos = 0;
    EXPECT_EQ(edit->validator()->validate(typed, pos), QValidator::Acceptable);
    edit->setText(typed);
    t.commit(edit);
    EXPECT_EQ(t.item->text(0), QStringLiteral("2.5"));

    auto *nameEdit = t.open<QLineEdit>(1);
    ASSERT_NE(nameEdit, nullptr);
    for (const char *bad : {"a/b", "a\\b", "c:", "?", "*", "\"", "<", ">", "|"}) {
        QString text = QString::fromLatin1(bad);
        int p = 0;
        // Invalid, not Intermediate: a line edit drops a keystroke only if the result is Invalid.
        EXPECT_EQ(nameEdit->validator()->validate(text, p), QValidator::Invalid) << bad;
    }
    // The editor opens with its text selected. Without moving to the end, the first key would
    // replace "pano".
    QTest::keyClick(nameEdit, Qt::Key_End);
    QTest::keyClicks(nameEdit, "x/y");
    EXPECT_EQ(nameEdit->text(), QStringLiteral("panoxy"));
    t.commit(nameEdit);
    EXPECT_EQ(t.item->text(1), QStringLiteral("panoxy"));
}

TEST(ItemDelegatesLocale, ChoiceAndSpinEditors)
{
    Table t;
    auto *box = t.open<QComboBox>(2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_FALSE(box->itemIcon(0).isNull());
    EXPECT_FALSE(box->itemIcon(1).isNull());
    EXPECT_TRUE(box->itemIcon(2).isNull()); // fewer icon paths than entries
    box->setCurrentIndex(0);
    // Writes both the text and the icon of the chosen entry to the cell, as the next two checks
    // show.
    t.choice.setModelData(box, t.tree.model(), t.index(2));
    EXPECT_EQ(t.item->text(2), QStringLiteral("Rectilinear"));
    EXPECT_FALSE(t.item->icon(2).isNull());
    // Differs from the entry "Fisheye" only in case. The lookup is case-sensitive, so no entry is
    // selected rather than a similar one.
    t.item->setText(2, QStringLiteral("fisheye")); // no exact entry
    t.choice.setEditorData(box, t.index(2));
    EXPECT_EQ(box->currentIndex(), -1);
    ZuiTest::screenshot(&t.tree, QStringLiteral("ItemDelegates_combo"));
    box->showPopup();
    QCoreApplication::processEvents();
    ZuiTest::screenshot(box->view()->window(), QStringLiteral("ItemDelegates_combo_popup"));
    box->hidePopup();
    // closeEditor() is a protected slot of the view, so it is invoked by name. NoHint closes the
    // box without opening another editor.
    QMetaObject::invokeMethod(&t.tree, "closeEditor", Q_ARG(QWidget *, box),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    QCoreApplication::processEvents();

    QSignalSpy changed(&t.spin, &ItemDelegateDoubleSpin::ValueChanged);
    auto *spin = t.open<QDoubleSpinBox>(3);
    ASSERT_NE(spin, nullptr);
    EXPECT_DOUBLE_EQ(spin->value(), 2.5);
    EXPECT_EQ(spin->decimals(), 2);
    // Found by object name as a child of the spin box, so it is destroyed together with the
    // editor.
    ASSERT_NE(spin->findChild<ItemDelegateExt *>(QStringLiteral("itemDelegateExt")), nullptr);
    spin->setValue(7.25);
    // At least one, not exactly one: filling the editor may emit too. Only the last emission, with
    // its value and cell index, is compared.
    ASSERT_GE(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed.last()[0].toDouble(), 7.25);
    EXPECT_EQ(changed.last()[1].value<QModelIndex>(), t.index(3));
    ZuiTest::screenshot(&t.tree, QStringLiteral("ItemDelegates_spin"));
    t.spin.setModelData(spin, t.tree.model(), t.index(3));
    EXPECT_EQ(t.item->text(3), QStringLiteral("7.25")); // written with the period
    t.spin.setEditorData(spin, t.index(3));
    EXPECT_DOUBLE_EQ(spin->value(), 7.25); // and read back
    t.item->setText(3, QStringLiteral("0"));
    spin->setValue(4);
    t.spin.setEditorData(spin, t.index(3));
    EXPECT_DOUBLE_EQ(spin->value(), 4); // a cell showing 0 leaves the box as it was

    // The editor is as wide as the cell and centred on it.
    QStyleOptionViewItem option;
    option.rect = QRect(10, 20, 100, 31);
    t.spin.updateEditorGeometry(spin, option, t.index(3));
    const int h = spin->sizeHint().height();
    // The rectangle spans y 20 to 50, so its centre is 35. Corner points are inclusive in QRect,
    // which makes the editor one pixel taller than its hint: with h = 20 it runs from 25 to 45, 21
    // pixels.
    EXPECT_EQ(spin->geometry(), QRect(QPoint(10, (20 + 50) / 2 - h / 2), QPoint(109, (20 + 50) / 2 - h / 2 + h)));
}

TEST(ZTreeWidgetItem, SortsByTheTypeOfItsData)
{
    QTreeWidget tree;
    tree.setColumnCount(1);
    // Chosen so that the two orders differ: 9, 10, 100 as numbers, but "10", "100", "9" as texts.
    for (int v : {10, 9, 100})
        (new ZTreeWidgetItem(&tree, {QString::number(v)}))->setData(0, Qt::UserRole + 10, v);
    // The item reads the role to compare from this dynamic property of its tree, so it must be set
    // before sorting.
    tree.setProperty("sortRole", Qt::UserRole + 10);
    tree.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("9"));
    EXPECT_EQ(tree.topLevelItem(2)->text(0), QStringLiteral("100"));

    // Without sort-role data: the display texts.
    tree.setProperty("sortRole", QVariant());
    tree.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), QStringLiteral("10"));
    EXPECT_EQ(tree.topLevelItem(2)->text(0), QStringLiteral("9"));

    // These items belong to no tree, so there is no property to read and the comparison has to
    // manage without one.
    const ZTreeWidgetItem a({"a"}), b({"b"});
    EXPECT_TRUE(a < b);
    // As texts 10 would come before 2.5. The last pair fixes case-sensitive order for strings: "B"
    // sorts before "a", which ignoring case would reverse.
    struct
    {
        QVariant low, high;
    } typed[] = {{QVariant(2.5), QVariant(10.0)},
                 {QVariant(qlonglong(-5)), QVariant(qlonglong(3))},
                 {QVariant(QDate(2020, 1, 2)), QVariant(QDate(2020, 1, 10))},
                 {QVariant(QDateTime(QDate(2020, 1, 1), QTime(9, 0))), QVariant(QDateTime(QDate(2020, 1, 1), QTime(10, 0)))},
                 {QVariant(QStringLiteral("B")), QVariant(QStringLiteral("a"))}};
    QTreeWidget t2;
    t2.setProperty("sortRole", Qt::UserRole + 10);
    for (const auto &c : typed) {
        // Both items show the same text, so only the data under the sort role can decide.
        auto *lo = new ZTreeWidgetItem(&t2, {"x"});
        auto *hi = new ZTreeWidgetItem(&t2, {"x"});
        lo->setData(0, Qt::UserRole + 10, c.low);
        hi->setData(0, Qt::UserRole + 10, c.high);
        EXPECT_TRUE(*lo < *hi) << c.low.toString().toStdString();
        // The reverse check rules out a comparison that is true both ways, which sorting cannot
        // work with.
        EXPECT_FALSE(*hi < *lo) << c.low.toString().toStdString();
    }
}
