/*
 * Converts between numbers and text through one shared C-locale QLocale, apart from floats and
 * integers on output, which use to_chars and QString::number. The readers trim the text, and turn
 * a failed conversion into nullopt, so zero is never mistaken for a failure.
 */
#include "ZTools/ZNumber.h"

#include <charconv>

#include <QLocale>

namespace ZNumber {

namespace {
const QLocale &cLocale()
{
    static const QLocale c = [] {
        QLocale l = QLocale::c();
        // Without the reject option "1,234" would read as 1234; with it the text is refused.
        l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return l;
    }();
    return c;
}
} // namespace

std::optional<double> toDouble(QStringView text)
{
    bool ok = false;
    const double v = cLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<float> toFloat(QStringView text)
{
    bool ok = false;
    const float v = cLocale().toFloat(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<int> toInt(QStringView text)
{
    bool ok = false;
    // A value outside int fails too: "3000000000" gives nullopt here but is read by toInt64.
    const int v = cLocale().toInt(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<int64_t> toInt64(QStringView text)
{
    bool ok = false;
    const qlonglong v = cLocale().toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return int64_t(v);
}

QString fromDouble(double value) { return cLocale().toString(value, 'g', QLocale::FloatingPointShortest); }

QString fromFloat(float value)
{
    char text[32];
    // Works on the float itself, as 2.2f widened to double would print as 2.200000047683716.
    // to_chars writes no terminating zero, so the length comes from written.ptr.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
    return QString::fromLatin1(text, int(written.ptr - text));
}

QString fromDouble(double value, char format, int precision) { return cLocale().toString(value, format, precision); }

QString fromInt(int64_t value) { return QString::number(qlonglong(value)); }

} // namespace ZNumber
