#include "ZTools/ZSettingsScreen.h"

#include "ZTools/ZSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ZSettingsScreen {
namespace {

// ---- The INI text, split as QSettings splits it ----

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One logical line: the bytes [start, end) and the first "=" outside quotes
// (-1 when there is none).
struct IniLine
{
    int start = 0;
    int end = 0;
    int equals = -1;
};

// Hands out the logical lines of INI text one by one. Blank space and line
// ends between lines are passed over, and so are comments (from a ";"
// outside quotes to the end of the physical line). Inside double quotes a
// line end or ";" belongs to the line; a backslash takes the byte after it
// (a backslash before a line end continues the line, a CR LF or LF CR pair
// counting as one end).
class IniLines
{
public:
    IniLines(const QByteArray &text, int from) : m_text(text), m_pos(from) {}

    bool next(IniLine &line)
    {
        const int size = m_text.size();
        while (m_pos < size) {
            const char c = m_text.at(m_pos);
            if (isBlank(c) || isLineEnd(c)) {
                ++m_pos;
            } else if (c == ';') {
                while (m_pos < size && !isLineEnd(m_text.at(m_pos)))
                    ++m_pos;
            } else {
                break;
            }
        }
        if (m_pos >= size)
            return false;
        line = IniLine();
        line.start = m_pos;
        bool quoted = false;
        while (m_pos < size) {
            const char c = m_text.at(m_pos);
            if (!quoted && (isLineEnd(c) || c == ';'))
                break;
            ++m_pos;
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '=') {
                if (!quoted && line.equals < 0)
                    line.equals = m_pos - 1;
            } else if (c == '\\' && m_pos < size) {
                const char taken = m_text.at(m_pos++);
                if (isLineEnd(taken) && m_pos < size && isLineEnd(m_text.at(m_pos)) && m_text.at(m_pos) != taken)
                    ++m_pos;
            }
        }
        line.end = m_pos;
        return true;
    }

private:
    const QByteArray &m_text;
    int m_pos;
};

// The value of a hexadecimal digit, or -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = char(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// A key or section name as QSettings spells it, appended to `out`: "\" stands
// for "/", "%" and two hexadecimal digits for that character, "%U" and four
// for that UTF-16 unit. A "%" not followed by a well-formed number stays.
void appendKey(const QByteArray &text, int from, int to, QString &out)
{
    for (int i = from; i < to;) {
        const char c = text.at(i);
        if (c == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < to) {
            const bool wide = text.at(i + 1) == 'U';
            const int digitsAt = i + (wide ? 2 : 1), digits = wide ? 4 : 2;
            bool ok = false;
            const int unit = digitsAt + digits <= to ? text.mid(digitsAt, digits).toInt(&ok, 16) : 0;
            if (ok) {
                out += QChar(unit);
                i = digitsAt + digits;
                continue;
            }
        }
        out += QLatin1Char(c);
        ++i;
    }
}

// Reads a value's text [from, to) with its quotes and backslash escapes.
// Commas outside quotes make it a list; `items` then holds the list's items,
// otherwise the one text. Blanks around an item are dropped unless the item
// was quoted.
class IniValue
{
public:
    IniValue(const QByteArray &text, int from, int to, QTextCodec *codec)
        : m_text(text), m_pos(from), m_end(to), m_codec(codec)
    {
    }

