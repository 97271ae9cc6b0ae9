/*
 * Tests the settings group boxes for language, processor threads, temporary folders, online
 * features and themes. Each is filled through its setters, and the result is read back from both
 * its getters and its child widgets. Where the outcome would depend on the computer, the test
 * supplies its own surroundings: temporary folders with made-up catalogues, a FakeMachine with
 * chosen core counts, or a prepared answer to a message box. Such helpers have to be in place
 * before the box or call that consults them.
 */
#include "Zui/ZuiGroupBoxSettingsCpu.h"
#include "Zui/ZuiGroupBoxSettingsLanguages.h"
#include "Zui/ZuiGroupBoxSettingsOnlineFeatures.h"
#include "Zui/ZuiGroupBoxSettingsTempFolders.h"
#include "Zui/ZuiGroupBoxSettingsThemes.h"
#include "Zui/ZuiTableWidgetMultiDirSelector.h"
#include "ZTools/ZTranslations.h"
#include "ZuiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

QStringList entries(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Creates an empty file, as the name is all the tests need. ASSERT_TRUE requires a void function,
// and on failure it leaves this helper alone, not the calling test.
void touch(const QTemporaryDir &dir, const QString &name)
{
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Builds the expected text with the same library functions, so the tests do not spell out how a
// language writes its own name.
QString display(const char *name) { return languageDisplayName(localeFromName(QString::fromLatin1(name))); }

} // namespace

TEST(ZuiGroupBoxSettingsLanguages, CataloguesOfAFolderAndEnglish)
{
    ZuiGroupBoxSettingsLanguages box;
    auto *combo = box.findChild<QComboBox *>(QStringLiteral("comboBoxLanguage"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(entries(combo), QStringList{display("en")}); // English from the start
    EXPECT_EQ(box.GetLanguage(), QStringLiteral("en_US"));

    // Of the entries made here two count as catalogues: a name needs both the prefix and the .qm
    // ending, and it must be a file.
    QTemporaryDir dir;
    touch(dir, QStringLiteral("Vistamer_de.qm"));
    touch(dir, QStringLiteral("Vistamer_fr.qm"));
    touch(dir, QStringLiteral("notes.txt"));
    touch(dir, QStringLiteral("ZUI_it.qm"));
    QDir(dir.path()).mkdir(QStringLiteral("Vistamer_es.qm")); // a folder, not a catalogue
    box.SetLanguages(dir.path(), QStringLiteral("Vistamer_"));
    // German, English, French by their own names, sorted by text.
    QStringList expected{display("de"), display("en"), display("fr")};
    // The display names decide the order, not the language codes, so the expected list is sorted
    // the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(combo), expected);
    // The entry carries a full locale as its data: a catalogue named just "fr" yields fr_FR.
    EXPECT_EQ(combo->itemData(entries(combo).indexOf(display("fr"))).toString(), QStringLiteral("fr_FR"));

    struct Case
    {
        const char *asked, *chosen;
    };
    // An exact match wins, then the same language from another country, so de_AT gives de_DE. With
    // no catalogue for the language the choice becomes English: "xx" follows a French choice and
    // must not leave French selected.
    for (const Case &c : {Case{"fr_FR", "fr_FR"}, Case{"de_AT", "de_DE"}, Case{"fr_CA", "fr_FR"},
                          Case{"xx", "en_US"}, Case{"ja_JP", "en_US"}}) {
        box.SetLanguage(QString::fromLatin1(c.asked));
        EXPECT_EQ(box.GetLanguage(), QString::fromLatin1(c.chosen)) << c.asked;
    }

    QTemporaryDir english;
    // A catalogue for English must not add a second entry beside the built-in one.
    touch(english, QStringLiteral("Vistamer_en.qm"));
    box.SetLanguages(english.path(), QStringLiteral("Vistamer_"));
    EXPECT_EQ(entries(combo), QStringList{display("en")});
    // A folder that does not exist is no error and leaves English as the sole entry.
    box.SetLanguages(dir.filePath(QStringLiteral("missing")), QStringLiteral("Vistamer_"));
    EXPECT_EQ(entries(combo), QStringList{display("en")});
}

TEST(ZuiGroupBoxSettingsCpu, ChoicesAreTheProductsOfCoresAndThreads)
{
    // The choices are the products of 1 to 4 cores and 1 to 2 threads, sorted, with duplicates and
    // the value 1 left out: 1, 2, 3, 4 and 2, 4, 6, 8 merge into 2, 3, 4, 6, 8. Hence 5 and 7 are
    // not offered.
    EXPECT_EQ(ZuiGroupBoxSettingsCpu::ThreadChoices(4, 2), QList<int>({2, 3, 4, 6, 8}));
    EXPECT_EQ(ZuiGroupBoxSettingsCpu::ThreadChoices(6, 1), QList<int>({2, 3, 4, 5, 6}));
    // Here 3 x 3 brings in 9, while 5, 7, 10 and 11 are no product of up to 3 cores and up to 4
    // threads.
    EXPECT_EQ(ZuiGroupBoxSettingsCpu::ThreadChoices(3, 4), QList<int>({2, 3, 4, 6, 8, 9, 12}));
    // The single product is 1, which belongs to the mono core button and not to the list.
    EXPECT_TRUE(ZuiGroupBoxSettingsCpu::ThreadChoices(1, 1).isEmpty());
}

TEST(ZuiGroupBoxSettingsCpu, ShowsAndReadsTheThreadCountOnAMadeUpMachine)
{
    // Has to exist before the box is constructed, so that the list is filled for 4 cores with 2
    // threads each and not for the real computer.
    const ZuiTest::FakeMachine machine(4, 2);
    ZuiGroupBoxSettingsCpu box;
    auto *combo = box.findChild<QComboBox *>(QStringLiteral("comboBoxMultiCore"));
    auto *mono = box.findChild<QRadioButton *>(QStringLiteral("radioButtonMonoCore"));
    auto *multi = box.findChild<QRadioButton *>(QStringLiteral("radioButtonMultiCore"));
    ASSERT_TRUE(combo && mono && multi);
    EXPECT_EQ(entries(combo), QStringList({"2", "3", "4", "6", "8"}));
    EXPECT_EQ(mono->text(), QStringLiteral("Mono core"));
    EXPECT_EQ(multi->text(), QStringLiteral("Multi cores"));
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("labelCPU"))->text(), QStringLiteral("CPU :"));
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("labelCPUName"))->text(), ZSystemInfo::cpuName());
    box.show();

    struct Case
    {
        int set, got;
    };
    // 0 asks for the maximum, here 8. The counts 5 and 64 are not in the list and read back as 8
    // too, while 1 selects the mono core button.
    for (const Case &c : {Case{0, 8}, Case{1, 1}, Case{6, 6}, Case{2, 2}, Case{5, 8}, Case{64, 8}}) {
        box.SetCpuCount(c.set);
        // Starts at a value no case expects, so a call that left it unwritten would show.
        int count = -1;
        box.GetCpuCount(count);
        EXPECT_EQ(count, c.got) << c.set;
    }
    box.SetCpuCount(1);
    EXPECT_TRUE(mono->isChecked());
    EXPECT_FALSE(combo->isEnabled());
    QTest::mouseClick(multi, Qt::LeftButton); // the user goes back to several threads
    EXPECT_TRUE(combo->isEnabled());
    box.SetCpuCount(5); // not offered: no entry current
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST(ZuiGroupBoxSettingsCpu, SixSingleThreadCoresAndASingleCore)
{
    {
        // The inner block ends this made-up machine, and the box built on it, before the next one
        // is set up.
        const ZuiTest::FakeMachine machine(6, 1);
        ZuiGroupBoxSettingsCpu box;
        auto *combo = box.findChild<QComboBox *>(QStringLiteral("comboBoxMultiCore"));
        EXPECT_EQ(entries(combo), QStringList({"2", "3", "4", "5", "6"}));
        box.SetCpuCount(0);
        EXPECT_EQ(combo->currentText(), QStringLiteral("6"));
    }
    const ZuiTest::FakeMachine machine(1, 1);
    ZuiGroupBoxSettingsCpu box;
    EXPECT_EQ(box.findChild<QComboBox *>(QStringLiteral("comboBoxMultiCore"))->count(), 0);
    // With one core and one thread the list is empty, so the button that leads to it is disabled
    // and the count reads as 1.
    EXPECT_FALSE(box.findChild<QRadioButton *>(QStringLiteral("radioButtonMultiCore"))->isEnabled());
    int count = 0;
    box.GetCpuCount(count);
    EXPECT_EQ(count, 1);
}

