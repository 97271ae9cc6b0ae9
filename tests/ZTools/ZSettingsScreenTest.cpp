// Damaged typed values of a settings file: set aside before Qt's reader sees
// them (which ends the process on some), the file as it was kept beside it,
// the other keys read as ever; the typed values Qt writes pass unchanged.
#include "common/WatchedPipe.h"
#include "ZTools/ZSave.h"
#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZSettingsScreen.h"

#include <QBitArray>
#include <QBitmap>
#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QDir>
#include <QEasingCurve>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLine>
#include <QLocale>
#include <QMatrix4x4>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QPolygon>
#include <QQuaternion>
#include <QRect>
#include <QRegExp>
#include <QRegion>
#include <QRegularExpression>
#include <QSize>
#include <QSizePolicy>
#include <QTemporaryDir>
#include <QTextFormat>
#include <QTimeZone>
#include <QTransform>
#include <QUrl>
#include <QUuid>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>
#include <QCborArray>
#include <QCborMap>
#include <QColorSpace>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A "@DateTime" of the time-zone kind, as QSettings spells it, for a zone of
// the given identifier (each byte escaped).
QByteArray zoneDateTime(const QString &id)
{
    QByteArray bytes("\0\0\0\x10\0\0\0\0\0\0\x25\x84\xe3\0\xa8\x88\x88\x03", 18);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((id.size() * 2) >> shift);
    for (const QChar c : id)
        bytes += char(c.unicode() >> 8) + QByteArray(1, char(c.unicode() & 0xff));
    QByteArray line("@DateTime(");
    for (const char b : bytes)
        line += QByteArray("\\x") + QByteArray::number(uchar(b), 16);
    return line + ')';
}

// Writes `values` with QSettings into `path`; what it wrote.
QByteArray writeWithQt(const QString &path, const QList<QPair<QString, QVariant>> &values)
{
    {
        QSettings ini(path, QSettings::IniFormat);
        for (const auto &v : values)
            ini.setValue(v.first, v.second);
    }
    return readAll(path);
}

const char kKept[] = "[general]\nname=Orvek\n[kernel]\nnbThread=3\n[ui]\nsize=@Size(5 6)\n";

} // namespace

