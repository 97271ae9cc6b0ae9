/*
 * Builds the HTML summary of a picture group, with its count, focal, speed and aperture ranges,
 * first date and time span, along with the group's title and the icons the table names.
 * summaryPicture reduces each ImageDef to the few values needed, groupSummaryHtml gathers them
 * into SummaryRange objects, and the text functions format the results. Zero stands for an unknown
 * value in the ranges and the capture times. The icons are requested by URL and served from a
 * cache by summaryIcon.
 */
#include "Vistamer2/groups/GroupSummary.h"

#include "ZMath/FractionText.h"
#include "ZImage/picture/ImageDef.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QImage>

#include <cmath>
#include <limits>

namespace {
// Literals passed here are wrapped in QT_TRANSLATE_NOOP at the call, so that the translation tools
// find them; their context has to stay "UIGroup" to match this lookup.
QString tr(const char *text)
{
    return QCoreApplication::translate("UIGroup", text);
}

// Only the low 32 bits are used, read as unsigned: -2147483648 becomes 2147483648, a moment in
// January 2038, rather than a date in 1901.
QDateTime localTime(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(static_cast<uint32_t>(seconds)), Qt::LocalTime);
}

QString fractionText(double x)
{
    char buffer[64];
    // fromLatin1 copies the characters, so the result does not depend on the local buffer.
    return QString::fromLatin1(FractionText(x, buffer, 16000));
}
} // namespace

SummaryPicture summaryPicture(const ImageDef &def)
{
    SummaryPicture p;
    // Despite its name, focalKnown tells whether the picture has EXIF data at all, and it gates
    // the speed and aperture as well as the focal length.
    p.focalKnown = def.hasExif;
    p.focal35mm = def.exif.focal35mm;
    p.speed = def.exif.speed;
    p.aperture = def.exif.aperture;
    p.lensType = def.GetLensModel();
    p.dateTime = def.exif.dateTime;
    return p;
}

void SummaryRange::take(double x)
{
    // An unknown value (0) neither starts nor restarts a range.
    if (x == 0.0 || !std::isfinite(x))
        return;
    // A smallest of 0 means that nothing has been taken yet. The first value sets both ends, which
    // is why the tests after it can be exclusive: 24, 0, 70, 35 gives 24 to 70.
    if (smallest == 0.0)
        smallest = largest = x;
    else if (x < smallest)
        smallest = x;
    else if (x > largest)
        largest = x;
}

QString groupStateText(int detectionState)
{
    switch (detectionState) {
    case -2: return tr(QT_TRANSLATE_NOOP("UIGroup", "Detection not launched yet"));
    case -1: return tr(QT_TRANSLATE_NOOP("UIGroup", "Detection in progress"));
    case 0: return tr(QT_TRANSLATE_NOOP("UIGroup", "No panorama found in this group"));
    case 1: return tr(QT_TRANSLATE_NOOP("UIGroup", "1 panorama found"));
    // Counts of two and more arrive here; the negative states and the singular have their own
    // texts above.
    default: return tr(QT_TRANSLATE_NOOP("UIGroup", "%1 panoramas found")).arg(detectionState);
    }
}

QString groupTitleText(int number, int detectionState)
{
    return tr(QT_TRANSLATE_NOOP("UIGroup", "Group %1 - %2")).arg(number).arg(groupStateText(detectionState));
}

QString focalRangeText(const SummaryRange &focal, bool fisheye)
{
    QString text;
    // The low end alone picks the format for both ends: 24 to 70 gives "24mm-70mm", while 4.25 to
    // 8 gives "4.25mm-8.00mm". A range that took no value gives "0mm".
    if (std::floor(focal.smallest) == focal.smallest) {
        const qlonglong lo = static_cast<qlonglong>(focal.smallest);
        text = focal.largest == focal.smallest
                   ? QStringLiteral("%1mm").arg(lo)
                   : QStringLiteral("%1mm-%2mm").arg(lo).arg(static_cast<qlonglong>(focal.largest));
    } else {
        text = focal.largest == focal.smallest
                   ? QStringLiteral("%1mm").arg(focal.smallest, 0, 'f', 2)
                   : QStringLiteral("%1mm-%2mm").arg(focal.smallest, 0, 'f', 2).arg(focal.largest, 0, 'f', 2);
    }
    if (fisheye)
        text += QStringLiteral(" Fisheye");
    return text;
}

