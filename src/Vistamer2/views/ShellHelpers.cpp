/*
 * Builds texts and windows for the rest of the program through free functions that keep no state
 * of their own. The shorter windowTitle reads one setting and hands over to the longer one;
 * showHelpDialog resolves its addresses through helpAddress. Both work without a settings object,
 * using built-in values. showHelpDialog blocks until its dialog closes, whereas showImageViewer
 * returns at once and its window lives on.
 */
#include "Vistamer2/views/ShellHelpers.h"

#include "Vistamer2/views/AppServices.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Vistamer2/views/UIViewer.h"
#include "ZTools/VersionValue.h"
#include "Zui/ZuiDialogHelp.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>

QString windowTitle(bool noVersion, bool mark64, bool removeVersionTitle)
{
    QString title = QCoreApplication::translate("VistamerApp", "Vistamer Oxel");
    // Tested first, so it drops the 64-bit mark along with the version.
    if (removeVersionTitle)
        return title;
    if (mark64)
        title += QStringLiteral(" 64bits");
    if (noVersion)
        return title;
    return title + QLatin1Char(' ') + VersionValue::current().displayText();
}

QString windowTitle(bool noVersion, bool mark64)
{
    const QString key = QStringLiteral("general/RemoveVersionTitle");
    SettingsManager *settings = appSettings();
    bool remove = false;
    if (settings) {
        settings->setDefault(key, false);
        remove = settings->boolValue(key);
    }
    return windowTitle(noVersion, mark64, remove);
}

QString buildWhatsThis(QAction *action, const QString &text, const QString &iconPath, const QString &helpUrl,
                       const QString &title_)
{
    // The link's text comes from the catalogues; without one the source text
    // would show as "WhatsThis", so English reads its disambiguation.
    QString learnMore = QCoreApplication::translate("QtSingleApplication", "WhatsThis", "learn more...");
    if (learnMore == QLatin1String("WhatsThis"))
        learnMore = QStringLiteral("learn more...");
    QString title = title_;
    QString shortcut;
    if (action) {
        // Only an empty title falls back to the tool tip; without an action it stays empty, as
        // does the shortcut.
        if (title.isEmpty())
            title = action->toolTip();
        shortcut = action->shortcut().toString(QKeySequence::PortableText);
    }
    QString result = QStringLiteral("<table><tr><td><img src=\"%1\"></td><td align=\"right\"><b>%2</b><br/>%3</td></tr>")
                         .arg(iconPath, title, shortcut); // one pass: a "%3" in the title stays
    result += QStringLiteral("<tr><td colspan=2>%1</td></tr>").arg(text);
    // Both values go in by one arg() call: with chained calls an address holding "%2F" would have
    // its "%2" replaced by the link text.
    if (!helpUrl.isEmpty())
        result += QStringLiteral("<tr><td colspan=2><a href=\"%1\">%2</a></td></tr>").arg(helpUrl, learnMore);
    result += QStringLiteral("</table>");
    if (action)
        action->setWhatsThis(result);
    return result;
}

namespace {

// An empty stored value counts as unset, so clearing a setting brings the fallback back.
QString helpAddress(const char *key, const char *fallback)
{
    SettingsManager *settings = appSettings();
    const QString value = settings ? settings->value(QLatin1String(key), QString()) : QString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

void showHelpDialog(const QString &page, QMainWindow *parent)
{
    Q_UNUSED(page)
    const bool french = AppServices::locale().language() == QLocale::French;
    const QString documentation = french ? helpAddress("help/documentationFr", "https://www.orvek.com/fr/documentation")
                                         : helpAddress("help/documentation", "https://www.orvek.com/documentation");
    // On the stack, so the dialog is gone once this function returns; the addresses must be set
    // before exec().
    ZuiDialogHelp dialog(parent);
    dialog.SetDocumentationUrl(documentation);
    dialog.SetTutorialsUrl(documentation);
    dialog.SetVideoUrl(helpAddress("help/video", "https://www.orvek.com/videos"));
    dialog.SetForumUrl(helpAddress("help/forum", "https://www.orvek.com/forum"));
    dialog.SetFacebookPage(QStringLiteral("Vistamer"), helpAddress("help/social", "https://www.orvek.com/social"));
    dialog.SetFlickrPage(QStringLiteral("Vistamer"), helpAddress("help/photoGroup", "https://www.orvek.com/photos"));
    if (french)
        dialog.SetBlogUrl(helpAddress("help/blogFr", "https://www.orvek.com/fr/blog"));
    dialog.exec();
}

QString elidePath(const QString &path, int maxLength)
{
    const QChar S = QDir::separator();
    QString normal = path;
    normal.replace(QLatin1Char('\\'), S).replace(QLatin1Char('/'), S);
    const QStringList c = normal.split(S, Qt::SkipEmptyParts);
    // Nothing to shorten; this also keeps an empty path away from the indexing below.
    if (c.size() <= 1)
        return normal;
    const int n = c.size();
    QString result = S + c[n - 1];
    // Works backwards from the last folder. With "/a/b/c/file.txt" and a limit of 10, "/file.txt"
    // (9) plus "c" makes 10 and fits, then "/c/file.txt" (11) plus "b" does not, giving
    // "/a/.../c/file.txt". The limit only decides where to stop: the first component, the dots and
    // the added separators are not counted, so the result can be longer.
    for (int i = n - 2; i >= 1; --i) {
        if (maxLength < result.size() + c[i].size()) {
            result = S + QStringLiteral("...") + result;
            break;
        }
        result = S + c[i] + result;
    }
    // A Linux path that starts at the root keeps its "/" before the first component.
    const QString lead = normal.startsWith(S) ? QString(S) : QString();
    return lead + c[0] + result;
}

UIViewer *showImageViewer(const QList<QPointer<ImageDef>> &pictures, ImageDef *current, QWidget *parent)
{
    auto *viewer = new UIViewer(parent);
    viewer->setWindowFlags(viewer->windowFlags() | Qt::Window);
    // The window frees itself on close, so a caller that keeps the returned pointer should hold it
    // in a QPointer.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    if (!viewer->SetImages(pictures, current)) {
        delete viewer;
        return nullptr;
    }
    viewer->show();
    return viewer;
}
