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
#include <QDirIterator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace VoxTest {

// The paths a shortened word may stand for: the temporary folder, the
// folders in it, and what they hold (the first few thousand entries).
inline QStringList tempPathsShown()
{
    const QDir temp(QDir::tempPath());
    QStringList paths{temp.absolutePath()};
    QDirIterator it(temp.absolutePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    for (int n = 0; n < 5000 && it.hasNext(); ++n)
        paths << it.next();
    return paths;
}

inline QString wholeTempPaths(const QString &shown)
{
    const QChar ellipsis(0x2026), joiner(0x2060), noBreakSpace(0x00A0);
    if (!shown.contains(ellipsis))
        return shown;
    const QStringList paths = tempPathsShown();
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
            for (const QString &path : paths) {
                if (left.size() >= path.size() || !path.startsWith(left))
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