QString speedRangeText(const SummaryRange &speed)
{
    // Both ends are copies of values taken, not results of arithmetic, so an exact comparison is
    // enough to detect a single speed.
    if (speed.largest == speed.smallest)
        return fractionText(speed.smallest);
    return QStringLiteral("%1-%2").arg(fractionText(speed.smallest), fractionText(speed.largest));
}

// One decimal is kept even for whole numbers: 2.8 to 11 gives "F2.8-F11.0".
QString apertureRangeText(const SummaryRange &aperture)
{
    if (aperture.largest == aperture.smallest)
        return QStringLiteral("F%1").arg(aperture.smallest, 3, 'f', 1);
    return QStringLiteral("F%1-F%2").arg(aperture.smallest, 3, 'f', 1).arg(aperture.largest, 3, 'f', 1);
}

// Expects earliest not to be after latest. The detail shrinks as the span grows: hours and minutes
// within one date, days and hours up to 9 days, days alone beyond that.
QString timeLapseText(int64_t earliest, int64_t latest)
{
    const QDateTime first = localTime(earliest);
    const QDateTime last = localTime(latest);
    // Counts changes of calendar date, not periods of 24 hours: 23:56 to 00:04 is one day although
    // only 480 seconds passed.
    const qint64 days = first.date().daysTo(last.date());
    const qint64 seconds = first.secsTo(last);
    QString text;
    if (days > 1)
        text += tr(QT_TRANSLATE_NOOP("UIGroup", "%1 Days ")).arg(days);
    else if (days == 1)
        text += tr(QT_TRANSLATE_NOOP("UIGroup", "%1 Day ")).arg(1);
    if (days <= 9) {
        // Beside a day count, the whole hours past the span's whole days
        // (23:00 to 01:00 the next date: 2; a 25-hour span: 1).
        const qint64 hours = days > 0 ? (seconds % 86400) / 3600 : seconds / 3600;
        if (hours > 1)
            text += tr(QT_TRANSLATE_NOOP("UIGroup", "%1 Hours ")).arg(hours);
        else if (hours == 1)
            text += tr(QT_TRANSLATE_NOOP("UIGroup", "%1 Hour ")).arg(1);
    }
    if (days == 0) {
        // 10:00 to 12:05 is 7500 seconds: two hours above, then 300 / 60 = 5 here, giving "2 Hours
        // 5 Mins".
        const qint64 minutes = (seconds % 3600) / 60;
        if (minutes > 1)
            text += tr(QT_TRANSLATE_NOOP("UIGroup", "%1 Mins")).arg(minutes);
        else if (minutes == 1)
            text += tr(QT_TRANSLATE_NOOP("UIGroup", "%1 Min")).arg(1);
        else
            text += tr(QT_TRANSLATE_NOOP("UIGroup", "&lt; 1 Min"));
    }
    return text;
}

QString pictureCountText(int count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count <= 1 ? tr(QT_TRANSLATE_NOOP("UIGroup", "image"))
                                                             : tr(QT_TRANSLATE_NOOP("UIGroup", "images")));
}