TEST(ZuiGroupBoxSettingsTempFolders, FreeSpaceOfTheVolumesAndTheFolderTable)
{
    EXPECT_EQ(ZuiGroupBoxSettingsTempFolders::DiskFreeText({}), QStringLiteral("Space free NA"));
    EXPECT_EQ(ZuiGroupBoxSettingsTempFolders::DiskFreeText({QStringLiteral("/no/such/volume")}),
              QStringLiteral("Space free NA"));
    QTemporaryDir dir;
    uint64_t freeBytes = 0, totalBytes = 0;
    // Both numbers come back through reference parameters. The assertion after it makes sure the
    // temporary folder's volume can really be measured.
    ZSystemInfo::DiskInfo(dir.path(), freeBytes, totalBytes);
    ASSERT_GT(freeBytes, 0u);
    const QString line = QStringLiteral("%1 -> %2 space free of %3")
                             .arg(dir.path(), ZSystemInfo::sizeText(freeBytes), ZSystemInfo::sizeText(totalBytes));
    // The free count may move between the two questions: compare the shape.
    const QString text = ZuiGroupBoxSettingsTempFolders::DiskFreeText({QStringLiteral("/no/such"), dir.path()});
    EXPECT_TRUE(text.startsWith(dir.path() + QStringLiteral(" -> "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" space free of ") + ZSystemInfo::sizeText(totalBytes)));
    EXPECT_EQ(text.count(QLatin1Char('\n')), 0);
    EXPECT_EQ(line.count(QLatin1Char('\n')), 0);

    ZuiGroupBoxSettingsTempFolders box;
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("labelDiskFree"))->text(),
              ZuiGroupBoxSettingsTempFolders::DiskFreeText(ZuiGroupBoxSettingsTempFolders::Volumes()));
    auto *table = box.findChild<ZuiTableWidgetMultiDirSelector *>(QStringLiteral("tableWidgetTempFolders"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->maximumHeight(), 69);
    // The second folder is never created. The box must still return it unchanged, and its absence
    // gives CheckFolders something to ask about.
    box.SetFolders({dir.path(), dir.filePath(QStringLiteral("later"))});
    EXPECT_EQ(box.GetFolders(), QStringList({dir.path(), dir.filePath(QStringLiteral("later"))}));
    // Must be in place before CheckFolders, which would otherwise wait for a user. Cancel makes
    // the check return false, and the question is asked just once.
    ZuiTest::MessageBoxAnswer answer(QMessageBox::Cancel);
    EXPECT_FALSE(box.CheckFolders());
    EXPECT_EQ(answer.asked, 1);
}

