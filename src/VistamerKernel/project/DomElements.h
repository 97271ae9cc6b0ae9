#pragma once
// Element lookups shared by the project readers: the first child of a name,
// and the children of a name in document order.
#include <QDomElement>
#include <QLatin1String>

namespace ProjectDom {

inline QDomElement child(const QDomElement &parent, const char *name)
{
    return parent.firstChildElement(QLatin1String(name));
}

template <typename F> void forEach(const QDomElement &parent, const char *name, F &&f)
{
    const QString tag = QLatin1String(name);
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        f(e);
}

} // namespace ProjectDom