QString groupSummaryHtml(const QVector<SummaryPicture> &pictures, const QLocale &locale, double devicePixelRatio)
{
    SummaryRange focal, speed, aperture;
    bool fisheye = false, lacksExif = false;
    // These starting values are not real times; anyTime guards their use, so a group without
    // capture times shows an empty date and duration.
    int64_t earliest = std::numeric_limits<int32_t>::max(), latest = 0;
    bool anyTime = false;
    for (const SummaryPicture &p : pictures) {
        if (p.focalKnown) {
            focal.take(p.focal35mm);
            speed.take(p.speed);
            aperture.take(p.aperture);
            // One picture with lens type 1 is enough to mark the whole group's focal text as
            // fisheye.
            fisheye = fisheye || p.lensType == 1;
        } else {
            // A single picture without EXIF data replaces all the range rows with the "No exif
            // information" line, since the ranges would not describe the whole group.
            lacksExif = true;
        }
        // A picture without capture time does not date the group.
        if (p.dateTime != 0) {
            anyTime = true;
            earliest = std::min(earliest, p.dateTime);
            latest = std::max(latest, p.dateTime);
        }
    }
    const int count = pictures.size();
    QString html = QStringLiteral("<TABLE width='100%' cellpadding='0' border='0'>"
                                  "<TR><TD width='40'> <img src='UI:exif_nb_image.png' width='32'/> </TD>"
                                  "<TD valign='middle'>%1</TD></TR>")
                       .arg(pictureCountText(count));
    // An empty group takes neither branch and shows only its count row.
    if (count > 0 && !lacksExif) {
        const QString dateFormat = QStringLiteral("%1 %2").arg(locale.dateFormat(QLocale::ShortFormat),
                                                               locale.timeFormat(QLocale::ShortFormat));
        const QString date = anyTime ? locale.toString(localTime(earliest), dateFormat) : QString();
        const QString lapse = anyTime ? timeLapseText(earliest, latest) : QString();
        // The five texts go through one arg call, which replaces the markers in a single pass, so
        // a percent sign inside a value is not taken for another marker.
        html += QStringLiteral(
                    "<TR><TD width='40'> <img src='UI:exif_focal.png' title='Focal' width='32'/> </TD>"
                    "<TD valign='middle'>%1</TD></TR>"
                    "<TR><TD><img src='UI:exif_speed.png' title='Speed' width='32'/></TD>"
                    "<TD valign='middle'>%2</TD></TR>"
                    "<TR><TD><img src='UI:exif_aperture.png' title='Aperture' width='32'/></TD>"
                    "<TD valign='middle'>%3</TD></TR>"
                    "<TR><TD><img src='UI:exif_date.png' title='Date' width='32'/></TD>"
                    "<TD valign='middle'>%4</TD></TR>"
                    "<TR><TD><img src='UI:exif_duration.png' title='Time Laps' width='32'/></TD>"
                    "<TD valign='middle'>%5</TD></TR>")
                    .arg(focalRangeText(focal, fisheye), speedRangeText(speed), apertureRangeText(aperture),
                         date, lapse);
    } else if (count > 0) {
        html += QStringLiteral("<TR><TD colspan='2' valign='middle'>%1</TD></TR>")
                    .arg(tr(QT_TRANSLATE_NOOP("UIGroup", "No exif information")));
    }
    html += QStringLiteral("</TABLE>");
    // Only a ratio of exactly 2 selects the larger pictures; 1.5 keeps the plain ones. The
    // replacement touches every ".png" in the finished text, so it has to come after the rows are
    // added.
    if (devicePixelRatio == 2.0)
        html.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    return html;
}

// Returns an invalid QVariant for a name outside the exif icons or a picture that fails to load.
// The cache is shared by all calls and has no lock, so they have to come from one thread.
QVariant summaryIcon(const QUrl &name)
{
    static QHash<QString, QImage> decoded;
    const QString text = name.toString();
    // QUrl lower-cases the scheme, so "UI:exif_focal.png" arrives as "ui:exif_focal.png"; the
    // prefix is therefore rebuilt in capitals before loading.
    if (!text.startsWith(QLatin1String("ui:exif_"), Qt::CaseInsensitive))
        return QVariant();
    auto it = decoded.find(text);
    if (it == decoded.end()) {
        // "UI:" is the built-in pictures' search path: the name as written.
        const QImage image(QStringLiteral("UI:") + name.path());
        // A failure is not cached, so the next request tries to load the picture again.
        if (image.isNull())
            return QVariant();
        it = decoded.insert(text, image);
    }
    return it.value();
}
