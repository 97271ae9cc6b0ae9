#include "ZTools/ZSettingsScreen.h"

#include "ZTools/ZSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>
#include <utility>

namespace ZSettingsScreen {
namespace {

// ---- The INI text as QSettings splits it ----

enum { Space = 0x1, Special = 0x2 };

int traits(char c)
{
    switch (c) {
    case '\t':
    case ' ':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

// One logical line from `pos`: its start and length (leading blanks and
// comment lines skipped, quotes and backslash-continued line ends inside)
// and the position of its first unquoted "=" (-1 when none).
bool readLine(const QByteArray &data, int &pos, int &lineStart, int &lineLen, int &equalsPos)
{
    const int dataLen = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < dataLen && (traits(data.at(lineStart)) & Space))
        ++lineStart;
    int i = lineStart;
    while (i < dataLen) {
        char ch = data.at(i);
        while (!(traits(ch) & Special)) {
            if (++i == dataLen)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < dataLen) {
                const char next = data.at(i++);
                if (i < dataLen) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < dataLen && (ch = data.at(i)) != '\n' && ch != '\r')
                    ++i;
                while (i < dataLen && (traits(data.at(i)) & Space))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// A key or section name as QSettings spells it: a backslash stands for "/",
// a percent sign with two hexadecimal digits for that character, and "%U"
// with four hexadecimal digits for that UTF-16 unit.
void unescapeKey(const QByteArray &key, int from, int to, QString &result)
{
    int i = from;
    while (i < to) {
        int ch = uchar(key.at(i));
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        if (first + digits <= to)
            ch = key.mid(first, digits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ch);
        i = first + digits;
    }
}

void chopTrailingBlanks(QString &s)
{
    int n = s.size();
    while (n > 0 && (s.at(n - 1) == QLatin1Char(' ') || s.at(n - 1) == QLatin1Char('\t')))
        --n;
    s.truncate(n);
}

// A value with its quotes and escapes: true when it is a list (unquoted
// commas), whose items are then in `list`; otherwise the text is in `text`.
bool unescapeValue(const QByteArray &str, int from, int to, QString &text, QStringList &list, QTextCodec *codec)
{
    static const char codes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                    {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && (str.at(i) == ' ' || str.at(i) == '\t'))
            ++i;
    };
    // An escape's number: hexadecimal or octal digits for as long as they go.
    auto number = [&](quint32 value, quint32 base) {
        while (i < to) {
            char ch = str.at(i);
            quint32 digit = 16;
            if (ch >= '0' && ch <= '7')
                digit = quint32(ch - '0');
            else if (base == 16 && ch >= '8' && ch <= '9')
                digit = quint32(ch - '0');
            else if (base == 16 && ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'f'))
                digit = quint32((ch | 0x20) - 'a' + 10);
            if (digit == 16)
                break;
            value = value * base + digit; // as Qt's reader, the character keeps the low 16 bits
            ++i;
        }
        text += QChar(ushort(value & 0xFFFFu));
    };
    skipBlanks();
    while (i < to) {
        const char c = str.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to)
                break;
            const char ch = str.at(i++);
            bool known = false;
            for (const auto &code : codes)
                if (ch == code[0]) {
                    text += QLatin1Char(code[1]);
                    known = true;
                    break;
                }
            if (known)
                continue;
            if (ch == 'x') {
                if (i >= to)
                    break;
                const char d = str.at(i);
                if ((d >= '0' && d <= '9') || ((d | 0x20) >= 'a' && (d | 0x20) <= 'f'))
                    number(0, 16);
            } else if (ch >= '0' && ch <= '7') {
                number(quint32(ch - '0'), 8);
            } else if (ch == '\n' || ch == '\r') {
                if (i < to) {
                    const char next = str.at(i);
                    if ((next == '\n' || next == '\r') && next != ch)
                        ++i;
                }
            } // any other escaped character is skipped
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(text);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            int j = i + 1;
            while (j < to && str.at(j) != '\\' && str.at(j) != '"' && str.at(j) != ',')
                ++j;
            if (codec)
                text += codec->toUnicode(str.constData() + i, j - i);
            else
                text += QLatin1String(str.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted)
        chopTrailingBlanks(text);
    if (isList)
        list.append(text);
    return isList;
}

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
    int pos = 0;
    if (data.startsWith("\xEF\xBB\xBF")) {
        codec = QTextCodec::codecForName("UTF-8");
        pos = 3;
    }
    QString section;
    QList<QPair<int, int>> dropped;
    int lineStart = 0, lineLen = 0, equalsPos = -1;
    while (readLine(data, pos, lineStart, lineLen, equalsPos)) {
        if (data.at(lineStart) == '[') {
            int close = data.indexOf(']', lineStart);
            if (close == -1 || close >= lineStart + lineLen)
                close = lineStart + lineLen;
            const QByteArray name = data.mid(lineStart + 1, close - lineStart - 1).trimmed();
            section.clear();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                continue;
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QLatin1String(name.constData() + 1);
            else
                unescapeKey(name, 0, name.size(), section);
            section += QLatin1Char('/');
            continue;
        }
        if (equalsPos == -1)
            continue;
        QString text;
        QStringList list;
        const bool isList = unescapeValue(data, equalsPos + 1, lineStart + lineLen, text, list, codec);
        const bool ok = isList ? std::all_of(list.cbegin(), list.cend(), decodes) : decodes(text);
        if (ok)
            continue;
        int keyEnd = equalsPos;
        while (keyEnd > lineStart && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
            --keyEnd;
        QString key = section;
        unescapeKey(data, lineStart, keyEnd, key);
        out.damagedKeys.append(key);
        dropped.append({lineStart, lineLen});
    }
    out.kept = data;
    for (int k = dropped.size() - 1; k >= 0; --k)
        out.kept.remove(dropped[k].first, dropped[k].second);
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