    bool read(QStringList &items)
    {
        bool list = false;
        skipBlanks();
        while (m_pos < m_end) {
            const char c = m_text.at(m_pos);
            if (c == '\\') {
                ++m_pos;
                escape();
            } else if (c == '"') {
                ++m_pos;
                m_inQuotes = !m_inQuotes;
                m_quoted = true;
                if (!m_inQuotes)
                    skipBlanks();
            } else if (c == ',' && !m_inQuotes) {
                ++m_pos;
                list = true;
                finishItem(items);
                skipBlanks();
            } else {
                plainRun();
            }
        }
        finishItem(items);
        return list;
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_end && isBlank(m_text.at(m_pos)))
            ++m_pos;
    }

    void finishItem(QStringList &items)
    {
        if (!m_quoted) {
            int n = m_item.size();
            while (n > 0 && (m_item.at(n - 1) == QLatin1Char(' ') || m_item.at(n - 1) == QLatin1Char('\t')))
                --n;
            m_item.truncate(n);
        }
        items.append(m_item);
        m_item.clear();
        m_quoted = false;
    }

    // Bytes up to the next backslash, quote or comma (at least one), in the
    // file's encoding.
    void plainRun()
    {
        int stop = m_pos + 1;
        while (stop < m_end && m_text.at(stop) != '\\' && m_text.at(stop) != '"' && m_text.at(stop) != ',')
            ++stop;
        const char *bytes = m_text.constData() + m_pos;
        m_item += m_codec ? m_codec->toUnicode(bytes, stop - m_pos) : QString::fromLatin1(bytes, stop - m_pos);
        m_pos = stop;
    }

    // What follows a backslash: a named character (\n, \t, \" ...), "x" and
    // hexadecimal digits, octal digits, or a line end that continues the
    // value; any other byte is dropped with its backslash.
    void escape()
    {
        if (m_pos >= m_end)
            return;
        static const char names[] = "abfnrtv\"?'\\";
        static const char meant[] = "\a\b\f\n\r\t\v\"?'\\";
        const char c = m_text.at(m_pos++);
        if (const void *named = std::memchr(names, c, sizeof names - 1)) {
            m_item += QLatin1Char(meant[static_cast<const char *>(named) - names]);
        } else if (c == 'x') {
            if (m_pos < m_end && hexValue(m_text.at(m_pos)) >= 0)
                number(0, 16);
        } else if (c >= '0' && c <= '7') {
            number(quint32(c - '0'), 8);
        } else if (isLineEnd(c)) {
            if (m_pos < m_end && isLineEnd(m_text.at(m_pos)) && m_text.at(m_pos) != c)
                ++m_pos;
        }
    }

    // The digits of a numeric escape for as long as they go; the character
    // is the number's low 16 bits.
    void number(quint32 value, int base)
    {
        for (; m_pos < m_end; ++m_pos) {
            const int digit = hexValue(m_text.at(m_pos));
            if (digit < 0 || digit >= base)
                break;
            value = value * quint32(base) + quint32(digit);
        }
        m_item += QChar(ushort(value & 0xFFFFu));
    }

    const QByteArray &m_text;
    int m_pos;
    const int m_end;
    QTextCodec *const m_codec;
    QString m_item;
    bool m_inQuotes = false;
    bool m_quoted = false;
};

// ---- The typed values ----

// Walks one QDataStream value as QVariant's reader would read it, without
// making anything: true when it is of a known type and every length lies
// within the bytes.
class StreamWalk
{
public:
    StreamWalk(const QByteArray &bytes, bool qt4) : m_bytes(bytes), m_qt4(qt4) {}

    bool variant(int depth = 0)
    {
        quint32 type = 0;
        if (depth > kMaxDepth || !u32(type))
            return false;
        if (m_qt4) {
            // Qt 4's numbering: user types (127) and the GUI types other
            // than colours are refused; its extended core types (from 128)
            // are Qt 5's from 31.
            if (type == 127 || type == 75 || (type > 75 && type <= 86))
                return false;
            if (type >= 128)
                type -= 97;
        } else if (!skip(1)) { // the null flag
            return false;
        }
        return value(type, depth);
    }

private:
    static constexpr int kMaxDepth = 8;

    bool skip(qint64 n)
    {
        if (n < 0 || n > m_bytes.size() - m_pos)
            return false;
        m_pos += int(n);
        return true;
    }
    bool u32(quint32 &v)
    {
        if (m_bytes.size() - m_pos < 4)
            return false;
        v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | uchar(m_bytes.at(m_pos + k));
        m_pos += 4;
        return true;
    }
    // A text or byte array: a byte count (all ones: null), then the bytes.
    bool counted(bool text)
    {
        quint32 n = 0;
        if (!u32(n))
            return false;
        if (n == 0xFFFFFFFFu)
            return true;
        return !(text && (n & 1)) && skip(n);
    }
    template <class Item> bool items(Item item)
    {
        quint32 n = 0;
        if (!u32(n))
            return false;
        for (quint32 k = 0; k < n; ++k)
            if (!item())
                return false;
        return true;
    }
    bool dateTime()
    {
        if (!skip(m_qt4 ? 4 : 8) || !skip(4) || m_pos >= m_bytes.size())
            return false;
        // Local (-1, 0, 1), UTC (2) or an offset from UTC (3); time zones are refused.
        const qint8 spec = qint8(m_bytes.at(m_pos++));
        if (spec < -1 || spec > 3)
            return false;
        return spec != 3 || m_qt4 || skip(4);
    }
    bool value(quint32 type, int depth)
    {
        switch (type) {
        case 1:  // bool
        case 34: // char
        case 37: // unsigned char
        case 40: // signed char
            return skip(1);
        case 7:  // QChar
        case 33: // short
        case 36: // unsigned short
            return skip(2);
        case 2: // int
        case 3: // unsigned int
        case 15: // QTime
            return skip(4);
        case 4:  // qlonglong
        case 5:  // qulonglong
        case 6:  // double
        case 32: // long
        case 35: // unsigned long
        case 21: // QSize
        case 25: // QPoint
            return skip(8);
        case 38: // float: single precision in Qt 4's stream
            return skip(m_qt4 ? 4 : 8);
        case 19: // QRect
        case 22: // QSizeF
        case 26: // QPointF
            return skip(16);
        case 20: // QRectF
            return skip(32);
        case 14: // QDate
            return skip(m_qt4 ? 4 : 8);
        case 16:
            return dateTime();
        case 10:
            return counted(true);
        case 12:
            return counted(false);
        case 11: // QStringList
            return items([this] { return counted(true); });
        case 9: // QVariantList
            return items([this, depth] { return variant(depth + 1); });
        case 8:  // QVariantMap
        case 28: // QVariantHash
            return items([this, depth] { return counted(true) && variant(depth + 1); });
        case 67: { // QColor: its kind, then alpha, red, green, blue and a pad
            if (m_pos >= m_bytes.size())
                return false;
            const qint8 kind = qint8(m_bytes.at(m_pos));
            return kind >= 0 && kind <= 5 && skip(11);
        }
        default:
            return false;
        }
    }

