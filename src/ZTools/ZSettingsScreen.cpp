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
// making anything: true when it is of a type Qt writes into a settings file
// and every length and count lies within the bytes that are there, so that
// nothing Qt's reader then allocates is larger than the file. The stream is
// Qt 4.0's ("@Variant"), whose type numbers QVariant maps as it reads;
// "@DateTime" holds one date and time in Qt 5.6's stream (dateTimeForm).
class StreamWalk
{
public:
    explicit StreamWalk(const QByteArray &bytes) : m_bytes(bytes) {}

    bool variant(int depth = 0)
    {
        quint32 type = 0;
        if (depth > kMaxDepth || !u32(type))
            return false;
        // Qt 4's numbers: a user type (127) by its name, the extended core
        // types (from 128) are Qt 5's from 31, the size policy (75) and the
        // GUI types after it one further on than Qt 5's.
        if (type == 127)
            return userType();
        if (type >= 128)
            type -= 97;
        else if (type == 75)
            type = 121;
        else if (type > 75 && type <= 86)
            type -= 1;
        return value(type, depth);
    }

    // The one value of "@DateTime": a date and time (a variant of that type,
    // its null flag, the day as 64 bits, the time, the kind: local, UTC, an
    // offset from UTC or a time zone).
    bool dateTimeForm()
    {
        quint32 type = 0;
        if (!u32(type) || type != 16 || !skip(1) || !skip(8) || !skip(4))
            return false;
        quint8 spec = 0;
        if (!u8(spec))
            return false;
        switch (spec) {
        case 0:
        case 1:
            return true;
        case 2:
            return skip(4);
        case 3:
            return timeZone();
        default:
            return false;
        }
    }

private:
    static constexpr int kMaxDepth = 8;
    static constexpr int kMaxCborDepth = 32;
    // Pixels of a picture (an image, a pixmap, an icon, a cursor's bitmap):
    // Qt's reader allocates them all, whatever the file's size.
    static constexpr quint64 kMaxPixels = quint64(1) << 24;

