/*
 * Checks the group box that chooses a picture file format, with its bit depth, compression, alpha
 * and DPI controls, both through its setters and through simulated user input. Form gathers the
 * child widgets once, so a test can compare what the user sees with what the getters answer.
 * Signal spies tell the two routes apart: a format set from code is silent, while one picked from
 * the list is announced. Compression numbers count from 1 in the setters and getters but from 0 in
 * the combo box.
 */
#include "Zui/FileFormat.h"
#include "Zui/Zui.h"
#include "Zui/ZuiGroupBoxPictureFileFormat.h"
#include "Zui/ZuiWidgetToolHelp.h"
#include "ZuiTestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Holds bare pointers to widgets that belong to the box, so it must not be used after the box is
// gone. The lookups happen once, in the constructor.
struct Form
{
    explicit Form(ZuiGroupBoxPictureFileFormat &box)
        : format(box.findChild<QComboBox *>(QStringLiteral("comboBoxFormat"))),
          comp(box.findChild<QComboBox *>(QStringLiteral("comboBoxComp"))),
          labelComp(box.findChild<QLabel *>(QStringLiteral("labelComp"))),
          b8(box.findChild<QRadioButton *>(QStringLiteral("radioButton8Bits"))),
          b16(box.findChild<QRadioButton *>(QStringLiteral("radioButton16Bits"))),
          b32(box.findChild<QRadioButton *>(QStringLiteral("radioButton32Bits"))),
          dpi(box.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxDPI"))),
          removeAlpha(box.findChild<QCheckBox *>(QStringLiteral("checkBoxRemoveAlphaChannel")))
    {
    }
    // A name that is not found leaves a null pointer, so this has to be asserted before the other
    // members are relied on.
    bool complete() const { return format && comp && labelComp && b8 && b16 && b32 && dpi && removeAlpha; }
    QStringList compressions() const
    {
        QStringList texts;
        for (int i = 0; i < comp->count(); ++i)
            texts.append(comp->itemText(i));
        return texts;
    }
    // Enabled depths as "8 16 32" flags and the checked one.
    QString depths() const
    {
        // "816-/8" reads as 8 and 16 bits enabled, 32 disabled and 8 checked. The number after the
        // slash is 0 when no button is checked.
        return QStringLiteral("%1%2%3/%4")
            .arg(b8->isEnabled() ? "8" : "-", b16->isEnabled() ? "16" : "-", b32->isEnabled() ? "32" : "-")
            .arg(b8->isChecked() ? 8 : b16->isChecked() ? 16 : b32->isChecked() ? 32 : 0);
    }
    QComboBox *format, *comp;
    QLabel *labelComp;
    QRadioButton *b8, *b16, *b32;
    QDoubleSpinBox *dpi;
    QCheckBox *removeAlpha;
};

// Chooses an entry of a combo box as a user does: open the list, click it.
void pick(QComboBox *combo, int index)
{
    // The list has to be open before the row's rectangle is asked for, so that the view is laid
    // out. That rectangle is in viewport coordinates, which is why the click goes to the viewport
    // and not to the view.
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    const QRect r = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // Lets events queued by the choice run before the caller looks at the result.
    QApplication::processEvents();
}

} // namespace

TEST(ZuiGroupBoxPictureFileFormat, ANewBoxShowsJpeg)
{
    ZuiInit();
    ZuiGroupBoxPictureFileFormat box;
    Form form(box);
    ASSERT_TRUE(form.complete());
    EXPECT_EQ(box.GetFormat(), QStringLiteral("jpg"));
    EXPECT_EQ(form.format->count(), 7); // DPX is never offered
    EXPECT_EQ(form.format->itemText(0), QStringLiteral("EXR by ILM (*.exr)"));
    EXPECT_EQ(form.format->itemText(6), QStringLiteral("TIFF Tagged Image File Format (*.tif *.tiff)"));
    // JPEG offers 8 bits alone, and that button is checked.
    EXPECT_EQ(form.depths(), QStringLiteral("8--/8"));
    EXPECT_EQ(form.labelComp->text(), QStringLiteral("Quality:"));
    // Quality has twelve steps numbered from 1, so entry 4 of the list is "5) Medium". A new box
    // starts at the highest step.
    EXPECT_EQ(form.compressions().size(), 12);
    EXPECT_EQ(form.comp->currentText(), QStringLiteral("12) Maximum"));
    EXPECT_EQ(form.compressions().at(4), QStringLiteral("5) Medium"));
    EXPECT_FALSE(form.removeAlpha->isChecked());
    EXPECT_FALSE(form.removeAlpha->isEnabled());
    EXPECT_FALSE(box.IsAlphaEnabled());
    EXPECT_FALSE(box.IsEmbedEnabled());
    EXPECT_FALSE(box.findChild<QToolButton *>(QStringLiteral("toolButtonInfo"))->icon().isNull());
    EXPECT_EQ(box.title(), QStringLiteral("Format"));

    box.show();
    ZuiTest::screenshot(&box, QStringLiteral("ZuiGroupBoxPictureFileFormat_jpeg"));
    QTest::mouseClick(box.findChild<QToolButton *>(QStringLiteral("toolButtonInfo")), Qt::LeftButton);
    auto *limits = box.findChild<ZuiWidgetToolHelp *>();
    ASSERT_NE(limits, nullptr);
    EXPECT_TRUE(limits->isVisible());
    EXPECT_EQ(limits->windowTitle(), QStringLiteral("File Format Limits"));
    const QString help = limits->findChild<QLabel *>(QStringLiteral("labelHelp"))->text();
    // Pins the start of the first row and the end of the last one, which leaves the rows between
    // free to change.
    EXPECT_TRUE(help.startsWith(QStringLiteral("<TABLE width='100%' cellpadding='1' border='1'><TR><TD width='64'>"
                                               "<FONT size='+1' ><b>JPEG</b></FONT></TD><TD>JPEG file format")));
    EXPECT_TRUE(help.endsWith(QStringLiteral("exceed 2 gigabytes.</TD></TR></TABLE>")));
    ZuiTest::screenshot(limits, QStringLiteral("ZuiGroupBoxPictureFileFormat_limits"));
    ZuiExit();
}

