#include "ZTools/ZSettingsScreen.h"

#include "ZTools/ZIniReader.h"
#include "ZTools/ZSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace ZSettingsScreen {
namespace {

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
    int copied = 0; // the bytes before this have gone into `kept`
    for (const ZIniReader::Entry &e : ZIniReader::entries(data)) {
        const bool ok = e.isList ? std::all_of(e.items.cbegin(), e.items.cend(), decodes) : decodes(e.text);
        if (ok)
            continue;
        out.damagedKeys.append(e.key);
        out.kept.append(data.constData() + copied, e.begin - copied);
        copied = e.end;
    }
    out.kept.append(data.constData() + copied, data.size() - copied);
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