// Polygons and lists declaring more elements than memory holds ended every
// start (SIGSEGV or an abort in Qt's reader); the other values here are
// damaged as well, if harmless to Qt. Each key is set aside and the rest of
// the file is read.
TEST(ZSettingsScreen, DamagedTypedValuesAreSetAside)
{
    const struct
    {
        const char *name;
        QByteArray line;
        QString key;
    } cases[] = {
        // The two files of the report: a polygon of 2 019 047 223 points, a
        // polygon of 825 229 353 points.
        {"variant", QByteArray("x=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)"), QStringLiteral("application/x")},
        {"datetime", QByteArray("foo=@DateTime(\\0\\0\\0Vx10\\0)"), QStringLiteral("application/foo")},
        // A text list of 2^31 texts, as an item of a list, and spelt with escapes.
        {"text list", QByteArray("l=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)"), QStringLiteral("application/l")},
        {"list item", QByteArray("l=a, @Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)"), QStringLiteral("application/l")},
        {"escaped", QByteArray("l=\\x40Var\"iant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\""), QStringLiteral("application/l")},
        // A text longer than the stream, a user type, a colour of no known kind,
        // maps nested beyond any settings page, a time zone, a size of three numbers.
        {"long text", QByteArray("t=@Variant(\\0\\0\\0\\n\\0\\0\\x1\\0\\0\\x41)"), QStringLiteral("application/t")},
        {"user type", QByteArray("u=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x4QPen\\0)"), QStringLiteral("application/u")},
        {"colour", QByteArray("c=@Variant(\\0\\0\\0\\x43\\x42H\\0\\0)"), QStringLiteral("application/c")},
        {"nested", QByteArray("m=@Variant(") + QByteArray("\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\0").repeated(10)
                       + QByteArray("\\0\\0\\0\\x2\\0\\0\\0\\x5)"),
         QStringLiteral("application/m")},
        {"time zone", QByteArray("z=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8b\\xd3\\x2\\xd4\\x93\\xc0\\x4)"),
         QStringLiteral("application/z")},
        {"size", QByteArray("s=@Size(1 2 3)"), QStringLiteral("application/s")},
        // Found by fuzzing the settings file: the polygons with raw bytes in
        // their counts, and a date and time running on into a second typed form.
        {"fuzz raw bytes", QByteArray("x=@Variant(\\0\\0\\0\\[Gx\xc8\xca?\\x80\\0\\0)"),
         QStringLiteral("application/x")},
        {"fuzz count", QByteArray("optim_showAdvao=@DateTime(\\0\\0\\0Vx#10\\0)"),
         QStringLiteral("application/optim_showAdvao")},
        {"fuzz run-on", QByteArray("foo=@DateTime(\\0\\0\\0Vx10\\g=@Variant(\\0\\0\\0\\x87?\\x80\\0\\0)"),
         QStringLiteral("application/foo")},
        {"fuzz control key", QByteArray("\x01o=@DateTime(\\0\\0\\0Vx10\\0)"), QStringLiteral("application/?o")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        const QByteArray damaged = QByteArray("[application]\n") + c.line + "\n" + kKept;
        writeAll(path, damaged);
        ZSettingsManager s(path);
        EXPECT_TRUE(s.refusal().isEmpty());
        EXPECT_EQ(s.setAside(), QStringLiteral("The settings file\n%1\nheld values that cannot be read: %2.\nThese "
                                               "settings were reset to their defaults; the file as it was is kept "
                                               "as\n%1.damaged")
                                    .arg(path, c.key));
        EXPECT_EQ(readAll(path + QStringLiteral(".damaged")), damaged);
        EXPECT_EQ(readAll(path), QByteArray("[application]\n\n") + kKept);
        QStringList keys = s.settings.allKeys();
        keys.sort();
        EXPECT_EQ(keys, (QStringList{QStringLiteral("kernel/nbThread"), QStringLiteral("name"), QStringLiteral("ui/size")}));
        EXPECT_EQ(s.value(QStringLiteral("kernel/nbThread"), 0), 3);
        EXPECT_EQ(s.settings.value(QStringLiteral("ui/size")), QVariant(QSize(5, 6)));
    }
}

// The issue's file byte for byte: 48 bytes, and the damaged copy is never
// overwritten: a second damaged file is kept under the next free name.
TEST(ZSettingsScreen, DamagedCopiesAreKeptUnderFreeNames)
{
    const QByteArray issue("[application]\nx=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\n");
    ASSERT_EQ(issue.size(), 48);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    for (const char *copy : {".damaged", ".damaged-2", ".damaged-3"}) {
        writeAll(path, issue);
        ZSettingsManager s(path);
        EXPECT_TRUE(s.setAside().endsWith(QStringLiteral("kept as\n%1%2").arg(path, QLatin1String(copy))));
        EXPECT_EQ(readAll(path + QLatin1String(copy)), issue);
        EXPECT_EQ(s.value(QStringLiteral("application/x"), 5), 5);
    }
    // The screened file sets nothing aside again.
    EXPECT_TRUE(ZSettingsManager(path).setAside().isEmpty());

    // The copy keeps the file's permissions.
    writeAll(path, issue);
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(ZSettingsManager(path).setAside().isEmpty());
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".damaged-4")).permissions() & 0x0777,
              QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// When the values cannot be set aside (here the disk refuses to sync), the
// file is not read at all and stays as it was.
TEST(ZSettingsScreen, ValuesThatCannotBeSetAsideKeepTheFileUnread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QByteArray issue("[application]\nx=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\ny=2\n");
    writeAll(path, issue);
    const ZSave::SyncCall previous = ZSave::setSyncCall([](int) {
        errno = EIO;
        return -1;
    });
    {
        ZSettingsManager s(path);
        ZSave::setSyncCall(previous);
        EXPECT_TRUE(s.setAside().isEmpty());
        EXPECT_TRUE(s.refusal().startsWith(
            QStringLiteral("The settings file\n%1\nholds values that cannot be read (application/x) and they "
                           "could not be set aside (")
                .arg(path)))
            << s.refusal().toStdString();
        EXPECT_EQ(s.value(QStringLiteral("application/y"), 0), 0);
        s.setValue(QStringLiteral("application/y"), 3);
    }
    ZSave::setSyncCall(previous);
    EXPECT_EQ(readAll(path), issue);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged")));
}

