#pragma once
// A message box shortens in its middle ("…") a word wider than it can show,
// as it does a path in a deep folder. The tests' files lie in the build
// folder's own temporary folder, as deep as the build folder is, so the
// message-box helpers of the tests put each shortened path under that folder
// back whole before a test reads the text: a word "L…R" whose cut begins in
// the temporary folder, or in a folder directly in it, and ends in the same
// folder's name becomes that folder followed by what R holds after it. The
// word keeps its form: a path kept on one line by word joiners and no-break
// spaces comes back with them. Any other text, a cut that ends deeper in the
// path among them, stays as it is.
#include "Zui/ZuiListMessage.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace VoxTest {

inline QString wholeTempPaths(const QString &shown)
{
    const QChar ellipsis(0x2026), joiner(0x2060), noBreakSpace(0x00A0);
    if (!shown.contains(ellipsis))
        return shown;
    // The temporary folder and the folders in it, the longest first.
    const QDir temp(QDir::tempPath());
    QStringList roots{temp.absolutePath()};
    for (const QString &name : temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        roots << temp.absoluteFilePath(name);
    std::sort(roots.begin(), roots.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });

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
            for (const QString &root : qAsConst(roots)) {
                if (left.size() >= root.size() || !root.startsWith(left))
                    continue;
                // The right part begins with the end of the folder's path,
                // the longest such end that leaves something hidden.
                for (int k = std::min<int>(right.size(), root.size() - left.size() - 1); k >= 1 && whole.isEmpty(); --k)
                    if (right.startsWith(root.right(k)))
                        whole = root + right.mid(k);
                if (!whole.isEmpty())
                    break;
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
