// The "Panorama" defaults page: what it shows of a record and what accept
// writes back, restore, and values no item stands for.
#include "Vistamer2/settings/UIPanoSettings.h"
#include "Vistamer2/settings/SettingsTestSupport.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "Zui/ZuiDialogSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

namespace {

QComboBox *combo(QWidget *page, const char *name)
{
    // Gives null when the name or the type does not fit. The tests dereference the result
    // directly, so renaming a widget in the page breaks them at run time, not at compile time.
    return page->findChild<QComboBox *>(QLatin1String(name));
}

QCheckBox *box(QWidget *page, const char *name)
{
    return page->findChild<QCheckBox *>(QLatin1String(name));
}

// Chooses an item by its text, as a user would with the keyboard popup.
void choose(QComboBox *c, const QString &text)
{
    const int index = c->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    c->setCurrentIndex(index);
    // Emitted by hand because setCurrentIndex() does not: Qt sends activated only for a choice
    // made by the user, and the page may tell the two apart.
    c->activated(index);
}

} // namespace

TEST(UIPanoSettingsPage, DefaultsAcceptedWriteTheDefaultValues)
{
    PanoDatas record;
    // Away from the default of -1, so that the effect of restore and accept can be seen; 4 is
    // shown as "Panini".
    record.projection = 4;
    UIPanoSettings page(&record);
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Panorama"));
    EXPECT_EQ(combo(&page, "m_cbPreferedProjection")->currentText(), QStringLiteral("Panini"));
    page.restore();
    EXPECT_EQ(record.projection, 4); // restore shows, accept writes
    page.show();
    SettingsTest::screenshot(&page, QStringLiteral("UIPanoSettings_defaults"));
    // Hidden explicitly by the page, so it stays hidden after show().
    EXPECT_TRUE(box(&page, "checkBoxGamma")->isHidden());
    EXPECT_TRUE(box(&page, "checkBoxExposure")->isChecked());
    EXPECT_EQ(combo(&page, "m_cbRegroupMode")->currentText(), QStringLiteral("By stack"));
    ASSERT_TRUE(page.accept());
    EXPECT_EQ(record.projection, -1);
    EXPECT_EQ(record.geo_fitMode, 1);
    EXPECT_EQ(record.colorEqPerLayer, 1);
    // 3 is bit 0, kept by the hidden gamma box, plus bit 1, the exposure box.
    EXPECT_EQ(record.color_initialAnchors, 3);
    // The list stores a number of its own for each entry: "By stack" gives 5, and "By focal" gives
    // 1 in a later test.
    EXPECT_EQ(record.layer_groupMode, 5);
}

TEST(UIPanoSettingsPage, StoredValuesShownAndWrittenBack)
{
    struct Case
    {
        const char *name;
        // The anchors are a bit set: 37 is 32 + 4 + 1. No box stands for 32, so accepting writes 4
        // + 1 = 5.
        int anchors, colorEq;
        bool colorShown;
        // Only a colorEq of 1 survives as 1; a stored 2 comes back as 0, since the check box knows
        // two states.
        int anchorsWritten, colorEqWritten;
    } cases[] = {
        {"gamma only: hidden box keeps bit 0", 1, 1, false, 1, 1},
        {"bits 0, 2 and 5: bit 5 dropped", 37, 1, true, 5, 1},
        {"colour by layer 2 shows unchecked", 3, 2, false, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanoDatas record;
        record.color_initialAnchors = c.anchors;
        record.colorEqPerLayer = c.colorEq;
        UIPanoSettings page(&record);
        EXPECT_EQ(box(&page, "checkBoxColor")->isChecked(), c.colorShown);
        // Bit 1 decides: 1 and 37 leave the box unchecked, 3 checks it.
        EXPECT_EQ(box(&page, "checkBoxExposure")->isChecked(), (c.anchors & 2) != 0);
        page.accept();
        EXPECT_EQ(record.color_initialAnchors, c.anchorsWritten);
        EXPECT_EQ(record.colorEqPerLayer, c.colorEqWritten);
    }
}

TEST(UIPanoSettingsPage, UserChoicesReachTheRecordOnlyThroughOk)
{
    PanoDatas record;
    auto *dialog = new ZuiDialogSettings(nullptr, QString());
    auto *page = new UIPanoSettings(&record);
    dialog->SetWidgets({page});
    dialog->show();
    choose(combo(page, "m_cbPreferedProjection"), QStringLiteral("Stereo"));
    choose(combo(page, "m_cbPreferedExtend"), QStringLiteral("Maximum projection range"));
    QTest::mouseClick(box(page, "checkBoxGradient"), Qt::LeftButton);
    QTest::mouseClick(box(page, "m_cbColorByGroup"), Qt::LeftButton);
    // Still the default after four choices, so the widgets do not write through to the record.
    EXPECT_EQ(record.projection, -1);
    dialog->accept();
    EXPECT_EQ(record.projection, 8);
    EXPECT_EQ(record.geo_fitMode, 2);
    // The default 3 plus 16 for the gradient box.
    EXPECT_EQ(record.color_initialAnchors, 3 + 16);
    // The box starts checked for a new record, so one click turns it off.
    EXPECT_EQ(record.colorEqPerLayer, 0);
    delete dialog;

    // Restore followed by Cancel leaves the record as it was.
    PanoDatas before = record;
    dialog = new ZuiDialogSettings(nullptr, QString());
    page = new UIPanoSettings(&record);
    dialog->SetWidgets({page});
    // The page now shows -1 and 3 while the record holds 8 and 19, so a write by mistake would be
    // seen below.
    page->restore();
    dialog->reject();
    EXPECT_EQ(record.projection, before.projection);
    EXPECT_EQ(record.color_initialAnchors, before.color_initialAnchors);
    delete dialog;
}

TEST(UIPanoSettingsPage, ValuesNoItemStandsForAreKeptUnlessTheUserChooses)
{
    PanoDatas record;
    record.projection = 9;
    record.geo_fitMode = 0;
    record.layer_groupMode = 7;
    UIPanoSettings page(&record);
    // Values without an entry show as an empty selection, and accept takes that as "leave the
    // field alone".
    EXPECT_EQ(combo(&page, "m_cbPreferedProjection")->currentIndex(), -1);
    EXPECT_EQ(combo(&page, "m_cbPreferedExtend")->currentIndex(), -1);
    EXPECT_EQ(combo(&page, "m_cbRegroupMode")->currentIndex(), -1);
    page.accept();
    EXPECT_EQ(record.projection, 9);
    EXPECT_EQ(record.geo_fitMode, 0);
    EXPECT_EQ(record.layer_groupMode, 7);
    // Once the user picks an entry the old 7 gives way to its number, 1.
    choose(combo(&page, "m_cbRegroupMode"), QStringLiteral("By focal"));
    page.accept();
    EXPECT_EQ(record.layer_groupMode, 1);
}

TEST(UIPanoSettingsPage, WithoutARecordShowsFirstItemsAndWritesNothing)
{
    // A null record is allowed: the page falls back to first entries and unchecked boxes.
    UIPanoSettings page(nullptr);
    EXPECT_EQ(combo(&page, "m_cbPreferedProjection")->currentIndex(), 0);
    EXPECT_FALSE(box(&page, "m_cbColorByGroup")->isChecked());
    page.restore();
    // The defaults do not come from the record, so restoring works without one.
    EXPECT_TRUE(box(&page, "m_cbColorByGroup")->isChecked());
    // With nothing to write to, both calls still report success, so a host can close as usual.
    EXPECT_TRUE(page.accept());
    EXPECT_TRUE(page.apply());
}