    bool skip(qint64 n)
    {
        if (n < 0 || n > m_bytes.size() - m_pos)
            return false;
        m_pos += int(n);
        return true;
    }
    bool u8(quint8 &v)
    {
        if (m_pos >= m_bytes.size())
            return false;
        v = quint8(m_bytes.at(m_pos++));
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
    // `n` items of `size` bytes each, the count first.
    bool array(qint64 size)
    {
        quint32 n = 0;
        return u32(n) && skip(qint64(n) * size);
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
    // A text read out (UTF-16, big-endian), for the texts whose value matters.
    bool text(QString &out)
    {
        const int from = m_pos + 4;
        if (!counted(true))
            return false;
        out.clear();
        for (int k = from; k + 1 < m_pos; k += 2)
            out += QChar(ushort((uchar(m_bytes.at(k)) << 8) | uchar(m_bytes.at(k + 1))));
        return true;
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
    // A value Qt 5 has no Qt 4 number for, named: its name with its final
    // zero byte, then the value.
    bool userType()
    {
        quint32 n = 0;
        if (!u32(n) || n == 0 || !skip(n) || m_bytes.at(m_pos - 1) != '\0')
            return false;
        const QByteArray name = m_bytes.mid(m_pos - int(n), int(n) - 1);
        if (name == "QUuid")
            return skip(16);
        if (name == "QPolygonF")
            return array(16);
        return false;
    }
    // Qt 4's date and time: day, time, and a kind (local: -1, 0, 1; UTC: 2;
    // an offset from UTC: 3, the offset itself not kept; a time zone: 4, as
    // Qt 5 writes one nested in a list or a map, the zone not kept).
    bool dateTime()
    {
        quint8 spec = 0;
        return skip(8) && u8(spec) && (qint8(spec) >= -1 && qint8(spec) <= 4);
    }
    // A time zone: its identifier, or a zone of a fixed offset from UTC
    // ("OffsetFromUtc", then its identifier, offset, name, abbreviation,
    // country and comment). Qt looks an identifier up as a file under the
    // system's zone folder: only a plain zone name may lead there (a path
    // out of it, to a pipe say, would hold the reader for ever).
    bool timeZone()
    {
        QString id;
        if (!text(id))
            return false;
        if (id == QLatin1String("OffsetFromUtc"))
            return counted(true) && skip(4) && counted(true) && counted(true) && skip(4) && counted(true);
        return plainZoneName(id);
    }
    static bool plainZoneName(const QString &id)
    {
        if (id.isEmpty() || id.startsWith(QLatin1Char('/')) || id.endsWith(QLatin1Char('/'))
            || id.contains(QLatin1String("//")))
            return false;
        for (const QChar c : id) {
            const ushort u = c.unicode();
            const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                || u == '-' || u == '+' || u == '/';
            if (!plain)
                return false;
        }
        return true;
    }
    bool colour()
    {
        if (m_pos >= m_bytes.size())
            return false;
        // Its kind (0 to 5), then alpha, red, green, blue and a pad.
        const qint8 kind = qint8(m_bytes.at(m_pos));
        return kind >= 0 && kind <= 5 && skip(11);
    }
    // A brush: its style and colour, then a gradient's stops and geometry
    // (linear: 4 numbers, radial: 5, conical: 3) or a texture's picture.
    bool brush()
    {
        quint8 style = 0;
        if (!u8(style) || !colour())
            return false;
        if (style == 24)
            return picture();
        if (style < 15)
            return true;
        if (style > 17)
            return false;
        quint32 kind = 0;
        if (!u32(kind) || kind != quint32(style - 15) || !array(8 + 11))
            return false;
        static const int numbers[] = {4, 5, 3};
        return skip(8 * numbers[kind]);
    }
    // A picture (an image, a pixmap, a bitmap, an icon): a mark (0: none,
    // 1: a PNG file follows), then the PNG file, chunk by chunk to its end.
    bool picture()
    {
        quint32 mark = 0;
        if (!u32(mark) || mark > 1)
            return false;
        if (mark == 0)
            return true;
        if (!skip(8) || m_bytes.mid(m_pos - 8, 8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
            return false;
        for (bool first = true;; first = false) {
            quint32 length = 0;
            if (!u32(length) || !skip(4))
                return false;
            const QByteArray kind = m_bytes.mid(m_pos - 4, 4);
            if (first) {
                quint32 width = 0, height = 0;
                if (kind != "IHDR" || length != 13 || !u32(width) || !u32(height) || width == 0 || height == 0
                    || quint64(width) * height > kMaxPixels || !skip(5))
                    return false;
            } else if (!skip(length)) {
                return false;
            }
            if (!skip(4))
                return false;
            if (kind == "IEND")
                return true;
        }
    }
    // One CBOR item: its head (major kind, then a count or value), then
    // what the count says; every count within the bytes left.
    bool cbor(int depth)
    {
        quint8 head = 0;
        if (depth > kMaxCborDepth || !u8(head))
            return false;
        const int major = head >> 5;
        const int info = head & 0x1f;
        if (info == 31) { // of no stated length, up to a break
            if (major == 2 || major == 3) {
                while (m_pos < m_bytes.size() && uchar(m_bytes.at(m_pos)) != 0xff)
                    if ((uchar(m_bytes.at(m_pos)) >> 5) != major || (uchar(m_bytes.at(m_pos)) & 0x1f) == 31
                        || !cbor(depth + 1))
                        return false;
            } else if (major == 4 || major == 5) {
                while (m_pos < m_bytes.size() && uchar(m_bytes.at(m_pos)) != 0xff)
                    if (!cbor(depth + 1) || (major == 5 && !cbor(depth + 1)))
                        return false;
            } else {
                return false;
            }
            return skip(1);
        }
        if (info >= 28)
            return false;
        quint64 arg = info;
        if (info >= 24) {
            arg = 0;
            for (int k = 0; k < (1 << (info - 24)); ++k) {
                quint8 b = 0;
                if (!u8(b))
                    return false;
                arg = (arg << 8) | b;
            }
        }
        const quint64 left = quint64(m_bytes.size() - m_pos);
        switch (major) {
        case 2:
        case 3:
            return arg <= left && skip(qint64(arg));
        case 4:
        case 5:
            if (arg > left)
                return false;
            for (quint64 k = 0; k < arg * (major == 5 ? 2 : 1); ++k)
                if (!cbor(depth + 1))
                    return false;
            return true;
        case 6:
            return cbor(depth + 1);
        default: // numbers and simple values: the head holds them
            return true;
        }
    }
    // Bytes holding one CBOR item, walked within their count.
    bool cborBytes()
    {
        const int from = m_pos + 4;
        if (!counted(false) || m_pos < from)
            return false;
        const QByteArray inner = m_bytes.mid(from, m_pos - from);
        StreamWalk walk(inner);
        return walk.cbor(0) && walk.m_pos == inner.size();
    }
    // A region: its bytes, empty or holding rectangles (10, their count,
    // each of 4 numbers).
    bool region()
    {
        quint32 n = 0;
        if (!u32(n))
            return false;
        if (n == 0)
            return true;
        quint32 id = 0, count = 0;
        return u32(id) && id == 10 && u32(count) && quint64(count) * 16 + 8 == n && skip(qint64(count) * 16);
    }
    bool jsonValue()
    {
        quint8 kind = 0;
        if (!u8(kind))
            return false;
        switch (kind) {
        case 0:    // null
        case 0x80: // undefined
            return true;
        case 1:
            return skip(1);
        case 2:
            return skip(8);
        case 3:
            return counted(true);
        case 4: // an array or an object, as JSON text
        case 5:
            return counted(false);
        default:
            return false;
        }
    }
    bool value(quint32 type, int depth)
    {
        switch (type) {
        case 0: // no value: Qt 4 wrote an empty text for it
            return counted(true);
        case 1:  // bool
        case 34: // char
        case 37: // unsigned char
        case 40: // signed char
            return skip(1);
        case 7:  // QChar
        case 33: // short
        case 36: // unsigned short
            return skip(2);
        case 2:   // int
        case 3:   // unsigned int
        case 14:  // QDate
        case 15:  // QTime
        case 38:  // float: single precision in Qt 4's stream
        case 121: // QSizePolicy
            return skip(4);
        case 4:  // qlonglong
        case 5:  // qulonglong
        case 6:  // double
        case 32: // long
        case 35: // unsigned long
        case 21: // QSize
        case 25: // QPoint
        case 82: // QVector2D
            return skip(8);
        case 77: // QTextLength: its kind and value
        case 83: // QVector3D
            return skip(12);
        case 19: // QRect
        case 22: // QSizeF
        case 23: // QLine
        case 26: // QPointF
        case 30: // QUuid
        case 84: // QVector4D
        case 85: // QQuaternion
            return skip(16);
        case 20: // QRectF
        case 24: // QLineF
            return skip(32);
        case 79: // QMatrix
            return skip(48);
        case 81: // QMatrix4x4, in single precision
            return skip(64);
        case 80: // QTransform
            return skip(72);
        case 16:
            return dateTime();
        case 10: // QString
        case 18: // QLocale, by its name
            return counted(true);
        case 12: // QByteArray
        case 17: // QUrl, encoded
        case 46: // QJsonObject, QJsonArray, QJsonDocument: JSON text
        case 47:
        case 48:
        case 87: // QColorSpace: its ICC profile
            return counted(false);
        case 11: // QStringList
            return items([this] { return counted(true); });
        case 49: // QByteArrayList
            return items([this] { return counted(false); });
        case 9: // QVariantList
            return items([this, depth] { return variant(depth + 1); });
        case 8:  // QVariantMap
        case 28: // QVariantHash
            return items([this, depth] { return counted(true) && variant(depth + 1); });
        case 13: { // QBitArray: the count of bits, then the bytes that hold them
            quint32 bits = 0;
            return u32(bits) && skip((qint64(bits) + 7) / 8);
        }
        case 27: // QRegExp: the pattern, case, syntax and minimality
            return counted(true) && skip(3);
        case 44: // QRegularExpression: the pattern and options
            return counted(true) && skip(4);
        case 29: { // QEasingCurve: kind, function, whether period, amplitude and overshoot follow
            quint8 kind = 0, config = 0;
            return u8(kind) && kind < 47 && skip(8) && u8(config) && (config == 0 || skip(24));
        }
        case 45:
            return jsonValue();
        case 53: // QCborValue, QCborArray, QCborMap: CBOR bytes
        case 54:
        case 55:
            return cborBytes();
        case 64: // QFont: family, point size, pixel size, hint, strategy, character set, weight, bits
            return counted(true) && skip(17);
        case 65: // QPixmap
        case 69: // QIcon
        case 70: // QImage
        case 73: // QBitmap
            return picture();
        case 66:
            return brush();
        case 67:
            return colour();
        case 68: // QPalette: three groups of 17 roles
            for (int k = 0; k < 3 * 17; ++k)
                if (!brush())
                    return false;
            return true;
        case 71: // QPolygon
            return array(8);
        case 86: // QPolygonF
            return array(16);
        case 72:
            return region();
        case 74: { // QCursor: its shape; a bitmap's pictures and hot spot
            quint8 high = 0, low = 0;
            if (!u8(high) || !u8(low) || high != 0 || (low > 21 && low != 24))
                return false;
            if (low != 24)
                return true;
            quint8 isPixmap = 0;
            return u8(isPixmap) && picture() && (isPixmap != 0 || picture()) && skip(8);
        }
        case 75: { // QKeySequence: up to four keys
            quint32 n = 0;
            return u32(n) && n <= 4 && skip(4 * qint64(n));
        }
        case 76: // QPen: style, width, brush, miter limit, dash pattern
            return skip(1) && skip(8) && brush() && skip(8) && array(8);
        case 78: // QTextFormat: its kind, then its properties by number
            return skip(4) && items([this, depth] { return skip(4) && variant(depth + 1); });
        default:
            return false;
        }
    }

    const QByteArray &m_bytes;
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
        StreamWalk walk(bytes);
        return qt4 ? walk.variant() : walk.dateTimeForm();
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

namespace {

// A settings file's path, on a line of its own so that a box never breaks it.
QString pathLine(const QString &path) { return QLatin1Char('\n') + QDir::toNativeSeparators(path) + QLatin1Char('\n'); }

} // namespace

QString shownKeys(const QStringList &keys)
{
    constexpr int kShown = 5;
    constexpr int kKeyChars = 60;
    QStringList shown;
    for (int k = 0; k < keys.size() && k < kShown; ++k) {
        QString key = keys[k];
        // Control characters a damaged key may hold are shown as "?".
        for (QChar &c : key)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = QLatin1Char('?');
        if (key.size() > kKeyChars)
            key = key.left(kKeyChars - 1) + QChar(0x2026);
        shown << key;
    }
    QString text = shown.join(QStringLiteral(", "));
    if (keys.size() > kShown)
        text += QCoreApplication::translate("ZSettingsManager", " and %1 more").arg(keys.size() - kShown);
    return text;
}

QString setAside(const QString &path, Failure *failure)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    file.close();
    const Screened screened = screen(bytes);
    if (screened.damagedKeys.isEmpty())
        return QString();
    const QString keys = shownKeys(screened.damagedKeys);
    QString copy = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".damaged-%1").arg(n);
    // The copy is as private as the file.
    QString reason;
    const bool copied = ZSave::writeFile(copy, bytes, &reason)
        && QFile::setPermissions(copy, QFileInfo(path).permissions());
    if (!copied || !ZSave::writeFile(path, screened.kept, &reason)) {
        if (failure)
            *failure = {keys, reason.isEmpty() ? QCoreApplication::translate("ZSettingsManager",
                                                                             "the copy's permissions could not be set")
                                               : reason};
        return QString();
    }
    return QCoreApplication::translate("ZSettingsManager",
                                       "The settings file%1held values that cannot be read: %2.\nThese settings were "
                                       "reset to their defaults; the file as it was is kept as%3")
        .arg(pathLine(path), keys, pathLine(copy).chopped(1));
}

namespace {

// What a file whose values could not be set aside holds, and what follows.
QString unscreenedMessage(const QString &path, const Failure &failure, const QString &outcome)
{
    return QCoreApplication::translate("ZSettingsManager",
                                       "The settings file%1holds values that cannot be read (%2) and they could not be "
                                       "set aside (%3), so %4")
        .arg(pathLine(path), failure.keys, failure.reason, outcome);
}

} // namespace

QString notReadMessage(const QString &path, const Failure &failure)
{
    return unscreenedMessage(path, failure,
                             QCoreApplication::translate("ZSettingsManager",
                                                         "the settings were not read: the program runs with its "
                                                         "default settings and will not save them."));
}

QString leftOutMessage(const QString &path, const Failure &failure)
{
    return unscreenedMessage(path, failure,
                             QCoreApplication::translate("ZSettingsManager",
                                                         "that file is left out: your own settings are read and "
                                                         "saved as usual."));
}

} // namespace ZSettingsScreen
