#pragma once
// A message box shortens in its middle ("…") a word wider than it can show,
// as it does a path in a deep folder. The tests' files lie in the build
// folder's own temporary folder, as deep as the build folder is, so a test
// that compares a message naming them puts each such shortened word back
// whole first: a word "L…R" becomes the first of the candidates that begins
// with L, ends with R and is longer than both; nothing else changes. The word
// joiners and no-break spaces that keep a path on one line read as nothing
// and as spaces.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace VoxTest {

inline QString wholeWords(QString shown, const QStringList &candidates)
{
    shown.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
    static const QRegularExpression kWord(QStringLiteral("\\S+"));
    const QChar ellipsis(0x2026);
    QString out;
    int last = 0;
    for (auto it = kWord.globalMatch(shown); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += shown.mid(last, m.capturedStart() - last);
        QString word = m.captured();
        const int cut = word.indexOf(ellipsis);
        if (cut >= 0 && word.indexOf(ellipsis, cut + 1) < 0) {
            const QString left = word.left(cut), right = word.mid(cut + 1);
            for (const QString &whole : candidates)
                if (whole.size() > left.size() + right.size() && whole.startsWith(left) && whole.endsWith(right)) {
                    word = whole;
                    break;
                }
        }
        out += word;
        last = m.capturedEnd();
    }
    return out + shown.mid(last);
}

// The same, with the words of the text the test expects as the candidates.
inline QString wholeWordsOf(const QString &shown, const QString &expected)
{
    static const QRegularExpression kSpace(QStringLiteral("\\s+"));
    return wholeWords(shown, expected.split(kSpace, Qt::SkipEmptyParts));
}

} // namespace VoxTest
