#include "ZTools/ZIniReader.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ZIniReader {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The position after the line end at `at`: a CR and an LF in either order
// make one line end.
int pastLineEnd(const char *bytes, int size, int at)
{
    const char first = bytes[at++];
    if (at < size && isLineEnd(bytes[at]) && bytes[at] != first)
        ++at;
    return at;
}

// ---- Step one: logical lines ----

struct Line
{
    int begin = 0;
    int end = 0;
    int equals = -1; // the first "=" outside quotes; -1 when there is none
};

class LineCutter
{
public:
    LineCutter(const QByteArray &bytes, int from) : m_bytes(bytes.constData()), m_size(bytes.size()), m_at(from) {}

    bool next(Line &line)
    {
        skipGaps();
        if (m_at >= m_size)
            return false;
        line = Line();
        line.begin = m_at;
        bool quoted = false;
        while (m_at < m_size) {
            const char c = m_bytes[m_at];
            if (c == '\\') {
                // Whatever follows is part of the line, a line end included.
                ++m_at;
                if (m_at < m_size)
                    m_at = isLineEnd(m_bytes[m_at]) ? pastLineEnd(m_bytes, m_size, m_at) : m_at + 1;
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted) {
                if (isLineEnd(c) || c == ';')
                    break;
                if (c == '=' && line.equals < 0)
                    line.equals = m_at;
            }
            ++m_at;
        }
        line.end = m_at;
        return true;
    }

private:
    // Blanks, empty lines and comments before the next line.
    void skipGaps()
    {
        for (;;) {
            while (m_at < m_size && (isBlank(m_bytes[m_at]) || isLineEnd(m_bytes[m_at])))
                ++m_at;
            if (m_at >= m_size || m_bytes[m_at] != ';')
                return;
            while (m_at < m_size && !isLineEnd(m_bytes[m_at]))
                ++m_at;
        }
    }

    const char *m_bytes;
    int m_size;
    int m_at;
};

// ---- Step two: names and values spelt out ----

// A section name or key: "\" stands for "/", "%" with two hexadecimal digits
// for that character and "%U" with four for that UTF-16 unit (as QByteArray
// reads a base-16 number: a sign, blanks around and a "0x" are taken too); a
// "%" that starts no such number is itself. Bytes are Latin-1.
QString nameText(const char *bytes, int size)
{
    QString out;
    out.reserve(size);
    int at = 0;
    while (at < size) {
        const char c = bytes[at];
        if (c == '\\') {
            out += QLatin1Char('/');
            ++at;
            continue;
        }
        if (c == '%' && at + 1 < size) {
            const bool wide = bytes[at + 1] == 'U';
            const int digits = wide ? 4 : 2;
            const int from = at + (wide ? 2 : 1);
            if (from + digits <= size) {
                bool ok = false;
                const int code = QByteArray(bytes + from, digits).toInt(&ok, 16);
                if (ok) {
                    out += QChar(ushort(code));
                    at = from + digits;
                    continue;
                }
            }
        }
        out += QLatin1Char(c);
        ++at;
    }
    return out;
}

// The character of "\a", "\n", "\"" ...; 0 for any other letter.
char namedEscape(char c)
{
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\': return c;
    default: return 0;
    }
}

