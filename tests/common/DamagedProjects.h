#pragma once
// Projects damaged by tests: a tag-text project cut short or without some of
// its sections, and the numeric attributes of an XML project's element that a
// sweep of damaged values sets.
#include <QByteArray>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

namespace VoxTest {

// A tag-text project's bytes cut just after the line that closes its second
// picture's "Image" section (empty when it holds fewer than two).
inline QByteArray cutAfterSecondPicture(const QByteArray &project)
{
    const int second = project.indexOf("</Image>", project.indexOf("</Image>") + 1);
    return second < 0 ? QByteArray() : project.left(project.indexOf('\n', second) + 1);
}

// A tag-text project's bytes without its sections named `name` (each with
// the blank line the writer puts after it): every one, or the `nth` (from 0).
inline QByteArray withoutSections(const QByteArray &project, const char *name, int nth = -1)
{
    const QRegularExpression section(QStringLiteral("<%1>\r\n.*?</%1>\r\n\r\n").arg(QLatin1String(name)),
                                     QRegularExpression::DotMatchesEverythingOption);
    QString text = QString::fromUtf8(project);
    QVector<QPair<int, int>> spans;
    for (auto it = section.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        spans.append({int(m.capturedStart()), int(m.capturedLength())});
    }
    for (int k = spans.size() - 1; k >= 0; --k)
        if (nth < 0 || k == nth)
            text.remove(spans[k].first, spans[k].second);
    return text.toUtf8();
}

// The attributes of `e` whose values are numbers: those a sweep of
// damaged values sets in turn.
inline QStringList numericAttributes(const QDomElement &e)
{
    QStringList names;
    const QDomNamedNodeMap attributes = e.attributes();
    for (int k = 0; k < attributes.count(); ++k) {
        const QDomAttr a = attributes.item(k).toAttr();
        bool numeric = false;
        a.value().toDouble(&numeric);
        if (numeric)
            names << a.name();
    }
    return names;
}

} // namespace VoxTest
