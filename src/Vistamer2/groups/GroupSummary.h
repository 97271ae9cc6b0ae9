#pragma once
// Texts of a group card's title and summary: the detection state, the ranges
// of focal length, speed and aperture, the first capture date and the time
// lapse of the group's pictures, composed as the card's summary HTML.
#include <QLocale>
#include <QUrl>
#include <QVariant>
#include <QString>
#include <QVector>
#include <cstdint>

class ImageDef;

// What the summary needs of one picture.
struct SummaryPicture
{
    bool focalKnown = false; // the picture's focal length is known (EXIF or import settings)
    double focal35mm = 0.0;
    double speed = 0.0;    // exposure time, s (0: unknown)
    double aperture = 0.0; // F number (0: unknown)
    int32_t lensType = 0;  // 0 standard, 1 fisheye, 2 equirectangular
    int64_t dateTime = 0;  // capture time, seconds since 1970 (0: unknown)
};

SummaryPicture summaryPicture(const ImageDef &def);

// Smallest and largest of the known (non-zero) values taken in.
struct SummaryRange
{
    double smallest = 0.0, largest = 0.0;
    void take(double x);
    bool known() const { return smallest != 0.0; }
};

// "Detection not launched yet", "Detection in progress", "1 panorama found"...
QString groupStateText(int detectionState);
// "Group %1 - %2".
QString groupTitleText(int number, int detectionState);
// "24mm-70mm", "24.50mm-70.00mm", "50mm Fisheye".
QString focalRangeText(const SummaryRange &focal, bool fisheye);
// "1/250-1/60", "2".
QString speedRangeText(const SummaryRange &speed);
// "F5.6-F8.0", "F11.0".
QString apertureRangeText(const SummaryRange &aperture);
// "12 Days ", "1 Hour 30 Mins", "&lt; 1 Min": the span between two capture times.
QString timeLapseText(int64_t earliest, int64_t latest);
// "%1 image" / "%1 images".
QString pictureCountText(int count);
// The whole summary table; with a device pixel ratio of exactly 2 the icons
// come from their double-resolution files.
QString groupSummaryHtml(const QVector<SummaryPicture> &pictures, const QLocale &locale, double devicePixelRatio);

// The picture the summary names `name` ("UI:exif_focal.png", its
// double-resolution "@2x" one...), decoded once for every card (GUI thread);
// an invalid value for any other name.
QVariant summaryIcon(const QUrl &name);
