/*
 * Exercises the web address check and the help, third-party and update dialogs from outside,
 * through their public setters, widgets found by object name and simulated clicks. Addresses that
 * get opened are read back from the urls list of a ZuiTest::OpenedUrls object, which each test
 * that needs it declares before the first call or click that could open one. That list keeps the
 * order of opening, so the tests compare whole lists and thereby also prove that a refused address
 * left no trace. The dialogs are shown before clicks and visibility checks, because a child of a
 * hidden window never counts as visible.
 */
#include "Zui/Zui.h"
#include "Zui/ZuiDialogAboutThirdParty.h"
#include "Zui/ZuiDialogAppUpdate.h"
#include "Zui/ZuiDialogHelp.h"
#include "Zui/ZuiWebAddress.h"
#include "ZuiTestSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolBox>
#include <QToolButton>
#include <QTest>

namespace {

// findChild gives null unless a child has both this name and this type. Callers dereference the
// result at once, so the name passed must exist in the dialog.
QToolButton *button(QWidget &w, const char *name) { return w.findChild<QToolButton *>(QString::fromLatin1(name)); }
QLabel *label(QWidget &w, const char *name) { return w.findChild<QLabel *>(QString::fromLatin1(name)); }

} // namespace

TEST(ZuiWebAddress, OnlyWebAddressesOpen)
{
    ZuiTest::OpenedUrls opened;
    struct Case
    {
        const char *address;
        bool opens;
    };
    for (const Case &c : {Case{"https://www.example.org/a", true}, Case{"HTTP://www.example.org/b", true},
                          Case{"  http://www.example.org/c  ", true}, Case{"file:///bin/sh", false},
                          Case{"/usr/bin/xterm", false}, Case{"ftp://example.org/x", false},
                          Case{"mailto:someone@example.org", false}, Case{"", false}, Case{"http://", false},
                          Case{"smb://host/share", false}, Case{"javascript:alert(1)", false}})
        EXPECT_EQ(ZuiOpenWebAddress(QString::fromLatin1(c.address)), c.opens) << c.address;
    EXPECT_EQ(opened.urls, QStringList({"https://www.example.org/a", "http://www.example.org/b",
                                        "http://www.example.org/c"}));
}

