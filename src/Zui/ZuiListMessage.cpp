/*
 * Prepares long messages for a message box and logs them in full. show() logs the text as given,
 * then passes it through shortened(), which limits lines and characters, and narrowed(), which
 * limits the width of single words. unbrokenPaths() is not part of that chain: callers apply it to
 * the text beforehand, and log() undoes its marks.
 */
#include "Zui/ZuiListMessage.h"

#include "ZTools/ZMessageProvider.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace ZuiListMessage {
namespace {
// Has no width and forbids a line break where it stands. It also marks the lines that log() has to
// turn back.
const QChar kWordJoiner(0x2060);
const QChar kPathSpace(0x00A0); // a space no line breaks at
} // namespace

QString shortened(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    bool changed = false;
    for (QString &line : lines)
        if (line.size() > kMaxLineChars) {
            // Keeps 200 characters from the start and 199 from the end, which with the ellipsis
            // makes exactly 400.
            const int head = kMaxLineChars / 2;
            line = line.left(head) + QChar(0x2026) + line.right(kMaxLineChars - 1 - head);
            changed = true;
        }
    // Counts how many leading lines fit both limits; line ends are not counted as characters. As a
    // line has at most 400 characters by now, the first one fits.
    const auto fitting = [&lines](int maxLines) {
        int kept = 0, chars = 0;
        while (kept < lines.size() && kept < maxLines && chars + lines[kept].size() <= kMaxChars)
            chars += lines[kept++].size();
        return kept;
    };
    if (fitting(kMaxLines) == lines.size())
        return changed ? lines.join(QLatin1Char('\n')) : text;
    // One line is given up for the "more" line: 16 short lines give 14 and "and 2 more". Five
    // lines of 400 characters give 4 and "and 1 more", as the fifth would exceed 1600.
    const int kept = fitting(kMaxLines - 1);
    const int more = lines.size() - kept;
    lines = lines.mid(0, kept);
    lines << QCoreApplication::translate("ZuiListMessage", "and %1 more").arg(more);
    return lines.join(QLatin1Char('\n'));
}

void log(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.contains(kWordJoiner))
            l = l.remove(kWordJoiner).replace(kPathSpace, QLatin1Char(' '));
    QString line = lines.join(QLatin1Char('\n'));
    if (!line.endsWith(QLatin1Char('\n')))
        line += QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    if (ZMessageInterceptor *i = ZTools::interceptor())
        i->emitLog(line, QVariant());
}

QString unbrokenPaths(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (!line.startsWith(QLatin1Char('/')))
            continue;
        QString kept;
        for (const QChar c : qAsConst(line)) {
            kept += c == QLatin1Char(' ') ? kPathSpace : c;
            if (c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_'))
                kept += kWordJoiner;
        }
        line = kept;
    }
    return lines.join(QLatin1Char('\n'));
}

QString narrowed(const QString &text, const QFontMetrics &metrics, int maxWordWidth)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (metrics.horizontalAdvance(line) <= maxWordWidth)
            continue;
        QStringList words = line.split(QLatin1Char(' '));
        // Splitting at plain spaces only leaves a path with no-break spaces as one word, which is
        // cut as a whole.
        for (QString &word : words)
            if (metrics.horizontalAdvance(word) > maxWordWidth)
                word = metrics.elidedText(word, Qt::ElideMiddle, maxWordWidth);
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

void show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    log(text);
    QMessageBox box(icon, title, QString(), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ZuiListMessage"));
    box.setTextFormat(Qt::PlainText);
    const QScreen *screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // Room for the icon, the margins and the frame beside the widest word.
    const int maxWordWidth = std::max(200, (screen ? screen->availableGeometry().width() : 1280) - 240);
    // The label's font decides how wide the text gets, so the text is set only after the box
    // exists. Should Qt's internal label not be found under this name, the box's own font is
    // measured.
    const auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    box.setText(narrowed(shortened(text), label ? label->fontMetrics() : box.fontMetrics(), maxWordWidth));
    box.exec();
}

} // namespace ZuiListMessage