// What QSettings writes in its typed forms is read back unchanged, the file untouched.
TEST(ZSettingsScreen, TypedValuesQtWritesPass)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QVariantMap map{{QStringLiteral("a"), 1.5}, {QStringLiteral("b"), QVariantList{QColor(1, 2, 3), 4}}};
    const QList<QPair<QString, QVariant>> values = {
        {QStringLiteral("g/colour"), QColor(1, 2, 3)},
        {QStringLiteral("g/colourHsv"), QColor::fromHsv(10, 20, 30)},
        {QStringLiteral("g/when"), QDateTime(QDate(2026, 12, 21), QTime(10, 30), Qt::UTC)},
        {QStringLiteral("g/offset"), QDateTime(QDate(2026, 12, 21), QTime(10, 30), Qt::OffsetFromUTC, 3600)},
        {QStringLiteral("g/date"), QDate(2026, 1, 2)},
        {QStringLiteral("g/time"), QTime(3, 4, 5)},
        {QStringLiteral("g/bytes"), QByteArray("\x00\x01)", 3)},
        {QStringLiteral("g/rect"), QRect(1, 2, 3, 4)},
        {QStringLiteral("g/rectF"), QRectF(1.5, 2, 3, 4)},
        {QStringLiteral("g/size"), QSize(5, 6)},
        {QStringLiteral("g/sizeF"), QSizeF(5.5, 6)},
        {QStringLiteral("g/point"), QPoint(-7, 8)},
        {QStringLiteral("g/pointF"), QPointF(-7.5, 8)},
        {QStringLiteral("g/list"), QStringList{QStringLiteral("@a"), QStringLiteral("b, c")}},
        {QStringLiteral("g/variants"), QVariantList{QColor(Qt::red), QSize(1, 2), QStringLiteral("x")}},
        {QStringLiteral("g/map"), map},
        {QStringLiteral("g/float"), QVariant(1.25f)},
        {QStringLiteral("g/char"), QVariant(QChar(0x263A))},
        {QStringLiteral("g/long"), QVariant::fromValue<long>(-5)},
        {QStringLiteral("g/short"), QVariant::fromValue<short>(-6)},
        {QStringLiteral("g/uchar"), QVariant::fromValue<uchar>(7)},
        {QStringLiteral("g/ulonglong"), QVariant::fromValue<qulonglong>(8)},
        {QStringLiteral("g/text"), QStringLiteral("@Variant(\x01)")},
    };
    const QByteArray written = writeWithQt(path, values);
    ZSettingsManager s(path);
    EXPECT_TRUE(s.setAside().isEmpty()) << s.setAside().toStdString();
    EXPECT_EQ(readAll(path), written);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged")));
    for (const auto &v : values)
        EXPECT_EQ(s.settings.value(v.first), v.second) << v.first.toStdString();
}

