#pragma once
// A message box shortens in its middle ("…") a word wider than it can show,
// as it does a path in a deep folder. The tests' files lie in the build
// folder's own temporary folder, as deep as the build folder is, so the
// message-box helpers of the tests put each shortened path under that folder
// back whole before a test reads the text: a word "L…R" becomes the path in
// the temporary folder that begins with L and ends where R begins, followed by
// the rest of R. The word keeps its form: a path kept on one line by word
// joiners and no-break spaces comes back with them. Any other text stays as
// it is.
#include "Zui/ZuiListMessage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace VoxTest {

// The paths a shortened word "L…R" may stand for: those in the temporary
// folder that begin with `left`. Only the folders on the way to `left`, and
// everything below the entries that begin with it, are walked, so the
// thousands of entries other tests make there at the same time do not hide
// the path sought.
inline QStringList tempPathsBeginningWith(const QString &left)
{
    const QString temp = QDir(QDir::tempPath()).absolutePath();
    QStringList paths;
    if (temp.startsWith(left))
        paths << temp;
    QStringList folders{temp};
    while (!folders.isEmpty() && paths.size() < 500000) {
        const QString folder = folders.takeLast();
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const QString entry = folder + QLatin1Char('/') + name;
            const bool inside = entry.startsWith(left);
            if (inside)
                paths << entry;
            if ((inside || left.startsWith(entry + QLatin1Char('/'))) && QFileInfo(entry).isDir()
                && !QFileInfo(entry).isSymLink())
                folders << entry;
        }
    }
    return paths;
}

inline QString wholeTempPaths(const QString &shown)
{
    const QChar ellipsis(0x2026), joiner(0x2060), noBreakSpace(0x00A0);
    if (!shown.contains(ellipsis))
        return shown;
    static const QRegularExpression kWord(QStringLiteral("[^ \\n\\t]+"));
    QString out;
    int last = 0;
    for (auto it = kWord.globalMatch(shown); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += shown.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString word = m.captured();
        QString plain = word;
        plain.remove(joiner).replace(noBreakSpace, QLatin1Char(' '));
        const int cut = plain.indexOf(ellipsis);
        QString whole;
        if (cut >= 0 && plain.indexOf(ellipsis, cut + 1) < 0) {
            const QString left = plain.left(cut), right = plain.mid(cut + 1);
            // The path that begins with the left part and whose end the right
            // part begins with, over the longest stretch (something hidden
            // between them); what follows that end in the right part (more of
            // the path, punctuation) follows it in the word.
            int best = 0;
            for (const QString &path : tempPathsBeginningWith(left)) {
                if (left.size() >= path.size())
                    continue;
                for (int k = std::min<int>(right.size(), path.size() - left.size() - 1); k > best; --k)
                    if (right.startsWith(path.right(k))) {
                        best = k;
                        whole = path + right.mid(k);
                        break;
                    }
            }
        }
        if (whole.isEmpty())
            out += word;
        else
            out += plain == word ? whole : ZuiListMessage::unbrokenPaths(whole);
    }
    return out + shown.mid(last);
}

} // namespace VoxTest
