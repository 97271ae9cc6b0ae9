// ImageDef::ParseExif: the EXIF lists of a picture into its camera record.
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/CameraProperties.h"

#include "ZGFL/ZGFL_Metadata.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Leading numbers as the C library's scanf reads them (C locale): blanks are
// skipped, the number stops at the first character that cannot continue it.
struct Scanner
{
    // The scanner keeps its own UTF-8 copy, so the pointers handed to from_chars stay valid while
    // the reads move through it.
    QByteArray text;
    // Offset in bytes, not characters. A failed number read moves it over blanks at most, so the
    // caller can still test for a literal there.
    int pos = 0;
    explicit Scanner(const QString &s) : text(s.toUtf8()) {}
    void skipBlanks()
    {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
    // Leaves value untouched on failure, so a caller's preset default survives. Digits too long
    // even for long long count as a failure.
    bool readInt(int &value)
    {
        skipBlanks();
        const char *b = text.constData() + pos;
        const char *e = text.constData() + text.size();
        // from_chars refuses a leading plus sign, which scanf accepts, so it is stepped over by
        // hand.
        if (b < e && *b == '+')
            ++b;
        long long v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec != std::errc())
            return false;
        // Parsing in 64 bits and then clamping keeps big numbers defined: 5000000000 becomes
        // 2147483647 instead of wrapping.
        value = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        pos = static_cast<int>(r.ptr - text.constData());
        return true;
    }
    // Same contract as readInt. The decimal sign is a point whatever the system locale, so "2,8"
    // reads as 2 and leaves the position at the comma.
    bool readDouble(double &value)
    {
        skipBlanks();
        const char *b = text.constData() + pos;
        const char *e = text.constData() + text.size();
        if (b < e && *b == '+')
            ++b;
        auto r = std::from_chars(b, e, value, std::chars_format::general);
        if (r.ec != std::errc())
            return false;
        pos = static_cast<int>(r.ptr - text.constData());
        return true;
    }
    // A literal character of a format; a blank in a format matches any blanks.
    bool literal(char c)
    {
        // A blank succeeds even when no blank is present, so it can never be the reason a format
        // stops matching.
        if (c == ' ') {
            skipBlanks();
            return true;
        }
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

// Trailing text is ignored, so "50.0 mm" gives 50. Text without a leading number gives 0, which
// ParseExif treats as a missing value.
double leadingDouble(const QString &s)
{
    double v = 0.0;
    Scanner sc(s);
    return sc.readDouble(v) ? v : 0.0;
}

int leadingInt(const QString &s)
{
    int v = 0;
    Scanner sc(s);
    return sc.readInt(v) ? v : 0;
}

// A number or a quotient "a/b" as Qt reads doubles (0 for text that is not one).
double gpsPart(const QString &s)
{
    if (s.contains(QLatin1Char('/'))) {
        // value(1) yields an empty string when a part is missing, which converts to 0 and is
        // caught by the denominator test. "2997/100" gives 29.97.
        const QStringList p = s.split(QLatin1Char('/'));
        const double den = p.value(1).toDouble();
        return den != 0.0 ? p.value(0).toDouble() / den : 0.0;
    }
    return s.toDouble();
}

// Returns unsigned degrees: 48° 51' 29.5" is 48 + 51/60 + 29.5/3600 = 48.8582. The hemisphere is
// not applied here; it stays in the record's Ref strings. Text of another shape gives -9999.0, the
// record's mark for an absent position.
double gpsDegrees(const QString &value)
{
    // The single dot after the degrees accepts whatever one character stands for the degree sign.
    // Minutes and seconds may each be a quotient, which gpsPart resolves.
    static const QRegularExpression re(
        QStringLiteral("(\\d+).\\s+(\\d+(?:[\\.,/]\\d+)?)'\\s+(\\d+(?:[\\.,/]\\d+)?)\\\""));
    const QRegularExpressionMatch m = re.match(value);
    if (!m.hasMatch())
        return -9999.0;
    return m.captured(1).toDouble() + gpsPart(m.captured(2)) / 60.0 + gpsPart(m.captured(3)) / 3600.0;
}

// Takes a quotient or a plain decimal: "17550/100" gives 175.5. A zero denominator or unreadable
// text gives -9999.0, so a real direction of 0 stays distinct from an absent one.
double gpsDirection(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("(\\d+)([\\.,/]\\d+)"));
    const QRegularExpressionMatch m = re.match(value);
    if (m.hasMatch() && m.captured(2).contains(QLatin1Char('/'))) {
        // mid(1) drops the slash that the second group captured along with the digits.
        const double den = m.captured(2).mid(1).toDouble();
        return den != 0.0 ? m.captured(1).toDouble() / den : -9999.0;
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok ? v : -9999.0;
}

// Text of a user comment: the 8-byte character-code header is dropped, UTF-16
// comments are decoded in the block's byte order, and the text ends at the
// data's end even when the file gives no terminator.
QString userCommentText(const GFL_EXIF_ENTRYEX &e, bool bigEndian)
{
    if (!e.Data || e.DataLength <= 0)
        return QString();
    // The constructor copies the data by its stated length, so the trimming below never touches
    // the entry's own buffer.
    QByteArray bytes(e.Data, e.DataLength);
    if (bytes.size() >= 8) {
        const QByteArray head = bytes.left(8);
        if (head.startsWith("UNICODE")) {
            const QByteArray body = bytes.mid(8);
            QString s;
            // The i + 1 bound ignores an odd last byte, which cannot form a UTF-16 unit.
            for (int i = 0; i + 1 < body.size(); i += 2) {
                const uint8_t a = static_cast<uint8_t>(body[i]);
                const uint8_t b = static_cast<uint8_t>(body[i + 1]);
                // The bytes 00 46 are "F" in big-endian order, while 46 00 is the same letter in
                // little-endian order.
                const char16_t c = bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
                if (c == 0)
                    break;
                s.append(QChar(c));
            }
            return s;
        }
        // Bytes with none of these headers are kept whole, so a comment written without a
        // character code does not lose its first eight characters.
        if (head.startsWith("ASCII") || head.startsWith("JIS") || head == QByteArray(8, '\0'))
            bytes = bytes.mid(8);
    }
    // Cutting at the first zero byte keeps padding behind the terminator out of the text.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// Leaves the record alone when the comment has no "FOV:". Numbers and separators must be set apart
// by blanks: "FOV: 90 x 60 ~ 120" stores 90, 60 and 120.
void parseFov(ImageExifDatas &exif, const QString &comment)
{
    const int i = comment.indexOf(QLatin1String("FOV:"));
    if (i < 0)
        return;
    QString rest = comment.mid(i + 5);
    QTextStream in(&rest, QIODevice::ReadOnly);
    in.setLocale(QLocale::c());
    double a = 0, b = 0, c = 0;
    QString sep1, sep2;
    in >> a >> sep1 >> b >> sep2 >> c;
    exif.userFov1 = a;
    exif.userFov2 = b;
    // The third number counts only behind a "~"; with another separator, or none, userFov3 keeps
    // its earlier value.
    if (sep2 == QLatin1String("~"))
        exif.userFov3 = c;
}

} // namespace

// Tries whole numbers first, then decimals, then a leading integer, and moves on whenever a try
// yields zero.
float ParseExifRational(const QString &text)
{
    if (text.contains(QLatin1Char('/'))) {
        {
            Scanner sc(text);
            int a = 0, b = 0;
            if (sc.readInt(a) && sc.literal('/'))
                sc.readInt(b);
            if (a != 0 && b != 0)
                return static_cast<float>(a) / static_cast<float>(b);
        }
        // Reached by quotients with decimals: in "1.5/2" the integer read stops at the point and
        // finds no slash, so this second pass reads 1.5 and 2 and gives 0.75.
        Scanner sc(text);
        double a = 0, b = 0;
        if (sc.readDouble(a) && sc.literal('/'))
            sc.readDouble(b);
        const float fa = static_cast<float>(a), fb = static_cast<float>(b);
        if (fa != 0.0f && fb != 0.0f)
            return fa / fb;
    }
    if (text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(','))) {
        const float v = static_cast<float>(leadingDouble(text));
        if (v != 0.0f)
            return v;
    }
    return static_cast<float>(leadingInt(text));
}

// Works in three steps: the tag list fills the record and some locals, values that depend on
// several tags are derived after the loop, and the raw entries supply the user comment and maker
// block. With a null exifList the reset fields simply stay empty.
void ImageDef::ParseExif(ImageDef *def, const GFL_EXIF_DATA *exifList, const GFL_EXIF_DATAEX *rawList)
{
    if (!def)
        return;
    ImageExifDatas &x = def->exif;
    // This also discards the focal length and the hasExif flag that the constructor may have set
    // from the import settings.
    def->hasExif = false;
    def->exifText.clear();
    x.maker.clear();
    x.model.clear();
    x.sensorScale = x.focal35mm = x.speed = x.aperture = x.exposureValue = 0.0;
    x.iso = x.orientation = 0;
    x.dateTime = 0;
    // These are held back until the loop ends because tags may come in any order, and the focal
    // length and scale need several of them together. Zero means the tag was not seen or not
    // readable.
    double realFocal = 0.0, focal35 = 0.0;
    float shutter = 0.0f, resX = 0.0f, resY = 0.0f, unit = 0.0f, pixW = 0.0f, pixH = 0.0f;

    if (exifList) {
        // The labels are only marked by QT_TR_NOOP at the call sites; tr looks up the translation
        // here, at run time.
        auto item = [def](const char *label, const QString &value) {
            def->exifText += tr(label) + QStringLiteral(": \"") + value + QStringLiteral("\";");
        };
        for (uint32_t n = 0; n < exifList->NumberOfItems && exifList->ItemsList; ++n) {
            const GFL_EXIF_ENTRY &e = exifList->ItemsList[n];
            const QString value = e.Value ? QString::fromUtf8(e.Value) : QString();
            const QString name = e.Name ? QString::fromUtf8(e.Name) : QString();
            // The tag number alone picks the case, whatever block the entry belongs to. Cases that
            // end in continue skip the maker-note and GPS checks below, which therefore see only
            // the tags not handled here.
            switch (e.Tag) {
            case 271:
                x.maker = value;
                item(QT_TR_NOOP("Maker"), value);
                continue;
            case 272:
                x.model = value;
                item(QT_TR_NOOP("Model"), value);
                continue;
            case 274: {
                // The number is taken from the brackets behind a single word, so "top-left (1)"
                // gives 1; other shapes give 0.
                static const QRegularExpression re(QStringLiteral("^\\s*\\S+\\s+\\((-?\\d+)\\)"));
                const QRegularExpressionMatch m = re.match(value);
                x.orientation = m.hasMatch() ? m.captured(1).toInt() : 0;
                continue;
            }
            case 305: x.software = value; continue;
            case 33434:
                x.speed = ParseExifRational(value);
                item(QT_TR_NOOP("Exposure time"), value);
                continue;
            case 33437:
                x.aperture = static_cast<float>(leadingDouble(value));
                item(QT_TR_NOOP("F Number"), value);
                continue;
            case 34855:
                x.iso = leadingInt(value);
                item(QT_TR_NOOP("ISO"), value);
                continue;
            case 36867: {
                int v[6] = {0, 0, 0, 0, 0, 0};
                Scanner sc(value);
                const char seps[6] = {0, ':', ':', ' ', ':', ':'};
                int got = 0;
                // Reading stops at the first field that does not fit. "2021:05:03 14:30" gives got
                // = 5 with the seconds left at 0, and a bare date gives 3 and midnight.
                for (int k = 0; k < 6; ++k) {
                    if (k > 0 && !sc.literal(seps[k]))
                        break;
                    if (!sc.readInt(v[k]))
                        break;
                    ++got;
                }
                // Without at least a whole date there is no capture time
                // (mktime would turn the zeros into a year-0 date), and fields
                // outside the calendar are no date either (a hostile year
                // would overflow the calendar record).
                const bool inRange = v[0] >= 1 && v[0] <= 9999 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31
                    && v[3] >= 0 && v[3] <= 24 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 60;
                if (got >= 3 && inRange) {
                    std::tm t{};
                    // std::tm counts years from 1900 and months from 0, so 2021:05:03 is stored as
                    // 121, 4 and 3.
                    t.tm_year = v[0] - 1900;
                    t.tm_mon = v[1] - 1;
                    t.tm_mday = v[2];
                    t.tm_hour = v[3];
                    t.tm_min = v[4];
                    t.tm_sec = v[5];
                    // Zero tells mktime to take the fields as standard time instead of deciding
                    // about daylight saving itself.
                    t.tm_isdst = 0;
                    x.dateTime = static_cast<int64_t>(std::mktime(&t));
                } else {
                    x.dateTime = 0;
                }
                // The summary shows the file's own text even when it was refused as a date.
                item(QT_TR_NOOP("Date Time"), value);
                continue;
            }
            case 37377:
                shutter = ParseExifRational(value);
                item(QT_TR_NOOP("Shutter speed"), value);
                continue;
            case 37380:
                x.exposureBias = ParseExifRational(value);
                item(QT_TR_NOOP("Exposure bias value"), value);
                continue;
            case 37386:
                realFocal = leadingDouble(value);
                item(QT_TR_NOOP("Real focal length"), value);
                continue;
            case 40962:
                x.exifWidth = leadingInt(value);
                pixW = static_cast<float>(x.exifWidth);
                item(QT_TR_NOOP("Width"), value);
                continue;
            case 40963:
                x.exifHeight = leadingInt(value);
                pixH = static_cast<float>(x.exifHeight);
                item(QT_TR_NOOP("Height"), value);
                continue;
            case 41486:
                resX = ParseExifRational(value);
                item(QT_TR_NOOP("Focal plane res X"), value);
                continue;
            case 41487:
                resY = ParseExifRational(value);
                item(QT_TR_NOOP("Focal plane res Y"), value);
                continue;
            case 41488: {
                // Millimetres per resolution unit. Setting it at all records that the tag was
                // present; an unknown word counts as millimetres and adds nothing to the summary.
                unit = 1.0f;
                const char *word = nullptr;
                if (value.startsWith(QLatin1String("Inch"))) {
                    unit = 25.4f;
                    word = QT_TR_NOOP("inch");
                } else if (value.startsWith(QLatin1String("cm"))) {
                    unit = 10.0f;
                    word = QT_TR_NOOP("cm");
                } else if (value.startsWith(QLatin1String("um"))) {
                    unit = 0.001f;
                    word = QT_TR_NOOP("\xC2\xB5m");
                }
                if (word)
                    def->exifText += tr("Focal plan res. unit") + QLatin1Char(' ') + tr(word) + QLatin1Char(';');
                continue;
            }
            case 41989:
                focal35 = leadingDouble(value);
                item(QT_TR_NOOP("35mm f.length"), value);
                continue;
            default: break;
            }
            if (e.Flag == GFL_EXIF_MAKERNOTE_IFD) {
                if (name.startsWith(QLatin1String("LensID"))) {
                    x.lensId = value.trimmed();
                } else if (name == QLatin1String("ZenithEs")) {
                    double a = 0, b = 0;
                    Scanner sc(value);
                    if (sc.readDouble(a))
                        sc.readDouble(b);
                    x.zenithFirst = static_cast<float>(a);
                    x.zenithSecond = static_cast<float>(b);
                }
            }
            if (e.Flag == GFL_EXIF_GPS_IFD) {
                switch (e.Tag) {
                case 1: x.gpsLatitudeRef = value; break;
                case 2: x.gpsLatitude = gpsDegrees(value); break;
                case 3: x.gpsLongitudeRef = value; break;
                case 4: x.gpsLongitude = gpsDegrees(value); break;
                case 6: x.gpsAltitude = 0.0; break;
                case 16: x.gpsImgDirectionRef = value; break;
                case 17: x.gpsImgDirection = gpsDirection(value); break;
                default: break;
                }
            }
        }
        // The shutter speed tag is only a fallback, so an exposure time that was read is never
        // replaced, whichever tag came first.
        if (shutter != 0.0f && x.speed == 0.0)
            x.speed = shutter;
        if (focal35 != 0.0) {
            // The file's own 35 mm value takes precedence over the camera lookup and the sensor
            // geometry. With 75 here and a real focal length of 50 the scale is 1.5.
            x.focal35mm = focal35;
            // Without a real focal length the scale is unknown: 1.0, not a division by 0.
            x.sensorScale = realFocal != 0.0 ? focal35 / realFocal : 1.0;
            def->hasExif = true;
        } else if (realFocal != 0.0) {
            def->hasExif = true;
            // The lookup needs both maker and model, another reason to wait for the end of the
            // loop. Only a positive answer is used.
            const float s = CameraProperties::instance().GetSensorScale(x.maker, x.model);
            if (s > 0.0f) {
                x.sensorScale = s;
                x.focal35mm = realFocal * s;
            } else if (unit != 0.0f && resX != 0.0f && resY != 0.0f && pixW != 0.0f && pixH != 0.0f) {
                // Pixels divided by pixels per unit give the sensor side in millimetres. With 4000
                // x 3000 pixels at 2000 per cm, the sides are 20 and 15 mm, the diagonal is 25 and
                // the scale about 1.73.
                const float sw = pixW * unit / resX;
                const float sh = unit * pixH / resY;
                const float diag = std::sqrt(sw * sw + sh * sh);
                x.sensorScale = 43.266615305567875 / diag;
                x.focal35mm = realFocal * x.sensorScale;
            } else {
                x.sensorScale = 1.0;
                x.focal35mm = realFocal;
                // focal35mm holds the uncorrected focal length, but with the flag off GetFocal35mm
                // answers 0 instead of passing it on as an equivalent.
                def->hasExif = false;
            }
        } else {
            x.focal35mm = 50.0;
            x.sensorScale = 1.0;
            def->hasExif = false;
        }
        // Both must be non-zero, or the division or the logarithm would give an infinity. An
        // aperture of 2.8 at 1/250 s gives ln(7.84 * 250), about 7.58.
        if (x.speed != 0.0 && x.aperture != 0.0)
            x.exposureValue = std::log(x.aperture * x.aperture / x.speed);
        // mktime reports failure as -1, which is turned into the record's value for no capture
        // time.
        if (x.dateTime == -1)
            x.dateTime = 0;

        for (const GFL_EXIF_ENTRYEX *r = rawList ? rawList->Root : nullptr; r; r = r->Next) {
            if (r->Tag == 37510) {
                parseFov(x, userCommentText(*r, rawList->UseMsbf != 0));
            } else if (r->Tag == GFL_EXIF_MAKERNOTE_BLOCK_TAG && r->Ifd == GFL_EXIF_MAKERNOTE_IFD && r->Data
                       && r->DataLength > 0) {
                // Read as unsigned so that bytes of 128 and above keep their value in the
                // comparisons and the mask.
                const auto *d = reinterpret_cast<const uint8_t *>(r->Data);
                const int len = r->DataLength;
                x.makerBlockKind = d[0];
                // The length test guards the read of byte 6; other kinds leave the variant as it
                // was.
                if ((d[0] == 8 || d[0] == 9 || d[0] == 10) && len > 6)
                    x.makerBlockVariant = d[6] & 0x0F;
                // A block shorter than 128 bytes gives what it has; the rest stays 0.
                std::memset(x.makerBlockData, 0, sizeof x.makerBlockData);
                // A block of 100 bytes copies 4 bytes, and one of 128 or more copies the full 32.
                if (len > 96)
                    std::memcpy(x.makerBlockData, d + 96, std::min(len - 96, 32));
            }
        }
    }
    // Must come after the raw entries, since only they set the block kind. It also runs when there
    // was no tag list at all.
    if (x.makerBlockKind == 0)
        x.software.clear();
}

QString ImageExifDatas::GetDateText() const
{
    // fromSecsSinceEpoch yields local time, the counterpart of the mktime call that produced the
    // stored seconds.
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(dateTime), QLocale::ShortFormat);
}
