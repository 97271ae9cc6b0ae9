// The "Image properties" dialog: the properties page and the circular crop
// page that follows the pictures set to Fisheye.
#include "Vistamer2/pictures/ImagePropertiesDialog.h"
#include "Vistamer2/pictures/UICircularCropSettings.h"
#include "Vistamer2/pictures/UIImageDefSettings.h"
#include "Vistamer2/pictures/WCircularCropSettings.h"
#include "Vistamer2/settings/UISettings2.h"
#include "Vistamer2/views/ViewsTestSupport.h"
#include "Vistamer2/views/WTree.h"
#include "Vistamer2/views/CellRecorder.h"
#include "ZImage/picture/ImageDef.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QHeaderView>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

ImageDef *fisheyePicture(const QTemporaryDir &dir, const QString &name, int lens)
{
    QImage img(1024, 683, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 220, 220));
        p.drawEllipse(QPointF(512, 341), 300, 300);
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path, "JPG", 90));
    ImageDef *def = nullptr;
    EXPECT_TRUE(ImageDef::Get(path, def, false) && def);
    if (def)
        def->lensModel = lens;
    return def;
}

// Runs `inside` on the dialog once it is shown modally.
void whileOpen(std::function<void(UISettings2 *)> inside)
{
    QTimer::singleShot(0, [inside] {
        auto *dialog = qobject_cast<UISettings2 *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        inside(dialog);
    });
}

QStringList tabs(UISettings2 *d)
{
    QStringList out;
    for (int i = 0; i < d->m_tab->count(); ++i)
        out << d->m_tab->tabText(i);
    return out;
}

} // namespace

