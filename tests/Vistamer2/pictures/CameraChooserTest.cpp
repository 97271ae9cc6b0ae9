// The camera chooser and the missing-lens dialog, driven as a user would.
#include "Vistamer2/pictures/UICameraModel.h"
#include "Vistamer2/pictures/UILensIDSettings.h"
#include "Zui/ZuiTestSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using Rows = QList<CameraProperties::CameraProperty>;

// The rows keep the order given here, so a test can pass them unsorted. All get the same third
// value, 1.5, because the tests built on them compare brands, models and row numbers.
static Rows cameraRows(std::initializer_list<std::pair<const char *, const char *>> list)
{
    Rows rows;
    for (const auto &p : list)
        rows.append({QString::fromUtf8(p.first), QString::fromUtf8(p.second), 1.5f});
    return rows;
}

// Texts come out in box order with duplicates kept, so comparing the list also checks the sorting
// and repeated entries.
static QStringList items(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

TEST(PicturesCameraChooser, SortsBrandsAndFindsTheLongestMatch)
{
    // Both spellings of Nikon are present, and one brand and two models are prefixes of others:
    // "Samsung" of "Samsung Techwin", "D70" of "D700" and "D7000".
    UICameraModel chooser(cameraRows({{"Samsung", "NX10"}, {"Nikon", "D7000"}, {"Samsung Techwin", "Pro815"},
                                      {"Nikon", "D70"}, {"Nikon", "D700"}, {"NIKON", "Z6"}}),
                          nullptr);
    auto *brand = chooser.findChild<QComboBox *>(QStringLiteral("m_cbBrand"));
    auto *model = chooser.findChild<QComboBox *>(QStringLiteral("m_cbModel"));
    ASSERT_TRUE(brand && model);
    // A longer brand stands before its own prefix, and brands that differ in case stay separate
    // entries.
    EXPECT_EQ(items(brand), QStringList({"Not found", "NIKON", "Nikon", "Samsung Techwin", "Samsung"}));
    EXPECT_EQ(model->currentText(), "Not found");
    // Six rows were passed in. The seventh is the "Not found" entry at index 0, which is also what
    // a failed search returns.
    EXPECT_EQ(chooser.m_cameras.size(), 7);

    // "NIKON D7000" contains D70, D700 and D7000, so stopping at the first hit could return the
    // wrong camera. The result indexes the sorted m_cameras, hence the check by model and not by a
    // fixed number.
    const int d7000 = chooser.FindCamera("NIKON CORPORATION", "NIKON D7000");
    EXPECT_EQ(chooser.m_cameras[d7000].model, "D7000");
    // A maker of either case matches both brands; the longest text wins.
    EXPECT_EQ(chooser.m_cameras[chooser.FindCamera("Nikon Corporation", "Z6")].brand, "NIKON");
    // An unknown camera and empty strings both end at row 0, so the caller gets a valid index in
    // either case.
    EXPECT_EQ(chooser.FindCamera("Canon", "EOS 5D"), 0);
    EXPECT_EQ(chooser.FindCamera("", ""), 0);

    // Selected is overloaded for a row number and a text, so QOverload has to name the one to
    // watch.
    QSignalSpy rowSpy(&chooser, QOverload<int>::of(&UICameraModel::Selected));
    chooser.SelectCamera("NIKON CORPORATION", "NIKON D7000");
    EXPECT_EQ(brand->currentText(), "Nikon");
    EXPECT_EQ(model->currentText(), "D7000");
    ASSERT_FALSE(rowSpy.isEmpty());
    // The last emission is what counts here: the test does not fix how many come before it while
    // the two boxes change.
    EXPECT_EQ(rowSpy.last().at(0).toInt(), d7000);
    // Shown already: nothing more is emitted.
    rowSpy.clear();
    chooser.SelectRow(d7000);
    EXPECT_TRUE(rowSpy.isEmpty());
    // A camera outside the table goes back to "Not found".
    chooser.SelectCamera("Canon", "EOS 5D");
    EXPECT_EQ(brand->currentText(), "Not found");
    EXPECT_EQ(rowSpy.last().at(0).toInt(), 0);

    chooser.show();
    QComboBox *popupBox = brand;
    popupBox->showPopup();
    ZuiTest::screenshot(&chooser, QStringLiteral("pictures_camera_chooser"));
    popupBox->hidePopup();
}

TEST(PicturesCameraChooser, UserChoiceEmitsRowThenTextAndDuplicatesSelectTheFirst)
{
    // Sorted behind "Not found" at row 0, the table is row 1 "EOS 1D" and rows 2 and 3 "EOS 5D".
    UICameraModel chooser(cameraRows({{"Canon", "EOS 5D"}, {"Canon", "EOS 5D"}, {"Canon", "EOS 1D"}}), nullptr);
    auto *brand = chooser.findChild<QComboBox *>(QStringLiteral("m_cbBrand"));
    auto *model = chooser.findChild<QComboBox *>(QStringLiteral("m_cbModel"));
    chooser.show();
    // Both signals write to one list, so it shows their order relative to each other, which two
    // separate spies would not.
    QStringList order;
    QObject::connect(&chooser, QOverload<int>::of(&UICameraModel::Selected), [&](int row) { order << QString::number(row); });
    QObject::connect(&chooser, QOverload<const QString &>::of(&UICameraModel::Selected), [&](const QString &t) { order << t; });

    // The user picks the brand: its first row is selected once.
    brand->setFocus();
    // One step down from "Not found" reaches "Canon", the other brand in the box.
    QTest::keyClick(brand, Qt::Key_Down);
    EXPECT_EQ(brand->currentText(), "Canon");
    EXPECT_EQ(items(model), QStringList({"EOS 1D", "EOS 5D", "EOS 5D"}));
    EXPECT_EQ(order, QStringList({"1", "Canon-EOS 1D"}));
    // Either copy of a duplicate row selects the first of them.
    order.clear();
    model->setFocus();
    // The first press moves from index 0 to 1, the first "EOS 5D", and the second to index 2, its
    // copy. Both report row 2, although the box stays on the entry the user picked.
    QTest::keyClick(model, Qt::Key_Down);
    QTest::keyClick(model, Qt::Key_Down);
    EXPECT_EQ(model->currentIndex(), 2);
    EXPECT_EQ(order, QStringList({"2", "Canon-EOS 5D", "2", "Canon-EOS 5D"}));
    // Choosing the current brand again emits nothing.
    order.clear();
    // QComboBox signals an index change when the index differs, so setting the current one again
    // stays silent.
    brand->setCurrentIndex(brand->currentIndex());
    EXPECT_TRUE(order.isEmpty());
}

TEST(PicturesCameraChooser, EmptyTableHoldsOnlyNotFound)
{
    UICameraModel chooser(Rows(), nullptr);
    EXPECT_EQ(items(chooser.findChild<QComboBox *>(QStringLiteral("m_cbBrand"))), QStringList({"Not found"}));
    EXPECT_EQ(items(chooser.findChild<QComboBox *>(QStringLiteral("m_cbModel"))), QStringList({"Not found"}));
    EXPECT_EQ(chooser.FindCamera("NIKON CORPORATION", "NIKON D70"), 0);
    // The "Not found" entry carries a neutral scale of 1.0, so row 0 can be read even with an
    // empty table.
    EXPECT_EQ(chooser.m_cameras[0].sensorScale, 1.0f);
}

namespace {
// A null radio leaves the preselected standard button alone, which gives lens type 0. The
// description is both typed into the dialog and expected back from it.
struct LensCase
{
    const char *description;
    const char *radio;
    bool accepted;
    int lensType;
};
} // namespace

TEST(PicturesLensDialog, OkNeedsADescriptionAndReturnsTheLensType)
{
    // An empty description is refused but three spaces are accepted: the text is not trimmed
    // before the check.
    const LensCase cases[] = {
        {"", nullptr, false, 0},
        {"   ", nullptr, true, 0},
        {"Sigma 8mm", "m_rbFisheye", true, 1},
        {"TS-E 24mm", "m_rbTilt", true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        UILensIDSettings dialog(QStringLiteral("NIKON CORPORATION"), QStringLiteral("162 14 0"));
        dialog.show();
        EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("m_lbCameraBrand"))->text(), "NIKON CORPORATION");
        EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("m_lbLensID"))->text(), "162 14 0");
        EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("label"))->text().contains("Vistamer Oxel lens database"));
        EXPECT_TRUE(dialog.findChild<QRadioButton *>(QStringLiteral("m_rbStandard"))->isChecked());
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("m_leLensDescription")), c.description);
        if (c.radio)
            QTest::mouseClick(dialog.findChild<QRadioButton *>(QLatin1String(c.radio)), Qt::LeftButton);
        auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("m_bBox"));
        if (c.lensType == 1)
            ZuiTest::screenshot(&dialog, QStringLiteral("pictures_lens_dialog"));
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        // A refused OK leaves the dialog open with its result still at Rejected, the value QDialog
        // starts with.
        EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(dialog.m_lensDescription, QString::fromUtf8(c.description));
        EXPECT_EQ(dialog.m_lensType, c.lensType);
        // The refused dialog is still open here, so Cancel has to close it.
        if (!c.accepted) {
            QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        }
    }
}