TEST(ZuiGroupBoxPictureFileFormat, ChoosingByExtension)
{
    struct Case
    {
        const char *asked, *format, *depths;
        QStringList compressions;
        int compression;
        bool alphaRemovable;
    };
    const QStringList psd{"None", "RLE"};
    // The number after the list is the expected GetCompression: for "TIFF" 3 means the third
    // entry, ZIP, and for "hdr" 0 means there is nothing to choose. An empty list beside a number
    // other than 0, as in the "Jpeg" row, means the texts are not compared.
    const Case cases[] = {
        {"TIFF", "tif", "816-/8", {"None", "LZW", "ZIP"}, 3, true},
        {"psb", "psb", "816-/8", psd, 1, true},
        {"exr", "exr", "--32/32", {"None", "RLE", "ZIPS", "ZIP", "PIZ", "PXR24", "B44", "B44A"}, 3, false},
        {"hdr", "hdr", "--32/32", {}, 0, false},
        {"zro", "zro", "816-/8", {"None"}, 1, false},
        {"png", "png", "816-/8", {"1) Low", "2) Low", "3) Medium", "4) Medium", "5) High", "6) High", "7) Maximum"}, 7,
         true},
        {"Jpeg", "jpg", "8--/8", {}, 12, false},
    };
    for (const Case &c : cases) {
        ZuiGroupBoxPictureFileFormat box;
        Form form(box);
        QSignalSpy changed(&box, &ZuiGroupBoxPictureFileFormat::Changed);
        // The "Jpeg" row skips this step, so it is asked of a box that already shows JPEG.
        if (QString::fromLatin1(c.format) != QLatin1String("jpg"))
            box.SetFormat(QStringLiteral("png")); // start elsewhere than the format asked
        box.SetFormat(QString::fromLatin1(c.asked));
        EXPECT_EQ(box.GetFormat(), QString::fromLatin1(c.format)) << c.asked;
        EXPECT_EQ(form.depths(), QString::fromLatin1(c.depths)) << c.asked;
        if (!c.compressions.isEmpty() || c.compression == 0) {
            EXPECT_EQ(form.compressions(), c.compressions) << c.asked;
        }
        EXPECT_EQ(box.GetCompression(), c.compression) << c.asked;
        EXPECT_EQ(form.removeAlpha->isEnabled(), c.alphaRemovable) << c.asked;
        // Neither SetFormat call may emit Changed; that signal is left to the user's own choice of
        // format.
        EXPECT_EQ(changed.count(), 0) << c.asked;
    }
}

TEST(ZuiGroupBoxPictureFileFormat, PhotoshopFormsShareTheLargeDocumentLimit)
{
    ZuiGroupBoxPictureFileFormat box;
    box.SetFormat(QStringLiteral("psd"));
    ASSERT_NE(box.GetFileFormat(), nullptr);
    // The size controls may reach the large-document size from a PSD too.
    EXPECT_EQ(box.GetFileFormat()->maxWidth, 300000);
    EXPECT_EQ(box.GetFileFormat()->maxHeight, 300000);
    EXPECT_TRUE(box.IsEmbedEnabled());
    EXPECT_TRUE(box.GetEmbedState());
    box.SetFormat(QStringLiteral("psb")); // PSD is current: the mapped key matches, nothing happens
    EXPECT_EQ(box.GetFormat(), QStringLiteral("psd"));
    // The detour through TIFF makes the following request differ from the current format, so it is
    // applied. It also shows that the extension is matched without regard to case.
    box.SetFormat(QStringLiteral("tif"));
    box.SetFormat(QStringLiteral("PSB"));
    EXPECT_EQ(box.GetFormat(), QStringLiteral("psb"));
    EXPECT_EQ(box.GetFileFormat()->maxWidth, 300000);
    EXPECT_EQ(box.GetFileFormat()->maxHeight, 300000);
    // Moves from "None" to "RLE", so that the return to 1 below proves the defaults were set
    // again.
    box.SetCompression(2);
    box.SetFormat(QStringLiteral("psd")); // applied again: defaults, the same limit
    EXPECT_EQ(box.GetFormat(), QStringLiteral("psd"));
    EXPECT_EQ(box.GetCompression(), 1);
    EXPECT_EQ(box.GetFileFormat()->maxWidth, 300000);
}