int digitValue(char c, int base)
{
    int d = base;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// A value: blanks before an item are dropped, and those after it unless it
// holds quotes or they come before its last escape; quotes group (and may
// span lines), an unquoted comma parts items; backslash escapes are C's,
// with "\x" and octal numbers running for as many digits as follow (the
// character keeps the low 16 bits), a backslash before a line end joins the
// lines and before any other character drops both.
class ValueReader
{
public:
    ValueReader(const char *bytes, int size, QTextCodec *codec) : m_bytes(bytes), m_size(size), m_codec(codec) {}

    void read(Entry &entry)
    {
        QStringList items;
        skipBlanks();
        while (m_at < m_size) {
            const char c = m_bytes[m_at];
            if (c == '\\') {
                escape();
            } else if (c == '"') {
                ++m_at;
                m_hasQuotes = true;
                m_inQuotes = !m_inQuotes;
                if (!m_inQuotes)
                    skipBlanks();
            } else if (c == ',' && !m_inQuotes) {
                ++m_at;
                items.append(takeItem());
                skipBlanks();
            } else {
                plainRun();
            }
        }
        items.append(takeItem());
        entry.isList = items.size() > 1;
        if (entry.isList)
            entry.items = items;
        else
            entry.text = items.first();
    }

private:
    void skipBlanks()
    {
        while (m_at < m_size && isBlank(m_bytes[m_at]))
            ++m_at;
    }

    // Bytes up to the next escape, quote or separating comma, through the
    // file's codec (Latin-1 without one).
    void plainRun()
    {
        const int from = m_at++;
        while (m_at < m_size) {
            const char c = m_bytes[m_at];
            if (c == '\\' || c == '"' || (c == ',' && !m_inQuotes))
                break;
            ++m_at;
        }
        if (m_codec)
            m_item += m_codec->toUnicode(m_bytes + from, m_at - from);
        else
            m_item += QLatin1String(m_bytes + from, m_at - from);
    }

    void escape()
    {
        ++m_at; // the backslash
        if (m_at < m_size) {
            const char c = m_bytes[m_at];
            if (const char named = namedEscape(c)) {
                m_item += QLatin1Char(named);
                ++m_at;
            } else if (isLineEnd(c)) {
                m_at = pastLineEnd(m_bytes, m_size, m_at);
            } else if (c == 'x') {
                ++m_at;
                if (m_at < m_size && digitValue(m_bytes[m_at], 16) >= 0)
                    number(16);
            } else if (digitValue(c, 8) >= 0) {
                number(8);
            } else {
                ++m_at; // an unknown escape stands for nothing
            }
        }
        m_keepBlanksBelow = m_item.size();
    }

    void number(int base)
    {
        uint code = 0;
        for (int d; m_at < m_size && (d = digitValue(m_bytes[m_at], base)) >= 0; ++m_at)
            code = (code * uint(base) + uint(d)) & 0xFFFFu;
        m_item += QChar(ushort(code));
    }

    QString takeItem()
    {
        QString item;
        item.swap(m_item);
        if (!m_hasQuotes) {
            int n = item.size();
            while (n > m_keepBlanksBelow && (item.at(n - 1) == QLatin1Char(' ') || item.at(n - 1) == QLatin1Char('\t')))
                --n;
            item.truncate(n);
        }
        m_hasQuotes = false;
        m_keepBlanksBelow = 0;
        return item;
    }

    const char *m_bytes;
    const int m_size;
    QTextCodec *const m_codec;
    int m_at = 0;
    QString m_item;
    bool m_inQuotes = false;
    bool m_hasQuotes = false;
    int m_keepBlanksBelow = 0;
};

// The key prefix a section header gives: "[General]" (any case) is the root
// section, "[%General]" the section "General" as written after the "%".
QString sectionPrefix(const char *bytes, const Line &line)
{
    const char *from = bytes + line.begin + 1;
    const void *close = std::memchr(from, ']', size_t(line.end - line.begin - 1));
    const int length = close ? int(static_cast<const char *>(close) - from) : line.end - line.begin - 1;
    const QByteArray name = QByteArray(from, length).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return QString();
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QLatin1String(name.constData() + 1, name.size() - 1) + QLatin1Char('/');
    return nameText(name.constData(), name.size()) + QLatin1Char('/');
}

} // namespace

QVector<Entry> entries(const QByteArray &ini)
{
    QVector<Entry> out;
    // A UTF-8 byte-order mark makes the values UTF-8. QSettings looks for a
    // section header after the mark, but a key on the file's first line
    // keeps it (and the blanks after it) in its name.
    const bool marked = ini.startsWith("\xEF\xBB\xBF");
    QTextCodec *codec = marked ? QTextCodec::codecForName("UTF-8") : nullptr;
    const char *bytes = ini.constData();
    LineCutter cutter(ini, marked ? 3 : 0);
    QString prefix;
    Line line;
    for (bool first = true; cutter.next(line); first = false) {
        if (bytes[line.begin] == '[') {
            prefix = sectionPrefix(bytes, line);
            continue;
        }
        if (line.equals < 0)
            continue;
        int keyBegin = line.begin;
        if (first && marked && std::all_of(bytes + 3, bytes + line.begin, isBlank))
            keyBegin = 0;
        int keyEnd = line.equals;
        while (keyEnd > keyBegin && isBlank(bytes[keyEnd - 1]))
            --keyEnd;
        Entry entry;
        entry.prefix = prefix;
        entry.key = prefix + nameText(bytes + keyBegin, keyEnd - keyBegin);
        entry.begin = line.begin;
        entry.end = line.end;
        ValueReader(bytes + line.equals + 1, line.end - line.equals - 1, codec).read(entry);
        out.append(entry);
    }
    return out;
}

QMap<QString, QVariant> read(const QByteArray &ini)
{
    const QVector<Entry> all = entries(ini);
    QVector<int> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&all](int a, int b) { return all[a].prefix < all[b].prefix; });
    QMap<QString, QVariant> out;
    for (int k : order) {
        const Entry &e = all[k];
        out.insert(e.key, e.isList ? QVariant(e.items) : QVariant(e.text));
    }
    return out;
}

} // namespace ZIniReader
