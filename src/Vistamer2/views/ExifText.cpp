/*
 * Formats a picture's EXIF time, held as epoch seconds, in the system locale's short form.
 */
#include "Vistamer2/views/ExifText.h"

#include "ZImage/picture/ImageDef.h"

#include <QDateTime>
#include <QLocale>

QString GetExifDateText(const ImageExifDatas &exif)
{
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(exif.dateTime), QLocale::ShortFormat);
}
