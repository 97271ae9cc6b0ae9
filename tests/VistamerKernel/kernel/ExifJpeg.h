#pragma once
// Writes a small JPEG whose EXIF block holds a shot time and a 35 mm focal
// length (the two values a picture description needs to report EXIF data
// and a time), or no EXIF block at all.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

inline bool writeExifJpeg(const QString &path, const char *dateTime, int focal35mm)
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::gray);
    if (!img.save(path, "JPEG"))
        return false;
    if (!dateTime)
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray jpeg = f.readAll();
    f.close();

    auto u16 = [](QByteArray &b, int v) { b.append(char(v >> 8)).append(char(v & 0xFF)); };
    auto u32 = [&](QByteArray &b, quint32 v) {
        u16(b, int(v >> 16));
        u16(b, int(v & 0xFFFF));
    };
    QByteArray tiff("MM\0*", 4);
    u32(tiff, 8);
    // IFD0 at 8: the EXIF IFD pointer.
    u16(tiff, 1);
    u16(tiff, 0x8769);
    u16(tiff, 4);
    u32(tiff, 1);
    u32(tiff, 26);
    u32(tiff, 0);
    // EXIF IFD at 26: DateTimeOriginal (text at 56) and FocalLengthIn35mmFilm.
    u16(tiff, 2);
    u16(tiff, 0x9003);
    u16(tiff, 2);
    u32(tiff, 20);
    u32(tiff, 56);
    u16(tiff, 0xA405);
    u16(tiff, 3);
    u32(tiff, 1);
    u16(tiff, focal35mm);
    u16(tiff, 0);
    u32(tiff, 0);
    tiff.append(QByteArray(dateTime).leftJustified(19, ' ', true)).append('\0');

    QByteArray app1("\xFF\xE1", 2);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    u16(app1, payload.size() + 2);
    app1 += payload;
    jpeg.insert(2, app1);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(jpeg) == jpeg.size();
}