TEST(ZuiDialogHelp, DefaultEntriesAndOptionalOnes)
{
    ZuiInit();
    ZuiTest::OpenedUrls opened;
    {
        ZuiDialogHelp dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Help"));
        // Without this call the checks for hidden entries would pass for the wrong reason, as
        // isVisible is false for every child of a window not yet shown.
        dialog.show();
        for (const char *shown : {"toolButtonDocumentation", "toolButtonForum", "toolButtonWebsite", "toolButtonBlog",
                                  "toolButtonFacebook", "toolButtonTwitter", "toolButtonGoogle", "toolButtonYouTube"})
            EXPECT_TRUE(button(dialog, shown)->isVisible()) << shown;
        // Looked up as plain QWidget because the list mixes tool buttons and labels.
        for (const char *hidden : {"toolButtonTutorials", "toolButtonVideo", "toolButtonFacebook2", "toolButtonFlickr",
                                   "labelTutorials", "labelVideo2", "labelFacebook2", "labelFlickr"})
            EXPECT_FALSE(dialog.findChild<QWidget *>(QString::fromLatin1(hidden))->isVisible()) << hidden;
        EXPECT_EQ(label(dialog, "labelDocumentation")->text(), QStringLiteral("Documentation"));
        EXPECT_EQ(label(dialog, "labelForum")->text(), QStringLiteral("Forums"));
        EXPECT_EQ(label(dialog, "label_3")->text(), QStringLiteral("Orvek Community"));
        EXPECT_FALSE(button(dialog, "toolButtonDocumentation")->icon().isNull());
        EXPECT_EQ(button(dialog, "toolButtonDocumentation")->iconSize(), QSize(64, 64));
        EXPECT_EQ(button(dialog, "toolButtonBlog")->iconSize(), QSize(32, 32));
        ZuiTest::screenshot(&dialog, QStringLiteral("ZuiDialogHelp_default"));
        // Width with the default entries alone, kept for the comparison after the optional ones
        // are added.
        const int narrow = dialog.width();

        QTest::mouseClick(button(dialog, "toolButtonDocumentation"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "toolButtonYouTube"), Qt::LeftButton);
        // Must stop the test on failure, as the next line indexes the list.
        ASSERT_EQ(opened.urls.size(), 2);
        EXPECT_TRUE(opened.urls[0].startsWith(QStringLiteral("https://")));

        // The entries change while the dialog is hidden, and the second show must then bring it up
        // wider than the first did.
        dialog.hide();
        dialog.SetTutorialsUrl(QStringLiteral("https://www.example.org/cases"));
        dialog.SetVideoUrl(QStringLiteral("https://www.example.org/videos"));
        // A page name goes on a second line under the site's name, while the null name given to
        // the Flickr entry leaves the site's name alone.
        dialog.SetFacebookPage(QStringLiteral("Vistamer"), QStringLiteral("https://www.example.org/page"));
        dialog.SetFlickrPage(QString(), QStringLiteral("https://www.example.org/photos"));
        dialog.SetForumUrl(QStringLiteral("file:///bin/sh")); // our own table still passes the check
        dialog.show();
        EXPECT_GT(dialog.width(), narrow); // grown to fit the new columns
        for (const char *shown : {"toolButtonTutorials", "toolButtonVideo", "toolButtonFacebook2", "toolButtonFlickr"})
            EXPECT_TRUE(button(dialog, shown)->isVisible()) << shown;
        EXPECT_EQ(label(dialog, "labelFacebook2")->text(), QStringLiteral("Facebook\nVistamer"));
        EXPECT_EQ(label(dialog, "labelFlickr")->text(), QStringLiteral("Flickr"));
        ZuiTest::screenshot(&dialog, QStringLiteral("ZuiDialogHelp_allEntries"));
        opened.urls.clear();
        QTest::mouseClick(button(dialog, "toolButtonTutorials"), Qt::LeftButton);
        QTest::mouseClick(button(dialog, "toolButtonForum"), Qt::LeftButton);
        // Two clicks but one address: the file address given to the forum entry is accepted by the
        // setter and refused when clicked.
        EXPECT_EQ(opened.urls, QStringList{"https://www.example.org/cases"});
    }
    // A fresh dialog is needed here because the Facebook label keeps the names added by earlier
    // calls.
    ZuiDialogHelp dialog;
    dialog.SetFacebookPage(QString(), QStringLiteral("https://www.example.org/page"));
    EXPECT_EQ(label(dialog, "labelFacebook2")->text(), QStringLiteral("Facebook"));
    // Each call with a name appends a line to the label and replaces nothing, so asking twice for
    // "A" ends as "Facebook", "A", "A".
    dialog.SetFacebookPage(QStringLiteral("A"), QStringLiteral("https://www.example.org/page"));
    dialog.SetFacebookPage(QStringLiteral("A"), QStringLiteral("https://www.example.org/page"));
    EXPECT_EQ(label(dialog, "labelFacebook2")->text(), QStringLiteral("Facebook\nA\nA"));
    dialog.SetBlogUrl(QString()); // an empty address hides its entry
    dialog.show();
    EXPECT_FALSE(button(dialog, "toolButtonBlog")->isVisible());
    ZuiExit();
}

