#pragma once
// Projects damaged by tests: a tag-text project cut short, and the numeric
// attributes of an XML project's element that a sweep of damaged values sets.
#include <QByteArray>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QStringList>

namespace VoxTest {

// A tag-text project's bytes cut just after the line that closes its second
// picture's "Image" section (empty when it holds fewer than two).
inline QByteArray cutAfterSecondPicture(const QByteArray &project)
{
    const int second = project.indexOf("</Image>", project.indexOf("</Image>") + 1);
    return second < 0 ? QByteArray() : project.left(project.indexOf('\n', second) + 1);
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