TEST(PicturesPropertiesDialog, CropTabFollowsTheFisheyePicturesAndOkWritesTheCircles)
{
    ViewsTest::TempSettings settings;
    QTemporaryDir dir;
    ImageDef *standard = fisheyePicture(dir, QStringLiteral("standard.jpg"), 0);
    ImageDef *fisheye = fisheyePicture(dir, QStringLiteral("fisheye.jpg"), 1);
    ASSERT_TRUE(standard && fisheye);
    fisheye->fisheyeRadius = 300;

    ImagePropertiesDialog props;
    EXPECT_FALSE(props.Run(nullptr, {})); // nothing to show: no dialog

    // Only a standard picture: one tab.
    QStringList seen;
    whileOpen([&](UISettings2 *d) {
        seen = tabs(d);
        d->m_buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(props.Run(nullptr, {standard}));
    EXPECT_EQ(seen.size(), 1);
    EXPECT_TRUE(props.m_propertiesDialog.isNull());

    // With a fisheye picture: both tabs; the standard one set to Fisheye joins
    // the crop list, and back to Standard the tab goes when no fisheye is left.
    whileOpen([&](UISettings2 *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Image properties"));
        EXPECT_EQ(tabs(d).size(), 2);
        EXPECT_EQ(tabs(d).last(), QStringLiteral("Circular crop"));
        UICircularCropSettings *crop = props.m_circularCropSettings;
        ASSERT_TRUE(crop);
        auto *tree = props.m_imageDefSettings->findChild<WTree *>(QStringLiteral("m_twImageDef"));
        QTreeWidgetItem *fishRow = tree->findItems(QStringLiteral("fisheye.jpg"), Qt::MatchExactly, 0).value(0);
        QTreeWidgetItem *standardRow = tree->findItems(QStringLiteral("standard.jpg"), Qt::MatchExactly, 0).value(0);
        ASSERT_TRUE(fishRow && standardRow);
        standardRow->setText(5, QStringLiteral("Fisheye"));
        EXPECT_EQ(crop->ImageDefs().size(), 2);
        fishRow->setText(5, QStringLiteral("Standard"));
        standardRow->setText(5, QStringLiteral("Standard"));
        EXPECT_EQ(tabs(d).size(), 1);
        fishRow->setText(5, QStringLiteral("Fisheye"));
        EXPECT_EQ(tabs(d).size(), 2);
        d->m_tab->setCurrentIndex(1);
        d->resize(900, 700);
        QApplication::processEvents();
        for (const char *name : {"QToolButton_Prev", "QToolButton_Next"})
            EXPECT_TRUE(crop->findChild<QToolButton *>(QLatin1String(name))) << name;
        EXPECT_TRUE(crop->findChild<QComboBox *>(QStringLiteral("comboBoxImageDef")));
        EXPECT_TRUE(crop->findChild<QPushButton *>(QStringLiteral("pushButtonApplyAll")));
        WCircularCropSettings *editor = crop->Editor();
        for (QDoubleSpinBox *b : {editor->m_sbX, editor->m_sbY, editor->m_sbRadius})
            EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(editor->m_pbFullFrame->text(), QStringLiteral("Set full frame"));
        ViewsTest::screenshot(d, QStringLiteral("image_properties_circular_crop"));
        QTest::mouseClick(editor->m_pbFullFrame, Qt::LeftButton);
        testing::internal::CaptureStdout();
        d->m_buttonBox->button(QDialogButtonBox::Ok)->click();
        testing::internal::GetCapturedStdout();
    });
    EXPECT_TRUE(props.Run(nullptr, {standard, fisheye}));
    EXPECT_NEAR(fisheye->fisheyeRadius, std::sqrt(1024.0 * 1024 + 683.0 * 683) / 2, 0.01);
    EXPECT_EQ(fisheye->fisheyeConfidence(), 1.0);
    EXPECT_EQ(standard->fisheyeRadius, 0.0); // not a fisheye: never written
    EXPECT_TRUE(settings.store->byteArrayValue(QStringLiteral("UIGroup/UISettings")).size() > 0);
}

// The pictures of one series, listed in a column too narrow for their
// names, keep both ends of their names in sight (the middle goes), so that
// their numbers tell them apart.
TEST(PicturesPropertiesDialog, LongPictureNamesLoseTheirMiddle)
{
    ViewsTest::TempSettings settings;
    QTemporaryDir dir;
    const QStringList names{QStringLiteral("JDW_0301_lake_at_dawn_from_the_north_shore.jpg"),
                            QStringLiteral("JDW_0302_lake_at_dawn_from_the_north_shore.jpg")};
    QList<QPointer<ImageDef>> pictures;
    for (const QString &n : names)
        pictures << fisheyePicture(dir, n, 0);
    ASSERT_TRUE(pictures[0] && pictures[1]);
    UIImageDefSettings page(pictures, nullptr);
    page.resize(900, 500);
    page.show();
    auto *tree = page.findChild<WTree *>(QStringLiteral("m_twImageDef"));
    ASSERT_NE(tree, nullptr);
    // The names' column about 220 pixels wide beside the numbers: too narrow for them.
    tree->setMaximumWidth(tree->header()->length() - tree->columnWidth(0) + 220);
    QApplication::processEvents();
    const QStringList shownNames = VoxTest::shownTexts(tree, 0);
    ASSERT_EQ(shownNames.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(shownNames[i], names[i]) << "the column is wide enough: nothing to shorten";
        EXPECT_TRUE(shownNames[i].startsWith(names[i].left(8))) << qPrintable(shownNames[i]);
        EXPECT_TRUE(shownNames[i].endsWith(QStringLiteral("shore.jpg"))) << qPrintable(shownNames[i]);
        EXPECT_TRUE(shownNames[i].contains(QChar(0x2026))) << qPrintable(shownNames[i]);
    }
    ViewsTest::screenshot(&page, QStringLiteral("image_properties_long_names"));
}

// The dialog as it opens, over the pictures of one series: every row in
// sight, and the names given the room the numbers leave, shortened in the
// middle only where they must be, so that each row shows its own number.
TEST(PicturesPropertiesDialog, OpensWithEveryRowAndNamesThatTellThePicturesApart)
{
    const struct
    {
        const char *stem, *end;
    } cases[] = {{"JDW_030", ".jpg"},
                 {"Arches National Park \u2013 Delicate Arch seen from the viewpoint at dusk 951", ".jpg"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stem);
        ViewsTest::TempSettings settings;
        QTemporaryDir dir;
        QList<QPointer<ImageDef>> pictures;
        QStringList names;
        for (int i = 2; i <= 4; ++i) {
            names << QString::fromUtf8(c.stem) + QString::number(i) + QLatin1String(c.end);
            QImage img(600, 400, QImage::Format_RGB32);
            img.fill(QColor(40 * i, 120, 200));
            ASSERT_TRUE(img.save(dir.filePath(names.last()), "JPG", 90));
            ImageDef *def = nullptr;
            ASSERT_TRUE(ImageDef::Get(dir.filePath(names.last()), def, true) && def); // with its thumbnail, as listed
            pictures << def;
        }
        QStringList shown, idle; // idle: the columns beside the names wider than their texts ask for
        int hidden = -1;
        whileOpen([&](UISettings2 *d) {
            QApplication::processEvents();
            auto *tree = d->findChild<WTree *>(QStringLiteral("m_twImageDef"));
            ASSERT_NE(tree, nullptr);
            hidden = 0;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                if (!tree->viewport()->rect().contains(tree->visualItemRect(tree->topLevelItem(i))))
                    ++hidden;
            shown << VoxTest::shownTexts(tree, 0);
            idle << VoxTest::idleColumns(tree);
            ViewsTest::screenshot(d, QStringLiteral("image_properties_rows_%1").arg(QString::fromUtf8(c.stem).left(6)));
            d->m_buttonBox->button(QDialogButtonBox::Cancel)->click();
        });
        ImagePropertiesDialog props;
        EXPECT_FALSE(props.Run(nullptr, pictures));
        EXPECT_EQ(hidden, 0) << "rows out of sight";
        EXPECT_EQ(idle, QStringList()) << "room left empty beside the names";
        ASSERT_EQ(shown.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(shown[i].startsWith(names[i].left(3))) << qPrintable(shown[i]);
            EXPECT_TRUE(shown[i].endsWith(names[i].right(5))) << qPrintable(shown[i]);
        }
        if (names[0].size() < 16) { // a short name has room to be shown whole
            EXPECT_EQ(shown, names);
        }
    }
}