TEST(ZuiGroupBoxSettingsOnlineFeatures, SharingIsTheOppositeOfDisabling)
{
    ZuiGroupBoxSettingsOnlineFeatures box;
    auto *beta = box.findChild<QCheckBox *>(QStringLiteral("checkBoxBeta"));
    auto *share = box.findChild<QCheckBox *>(QStringLiteral("checkBoxAnalytics"));
    auto *link = box.findChild<QLabel *>(QStringLiteral("labelAnalytics"));
    ASSERT_TRUE(beta && share && link);
    EXPECT_EQ(beta->text(), QStringLiteral("Always check for a beta version"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Form"));
    // The check box speaks of sharing and the setter of disabling, so each value arrives inverted:
    // true leaves the box unticked.
    box.SetUsageStatisticsDisabled(true);
    EXPECT_FALSE(share->isChecked());
    EXPECT_TRUE(box.IsUsageStatisticsDisabled());
    box.SetUsageStatisticsDisabled(false);
    EXPECT_TRUE(share->isChecked());
    box.SetCheckBetaEnabled(true);
    EXPECT_TRUE(box.IsCheckBetaEnabled());

    // The link names this project's page; a non-web address gives no link.
    EXPECT_TRUE(link->text().startsWith(QStringLiteral("<a href=\"https://")));
    EXPECT_TRUE(link->text().endsWith(QStringLiteral(">usage statistics</a>")));
    // With an address that is not a web address the wording stays and the anchor around it goes.
    box.SetPrivacyPolicyUrl(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(link->text(), QStringLiteral("usage statistics"));
    box.show();
    ZuiTest::screenshot(&box, QStringLiteral("ZuiGroupBoxSettingsOnlineFeatures"));
}

TEST(ZuiGroupBoxSettingsThemes, FillsAreSilentAndTheUserChoiceIsAnnounced)
{
    ZuiGroupBoxSettingsThemes box;
    auto *combo = box.findChild<QComboBox *>(QStringLiteral("comboBoxThemes"));
    auto *browser = box.findChild<QCheckBox *>(QStringLiteral("m_OptimizedFileBrowserCheckbox"));
    ASSERT_TRUE(combo && browser);
    EXPECT_EQ(browser->text(), QStringLiteral("Use system file browser"));
    // Attached before the box is filled, so that a signal from SetThemes or SetTheme would be
    // caught.
    QSignalSpy changed(&box, &ZuiGroupBoxSettingsThemes::uiThemeChanged);
    box.SetThemes({QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("Blue")});
    // The names are sorted when filled in: Light, Dark, Blue come out as Blue, Dark, Light.
    EXPECT_EQ(entries(combo), QStringList({"Blue", "Dark", "Light"}));
    box.SetTheme(QStringLiteral("Light"));
    EXPECT_EQ(box.GetTheme(), QStringLiteral("Light"));
    box.SetTheme(QStringLiteral("dark")); // case-sensitive: none
    EXPECT_EQ(combo->currentIndex(), -1);
    // With no entry current the answer is an empty text, not the last valid theme.
    EXPECT_EQ(box.GetTheme(), QString());
    EXPECT_EQ(changed.count(), 0);

    box.show();
    // The key press starts from a list without a current entry and has to select one, which emits
    // the signal once with the text of that entry.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down); // the user picks an entry
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), combo->currentText());

    // Starts from a known unticked state, so that one click must turn the option on.
    box.SetUseSystemFileBrowser(false);
    EXPECT_FALSE(box.IsUseSystemFileBrowser());
    QTest::mouseClick(browser, Qt::LeftButton);
    EXPECT_TRUE(box.IsUseSystemFileBrowser());
}