TEST(ZuiDialogAboutThirdParty, PagesOfTheLinkedLibraries)
{
    ZuiDialogAboutThirdParty dialog;
    auto *box = dialog.findChild<QToolBox *>(QStringLiteral("toolBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Third party"));
    // Pages are appended in the order of these calls, which is what the list of titles below
    // relies on. The true flag adds the sift page, and glew ends up as the eleventh page, index
    // 10.
    dialog.AddImageLibraries();
    dialog.AddAlgorithmLibraries(true);
    dialog.AddOpenGLLibraries();
    QStringList titles;
    // Each page must be a QLabel itself: the cast gives null for any other widget and the result
    // is used directly.
    for (int i = 0; i < box->count(); ++i) {
        titles.append(box->itemText(i));
        EXPECT_FALSE(qobject_cast<QLabel *>(box->widget(i))->text().isEmpty()) << box->itemText(i).toStdString();
    }
    EXPECT_EQ(titles, QStringList({"libraw", "libjpeg-turbo", "libpng", "zlib", "openexr", "imath", "sift", "eigen",
                                   "suitesparse", "ceres", "glew"}));
    EXPECT_TRUE(qobject_cast<QLabel *>(box->widget(10))->text().contains(QStringLiteral("Upstream-Name: glew")));
    dialog.show();
    ZuiTest::screenshot(&dialog, QStringLiteral("ZuiDialogAboutThirdParty"));

    // The flag makes a difference of exactly one library: sift is missing without it and the list
    // is one shorter.
    EXPECT_FALSE(ZuiDialogAboutThirdParty::AlgorithmLibraries(false).contains(QStringLiteral("sift")));
    EXPECT_EQ(ZuiDialogAboutThirdParty::AlgorithmLibraries(false).size() + 1,
              ZuiDialogAboutThirdParty::AlgorithmLibraries(true).size());

    QTemporaryDir dir;
    QFile notice(dir.filePath(QStringLiteral("own.notice.txt")));
    ASSERT_TRUE(notice.open(QIODevice::WriteOnly));
    // The first literal is seven bytes, five ASCII and two for one UTF-8 character, so a length of
    // 8 takes in its closing zero. The text shown must end at the first zero byte, which keeps
    // "dropped" off the page.
    notice.write(QByteArray("kept \xc3\xa9", 8) + QByteArray(1, '\0') + QByteArray("dropped"));
    // Closing writes out the buffered bytes before AddPage reads the file by its name.
    notice.close();
    ZuiDialogAboutThirdParty own;
    own.AddPage(notice.fileName());
    // A file that cannot be read still gets a page, titled from its name and with an empty text.
    own.AddPage(dir.filePath(QStringLiteral("missing.txt")));
    auto *ownBox = own.findChild<QToolBox *>(QStringLiteral("toolBox"));
    ASSERT_EQ(ownBox->count(), 2);
    // Just the last suffix is taken off, so "own.notice.txt" becomes "own.notice".
    EXPECT_EQ(ownBox->itemText(0), QStringLiteral("own.notice"));
    EXPECT_EQ(qobject_cast<QLabel *>(ownBox->widget(0))->text(), QString::fromUtf8("kept \xc3\xa9"));
    EXPECT_EQ(ownBox->itemText(1), QStringLiteral("missing"));
    EXPECT_TRUE(qobject_cast<QLabel *>(ownBox->widget(1))->text().isEmpty());
}

