#pragma once
// Descriptions of the output picture formats: what the format box offers for
// each (depths, compression, embedding, alpha) and the largest picture the
// format holds. Plain records; the box tells the kinds apart by qobject_cast.
#include <QObject>
#include <QString>
#include <climits>

class FileFormat : public QObject
{
    Q_OBJECT
public:
    // Capability bits of `flags`.
    enum Flag
    {
        Depth8 = 0x001,
        Depth16 = 0x002,
        Depth32 = 0x004,
        Embed = 0x010,
        Common = 0x040, // set for JPEG, PNG, TIFF and PSD; nothing reads it
        Compression = 0x080,
        Alpha = 0x100, // the alpha channel is kept
    };

    FileFormat();
    ~FileFormat() override;

    QString filter;    // the file-dialog filter, also the text the box shows
    QString extension; // lower case, no dot; the box's key
    bool listed = true;
    int depth = 8;
    bool embed = false;
    bool alpha = false;
    int flags = Depth8;
    int maxWidth = INT_MAX;
    int maxHeight = INT_MAX;
};

class FileFormatJPEG : public FileFormat
{
    Q_OBJECT
public:
    FileFormatJPEG();
};

class FileFormatPNG : public FileFormat
{
    Q_OBJECT
public:
    FileFormatPNG();
};

class FileFormatTIFF : public FileFormat
{
    Q_OBJECT
public:
    FileFormatTIFF();
};

// Photoshop documents: "psd" holds at most 30000 pixels a side, the large
// document "psb" 300000; the limits follow the extension last chosen.
class FileFormatPSD : public FileFormat
{
    Q_OBJECT
public:
    FileFormatPSD();
    // "psd" or "psb"; both allow 300000 x 300000.
    void SetExtension(const QString &ext);
};

class FileFormatEXR : public FileFormat
{
    Q_OBJECT
public:
    FileFormatEXR();
};

class FileFormatHDR : public FileFormat
{
    Q_OBJECT
public:
    FileFormatHDR();
};

class FileFormatZRO : public FileFormat
{
    Q_OBJECT
public:
    FileFormatZRO();
};

class FileFormatDPX : public FileFormat
{
    Q_OBJECT
public:
    FileFormatDPX();
};
