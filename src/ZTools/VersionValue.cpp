/*
 * Splits a version text into fields and compares, checks and words them. Fields stay as text and
 * are turned into numbers at each use, with 0 for a field that is absent or does not convert. The
 * last field carries the release stage, which displayText() and isRelease() read.
 */
#include "ZTools/VersionValue.h"

#include "ZTools/ZNumber.h"

#include <QRegularExpression>

namespace {
int fieldValue(const QStringList &fields, int i)
{
    if (i < 0 || i >= fields.size())
        return 0;
    return ZNumber::toInt(fields[i]).value_or(0);
}
} // namespace

VersionValue VersionValue::parse(const QString &text)
{
    // A run of separators counts as one, so "4.1..0" has three fields; an underscore is a word
    // character and does not separate.
    static const QRegularExpression separators(QStringLiteral("\\W+"));
    VersionValue v;
    v.m_text = text;
    v.m_fields = text.split(separators);
    return v;
}

VersionValue VersionValue::current() { return parse(QString::fromLatin1(CurrentText)); }

int VersionValue::field(int i) const { return fieldValue(m_fields, i); }

bool VersionValue::operator<(const VersionValue &other) const
{
    // Missing fields of the right operand count as 0.
    for (int i = 0; i < m_fields.size(); ++i) {
        // Compared as numbers, so 1.9 is below 1.10.
        const int a = field(i), b = other.field(i);
        if (a != b)
            return a < b;
    }
    return false;
}

bool VersionValue::operator<=(const VersionValue &other) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        const int a = field(i), b = other.field(i);
        if (a != b)
            return a < b;
    }
    // Equal throughout: "4.1.0" <= "4.1" holds.
    return true;
}

QString VersionValue::displayText() const
{
    if (m_fields.isEmpty())
        return QString();
    QStringList head = m_fields;
    const int stage = ZNumber::toInt(head.takeLast()).value_or(0);
    QString text = head.join(QLatin1Char('.'));
    if (stage < 100)
        text += QStringLiteral(" Internal %1").arg(stage);
    else if (stage < 200)
        text += QStringLiteral(" Alpha %1").arg(stage - 100);
    else if (stage < 300)
        text += QStringLiteral(" Beta %1").arg(stage - 200);
    else if (stage < 400)
        text += QStringLiteral(" RC %1").arg(stage - 300);
    return text;
}

QString VersionValue::majorMinor() const { return m_fields.value(0) + QLatin1Char('.') + m_fields.value(1); }

bool VersionValue::isRelease() const
{
    return !m_fields.isEmpty() && ZNumber::toInt(m_fields.last()).value_or(0) == 400;
}

bool VersionValue::isWellFormed() const
{
    if (m_fields.size() != 4)
        return false;
    for (const QString &f : m_fields) {
        // Nine digits stay within a 32-bit int.
        if (f.isEmpty() || f.size() > 9)
            return false;
        for (QChar c : f)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

bool isNewerVersion(const QString &text, const VersionValue &current)
{
    // An equal version is not newer.
    return !(VersionValue::parse(text) <= current);
}