TEST(ZuiDialogAppUpdate, VersionDateNotesAndButtons)
{
    // A default-constructed QLocale holds the current default, so this copy can put it back at the
    // end. The test fixes British English because the month name in the expected title depends on
    // the locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ZuiTest::OpenedUrls opened;
    ZuiDialogAppUpdate dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
    // After version, date and notes come the addresses for download, website and history, in that
    // order, as the clicks below confirm.
    dialog.SetVersionInfo(QStringLiteral("4.5.0.400"), QDate(2016, 3, 7), QStringLiteral("<p><b>Faster</b> seams</p>"),
                          QStringLiteral("https://www.example.org/get"), QStringLiteral("https://www.example.org/"),
                          QStringLiteral("https://www.example.org/history"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New version 4.5.0 available"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("labelTitle"))->text(),
              QStringLiteral("A new version of this product has been released ( 07 March 2016 )"));
    EXPECT_EQ(dialog.findChild<QTextBrowser *>(QStringLiteral("textBrowserChangeLog"))->toPlainText(),
              QStringLiteral("Faster seams"));
    auto *download = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonDownloadInstaller"));
    auto *website = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonOpenWebsite"));
    auto *history = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonOpenHistory"));
    ASSERT_TRUE(download && website && history);
    EXPECT_EQ(download->text(), QStringLiteral("Download installer"));
    EXPECT_TRUE(history->isDefault());
    dialog.show();
    ZuiTest::screenshot(&dialog, QStringLiteral("ZuiDialogAppUpdate"));

    // History and website leave the dialog open. Download accepts and closes it, so that button
    // has to be clicked last.
    QTest::mouseClick(history, Qt::LeftButton);
    QTest::mouseClick(website, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(opened.urls, QStringList({"https://www.example.org/history", "https://www.example.org/",
                                        "https://www.example.org/get"}));

    // An update record naming a local file or program opens nothing.
    opened.urls.clear();
    // A second dialog is used because the first has already been accepted and closed.
    ZuiDialogAppUpdate hostile;
    hostile.SetVersionInfo(QStringLiteral("9.0.0.400"), QDate(2020, 1, 1), QString(), QStringLiteral("file:///bin/sh"),
                           QStringLiteral("/usr/bin/xterm"), QStringLiteral("smb://host/x"));
    hostile.show();
    for (const char *name : {"pushButtonOpenHistory", "pushButtonOpenWebsite", "pushButtonDownloadInstaller"})
        QTest::mouseClick(hostile.findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
    EXPECT_TRUE(opened.urls.isEmpty());
    QLocale::setDefault(before);
}


TEST(ZuiDialogAppUpdate, LongNotesAreCutAndLongWordsBroken)
{
    const QString word64(64, QLatin1Char('w'));
    const QString zwsp(QChar(0x200B));
    // Pairs of input and expected markup. A word of 64 characters passes whole, and a longer one
    // gets a break after the 64th, so 64 letters and "ab" become 64 letters, the break and "ab".
    // In the last pair the entity fills one place: 63 letters and "&amp;" make 64, and the break
    // falls before "b".
    const struct
    {
        QString notes, shown;
    } cases[] = {
        {QStringLiteral("<p>short words stay</p>"), QStringLiteral("<p>short words stay</p>")},
        {word64, word64},
        {word64 + QStringLiteral("ab"), word64 + zwsp + QStringLiteral("ab")},
        // Markup and entities are never split, nor counted into a word.
        {QStringLiteral("<a href=\"https://example.org/") + word64 + QStringLiteral("\">x</a>"),
         QStringLiteral("<a href=\"https://example.org/") + word64 + QStringLiteral("\">x</a>")},
        {QString(63, QLatin1Char('w')) + QStringLiteral("&amp;b"),
         QString(63, QLatin1Char('w')) + QStringLiteral("&amp;") + zwsp + QStringLiteral("b")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZuiDialogAppUpdate::ShownNotes(c.notes), c.shown) << c.notes.toStdString();

    // One 2 MB word, as an update answer once sent: the dialog shows a few KiB.
    ZuiDialogAppUpdate dialog;
    // 2 << 20 is 2097152 characters without a single space, so both the cut and the word breaking
    // have to act.
    dialog.SetVersionInfo(QStringLiteral("4.5.0.400"), QDate(2016, 3, 7), QString(2 << 20, QLatin1Char('x')),
                          QString(), QString(), QString());
    const QString shown = dialog.findChild<QTextBrowser *>(QStringLiteral("textBrowserChangeLog"))->toPlainText();
    // Counts the letters alone, so the breaks and the closing ellipsis come on top of the limit.
    EXPECT_EQ(shown.count(QLatin1Char('x')), ZuiDialogAppUpdate::kMaxShownNotes);
    // Breaks stand between pieces, hence one fewer than the pieces: 256 letters in words of 64
    // would give four pieces and three breaks. The formula holds as long as the limit is a whole
    // multiple of the word length.
    EXPECT_EQ(shown.count(QChar(0x200B)), ZuiDialogAppUpdate::kMaxShownNotes / ZuiDialogAppUpdate::kLongestWord - 1);
    // U+2026, the ellipsis, marks that the notes were cut.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    dialog.show();
    ZuiTest::screenshot(&dialog, QStringLiteral("ZuiDialogAppUpdate_long_notes"));
}
