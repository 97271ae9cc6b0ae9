#pragma once
// Element lookups shared by the project readers: the first child of a name,
// and the children of a name in document order; and the whole-number reading
// of an attribute written as a real.
#include <QDomElement>
#include <QLatin1String>

#include <cmath>
#include <cstdint>
#include <limits>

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

// A real read from a project truncated towards zero; values beyond the range
// of int32_t stop at its ends and a text that was not a number reads as 0, so a
// damaged attribute never converts out of range.
inline int32_t truncatedInt(double v)
{
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    if (t <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(t);
}

} // namespace ProjectDom