// Every type QSettings writes in its typed forms: the values Qt writes pass
// the screen and leave the file byte for byte as it was (a font, a locale,
// an address and the like were once called damaged and moved aside).
TEST(ZSettingsScreen, ValuesOfEveryTypeQtWritesPass)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QLinearGradient linear(0, 0, 1, 1);
    linear.setColorAt(0, Qt::red);
    linear.setColorAt(1, Qt::blue);
    QRadialGradient radial(1, 2, 3, 4, 5);
    radial.setColorAt(0.5, Qt::green);
    QPen dashed(QBrush(linear), 2.5, Qt::DashLine);
    dashed.setDashPattern({1, 2, 3, 4});
    QPalette palette(Qt::green);
    palette.setBrush(QPalette::Window, QBrush(radial));
    QBitArray bits(13);
    bits.setBit(3);
    QEasingCurve elastic(QEasingCurve::OutElastic);
    elastic.setAmplitude(1.5);
    QTextCharFormat bold;
    bold.setFontWeight(75);
    const QBitmap mask = QBitmap::fromImage(QImage(8, 8, QImage::Format_Mono));
    const QList<QPair<QString, QVariant>> values = {
        {QStringLiteral("font"), QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold, true)},
        {QStringLiteral("url"), QUrl(QStringLiteral("https://example.org/a?b=c#d"))},
        {QStringLiteral("nullUrl"), QUrl()},
        {QStringLiteral("uuid"), QUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"))},
        {QStringLiteral("locale"), QLocale(QLocale::French, QLocale::Canada)},
        {QStringLiteral("bits"), bits},
        {QStringLiteral("pen"), dashed},
        {QStringLiteral("solidPen"), QPen(Qt::red)},
        {QStringLiteral("brush"), QBrush(Qt::blue, Qt::Dense3Pattern)},
        {QStringLiteral("gradient"), QBrush(linear)},
        {QStringLiteral("radial"), QBrush(radial)},
        {QStringLiteral("conical"), QBrush(QConicalGradient(1, 2, 30))},
        {QStringLiteral("texture"), QBrush(QPixmap::fromImage(image))},
        {QStringLiteral("palette"), palette},
        {QStringLiteral("regExp"), QRegExp(QStringLiteral("a.*b"), Qt::CaseInsensitive)},
        {QStringLiteral("regularExpression"),
         QRegularExpression(QStringLiteral("a+b"), QRegularExpression::CaseInsensitiveOption)},
        {QStringLiteral("easing"), elastic},
        {QStringLiteral("line"), QLine(1, 2, 3, 4)},
        {QStringLiteral("lineF"), QLineF(1.5, 2, 3, 4)},
        {QStringLiteral("polygon"), QPolygon(QVector<QPoint>{{1, 2}, {3, 4}})},
        {QStringLiteral("polygonF"), QPolygonF(QVector<QPointF>{{1.5, 2}, {3, 4}})},
        {QStringLiteral("region"), QRegion(0, 0, 10, 10) + QRegion(20, 20, 5, 5)},
        {QStringLiteral("emptyRegion"), QRegion()},
        {QStringLiteral("jsonValue"), QJsonValue(QJsonObject{{QStringLiteral("a"), 1}})},
        {QStringLiteral("jsonText"), QJsonValue(QStringLiteral("x"))},
        {QStringLiteral("jsonObject"), QJsonObject{{QStringLiteral("a"), QJsonArray{1, true}}}},
        {QStringLiteral("jsonArray"), QJsonArray{1, QStringLiteral("x")}},
        {QStringLiteral("jsonDocument"), QJsonDocument(QJsonArray{1, 2})},
        {QStringLiteral("cborArray"), QVariant::fromValue(QCborArray{1, QStringLiteral("two"), QCborMap{{3, 4.5}}})},
        {QStringLiteral("cborMap"), QVariant::fromValue(QCborMap{{1, 2}})},
        {QStringLiteral("byteArrays"), QVariant::fromValue(QByteArrayList{"a", "b"})},
        {QStringLiteral("matrix"), QMatrix(1, 2, 3, 4, 5, 6)},
        {QStringLiteral("transform"), QTransform(1, 2, 3, 4, 5, 6, 7, 8, 9)},
        {QStringLiteral("matrix4x4"), QMatrix4x4()},
        {QStringLiteral("vector2D"), QVector2D(1, 2)},
        {QStringLiteral("vector3D"), QVector3D(1, 2, 3)},
        {QStringLiteral("vector4D"), QVector4D(1, 2, 3, 4)},
        {QStringLiteral("quaternion"), QQuaternion(1, 2, 3, 4)},
        {QStringLiteral("sizePolicy"), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)},
        {QStringLiteral("textLength"), QTextLength(QTextLength::PercentageLength, 50)},
        {QStringLiteral("textFormat"), QVariant::fromValue<QTextFormat>(bold)},
        {QStringLiteral("keySequence"), QKeySequence(QStringLiteral("Ctrl+S, Alt+X"))},
        {QStringLiteral("image"), image},
        {QStringLiteral("nullImage"), QImage()},
        {QStringLiteral("pixmap"), QPixmap::fromImage(image)},
        {QStringLiteral("icon"), QIcon(QPixmap::fromImage(image))},
        {QStringLiteral("cursor"), QCursor(Qt::WaitCursor)},
        {QStringLiteral("bitmapCursor"), QCursor(mask, mask, 1, 2)},
        {QStringLiteral("colourSpace"), QVariant::fromValue(QColorSpace(QColorSpace::SRgb))},
        {QStringLiteral("zone"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone("Europe/Paris"))},
        {QStringLiteral("utcZone"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone("UTC"))},
        {QStringLiteral("zoneInList"),
         QVariantList{QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), QTimeZone("Europe/Paris"))}},
        {QStringLiteral("nullDateTime"), QDateTime()},
        {QStringLiteral("nothing"), QVariantMap{{QStringLiteral("none"), QVariant()}}},
        {QStringLiteral("nested"),
         QVariantMap{{QStringLiteral("font"), QFont(QStringLiteral("X"), 9)},
                     {QStringLiteral("keys"), QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+K")))},
                     {QStringLiteral("offset"), QDateTime(QDate(2020, 1, 2), QTime(3, 4), Qt::OffsetFromUTC, 60)},
                     {QStringLiteral("uuid"), QUuid()},
                     {QStringLiteral("list"), QVariantList{QUrl(QStringLiteral("x")), QPolygonF()}}}},
    };
    const QByteArray written = writeWithQt(path, values);
    {
        ZSettingsManager s(path);
        EXPECT_TRUE(s.setAside().isEmpty()) << s.setAside().toStdString();
        for (const auto &v : values)
            EXPECT_EQ(s.settings.value(v.first).userType(), v.second.userType()) << v.first.toStdString();
    }
    EXPECT_EQ(readAll(path), written);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged")));
}