TEST(ZuiGroupBoxPictureFileFormat, IgnoredRequestsChangeNothing)
{
    ZuiGroupBoxPictureFileFormat box;
    box.SetFormat(QStringLiteral("tif"));
    box.SetCompression(2);
    for (const char *ext : {"dpx", "bmp", ""})
        box.SetFormat(QString::fromLatin1(ext));
    // TIFF has three compressions, so 1 to 3 are valid; 0 and 4 lie just outside that range.
    for (int index : {0, -1, 4, 100})
        box.SetCompression(index);
    // None of these is 8, 16 or 32, so the depth stays at the 8 bits TIFF starts with.
    for (int depth : {0, 12, 64})
        box.SetDepth(depth);
    EXPECT_EQ(box.GetFormat(), QStringLiteral("tif"));
    EXPECT_EQ(box.GetCompression(), 2);
    EXPECT_EQ(box.GetDepth(), 8);
    // For TIFF the 32-bit button is disabled to the user, yet the setter still takes the value.
    box.SetDepth(32); // the depth bits are not consulted
    EXPECT_EQ(box.GetDepth(), 32);
}

TEST(ZuiGroupBoxPictureFileFormat, UserEditsAndTheirSignals)
{
    ZuiGroupBoxPictureFileFormat box;
    Form form(box);
    box.show();
    QSignalSpy changed(&box, &ZuiGroupBoxPictureFileFormat::Changed);
    QSignalSpy alpha(&box, &ZuiGroupBoxPictureFileFormat::updateAlpha);

    // Unlike SetFormat, setting the resolution from code does emit Changed, once.
    box.SetDpi(300);
    EXPECT_EQ(box.GetDpi(), 300);
    EXPECT_EQ(changed.count(), 1);
    form.dpi->setFocus();
    // Selects the old value so that the typed text replaces it and is not inserted into it.
    form.dpi->selectAll();
    QTest::keyClicks(form.dpi, QStringLiteral("299.99"));
    QTest::keyClick(form.dpi, Qt::Key_Return);
    // The fraction is dropped, not rounded: 299.99 is read back as 299.
    EXPECT_EQ(box.GetDpi(), 299);

    changed.clear();
    pick(form.format, form.format->findText(QStringLiteral("PNG Portable Network Graphics (*.png)")));
    EXPECT_EQ(box.GetFormat(), QStringLiteral("png"));
    EXPECT_EQ(changed.count(), 2); // the index change and the applied format
    // Asserted because the next line reads the arguments of the first emission.
    ASSERT_EQ(alpha.count(), 1);
    EXPECT_EQ(alpha.at(0).at(1).toBool(), true);
    EXPECT_TRUE(form.removeAlpha->isEnabled());
    EXPECT_TRUE(box.IsAlphaEnabled());
    // Ticking the box means removing alpha, so IsAlphaEnabled turns false while the control itself
    // stays enabled.
    QTest::mouseClick(form.removeAlpha, Qt::LeftButton);
    EXPECT_TRUE(form.removeAlpha->isChecked());
    EXPECT_FALSE(box.IsAlphaEnabled());

    // The cleared alpha bit stays with PNG across a visit to JPEG.
    box.SetFormat(QStringLiteral("jpg"));
    EXPECT_FALSE(form.removeAlpha->isChecked());
    EXPECT_FALSE(form.removeAlpha->isEnabled());
    box.SetFormat(QStringLiteral("png"));
    EXPECT_FALSE(form.removeAlpha->isChecked());
    EXPECT_FALSE(box.IsAlphaEnabled());

    changed.clear();
    QTest::mouseClick(form.b16, Qt::LeftButton);
    EXPECT_EQ(box.GetDepth(), 16);
    EXPECT_EQ(changed.count(), 1);
    // Index 2 in the list is compression 3. The spy still holds the single emission from the depth
    // click above.
    pick(form.comp, 2); // compression changes are not announced
    EXPECT_EQ(box.GetCompression(), 3);
    EXPECT_EQ(changed.count(), 1);
    ZuiTest::screenshot(&box, QStringLiteral("ZuiGroupBoxPictureFileFormat_png"));
}