    const QByteArray &m_bytes;
    const bool m_qt4;
    int m_pos = 0;
};

// The arguments of "@Rect(...)", "@Size(...)", "@Point(...)": `count`
// integers separated by single blanks.
bool integers(const QString &value, int open, int count)
{
    const QStringList args = value.mid(open + 1, value.size() - open - 2).split(QLatin1Char(' '));
    if (args.size() != count)
        return false;
    for (const QString &a : args) {
        bool ok = false;
        a.toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool decodes(const QString &value)
{
    if (!value.startsWith(QLatin1Char('@')) || !value.endsWith(QLatin1Char(')')))
        return true;
    const auto typed = [&value](const char *prefix) { return value.startsWith(QLatin1String(prefix)); };
    if (typed("@Variant(") || typed("@DateTime(")) {
        const bool qt4 = typed("@Variant(");
        const QByteArray bytes = value.mid(qt4 ? 9 : 10).toLatin1();
        return StreamWalk(bytes, qt4).variant();
    }
    if (typed("@Rect("))
        return integers(value, 5, 4);
    if (typed("@Size("))
        return integers(value, 5, 2);
    if (typed("@Point("))
        return integers(value, 6, 2);
    return true;
}

Screened screen(const QByteArray &data)
{
    Screened out;
    QTextCodec *codec = nullptr;
    int from = 0;
    if (data.startsWith("\xEF\xBB\xBF")) {
        codec = QTextCodec::codecForName("UTF-8");
        from = 3;
    }
    QString section; // with its trailing "/"; empty for the general section
    QList<IniLine> dropped;
    IniLines lines(data, from);
    IniLine line;
    while (lines.next(line)) {
        if (data.at(line.start) == '[') {
            int close = data.indexOf(']', line.start);
            if (close < 0 || close >= line.end)
                close = line.end;
            const QByteArray name = data.mid(line.start + 1, close - line.start - 1).trimmed();
            section.clear();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                continue;
            // "%general" names a group called "general".
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1));
            else
                appendKey(name, 0, name.size(), section);
            section += QLatin1Char('/');
            continue;
        }
        if (line.equals < 0)
            continue;
        QStringList items;
        IniValue(data, line.equals + 1, line.end, codec).read(items);
        if (std::all_of(items.cbegin(), items.cend(), decodes))
            continue;
        int keyEnd = line.equals;
        while (keyEnd > line.start && isBlank(data.at(keyEnd - 1)))
            --keyEnd;
        QString key = section;
        appendKey(data, line.start, keyEnd, key);
        out.damagedKeys.append(key);
        dropped.append(line);
    }
    out.kept = data;
    for (int k = dropped.size() - 1; k >= 0; --k)
        out.kept.remove(dropped[k].start, dropped[k].end - dropped[k].start);
    return out;
}

QString setAside(const QString &path, QString *failure)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    file.close();
    const Screened screened = screen(bytes);
    if (screened.damagedKeys.isEmpty())
        return QString();
    // Control characters a damaged key may hold are shown as "?".
    QString keys = screened.damagedKeys.join(QStringLiteral(", "));
    for (QChar &c : keys)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    const QString native = QDir::toNativeSeparators(path);
    QString copy = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".damaged-%1").arg(n);
    // The copy is as private as the file.
    QString reason;
    const bool copied = ZSave::writeFile(copy, bytes, &reason)
        && QFile::setPermissions(copy, QFileInfo(path).permissions());
    if (!copied || !ZSave::writeFile(path, screened.kept, &reason)) {
        if (failure)
            *failure = QCoreApplication::translate("ZSettingsManager",
                                                   "The settings file %1 holds values that cannot be read (%2) and "
                                                   "they could not be set aside (%3), so the settings were not read: "
                                                   "the program runs with its default settings and will not save "
                                                   "them.")
                           .arg(native, keys, reason);
        return QString();
    }
    return QCoreApplication::translate("ZSettingsManager",
                                       "The settings file %1 held values that cannot be read: %2. They were set "
                                       "aside and start on their defaults; the file as it was is kept as %3.")
        .arg(native, keys, QDir::toNativeSeparators(copy));
}

} // namespace ZSettingsScreen