// A date and time of a time zone names the zone; Qt reads the zone from a
// file of that name under the system's zone folder, so a name that leads
// out of it (to a named pipe, which held every start) is set aside, and
// only plain zone names pass.
TEST(ZSettingsScreen, ATimeZoneMustBeAPlainZoneName)
{
    const struct
    {
        QString id;
        bool passes;
    } cases[] = {
        {QStringLiteral("Europe/Paris"), true},
        {QStringLiteral("America/Argentina/Buenos_Aires"), true},
        {QStringLiteral("Etc/GMT+5"), true},
        {QStringLiteral("Etc/GMT-14"), true},
        {QStringLiteral("../../../tmp/pipe"), false},
        {QStringLiteral("/etc/localtime"), false},
        {QStringLiteral("Europe//Paris"), false},
        {QStringLiteral("Europe/"), false},
        {QStringLiteral("Europe/Par is"), false},
        {QStringLiteral("Europe/Paris."), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        writeAll(path, "[g]\nwhen=" + zoneDateTime(c.id) + "\n");
        ZSettingsManager s(path);
        EXPECT_EQ(s.setAside().isEmpty(), c.passes) << s.setAside().toStdString();
        EXPECT_EQ(s.contains(QStringLiteral("g/when")), c.passes);
    }

    // The zone a pipe: read, the pipe would hold the reader.
    QTemporaryDir dir;
    VoxTest::WatchedPipe pipe(dir.filePath(QStringLiteral("zone")));
    ASSERT_TRUE(pipe.made);
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    writeAll(path, "[g]\nwhen=" + zoneDateTime(QStringLiteral("../../../../../../../..") + dir.filePath(QStringLiteral("zone"))) + "\nkept=1\n");
    {
        ZSettingsManager s(path);
        EXPECT_EQ(s.value(QStringLiteral("g/kept"), 0), 1);
        EXPECT_FALSE(s.contains(QStringLiteral("g/when")));
        EXPECT_TRUE(s.value(QStringLiteral("g/when"), QDateTime()).isNull());
    }
    EXPECT_FALSE(pipe.opened());
}

// 5 000 damaged values: the message names five keys and how many more, and
// always says where the file as it was is kept.
TEST(ZSettingsScreen, ManyDamagedKeysAreCountedAndTheCopyNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QByteArray ini("[application]\n");
    for (int k = 0; k < 5000; ++k)
        ini += "key" + QByteArray::number(k) + "=@Variant(\\0\\0\\0\\[Gx87?\\x80\\0\\0)\n";
    writeAll(path, ini);
    ZSettingsManager s(path);
    EXPECT_EQ(s.setAside(),
              QStringLiteral("The settings file\n%1\nheld values that cannot be read: application/key0, "
                             "application/key1, application/key2, application/key3, application/key4 and 4995 "
                             "more.\nThese settings were reset to their defaults; the file as it was is kept as\n"
                             "%1.damaged")
                  .arg(path));
    EXPECT_EQ(readAll(path + QStringLiteral(".damaged")), ini);
}
