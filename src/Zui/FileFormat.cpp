#include "Zui/FileFormat.h"

#include <QCoreApplication>

FileFormat::FileFormat() = default;
FileFormat::~FileFormat() = default;

FileFormatJPEG::FileFormatJPEG()
{
    filter = tr("JPG/JPEG Joint Photographic Experts Group (*.jpg *.jpeg)");
    extension = QStringLiteral("jpg");
    flags = Depth8 | Common | Compression;
}

FileFormatPNG::FileFormatPNG()
{
    filter = tr("PNG Portable Network Graphics (*.png)");
    extension = QStringLiteral("png");
    flags = Depth8 | Depth16 | Common | Compression | Alpha;
}

FileFormatTIFF::FileFormatTIFF()
{
    filter = tr("TIFF Tagged Image File Format (*.tif *.tiff)");
    extension = QStringLiteral("tif");
    flags = Depth8 | Depth16 | Common | Compression | Alpha;
}

FileFormatPSD::FileFormatPSD()
{
    filter = tr("PSD/PSB Adobe Photoshop (*.psd *.psb)");
    embed = true;
    flags = Depth8 | Depth16 | Embed | Common | Compression;
    SetExtension(QStringLiteral("psd"));
}

void FileFormatPSD::SetExtension(const QString &ext)
{
    extension = ext;
    const int side = ext == QLatin1String("psb") ? 300000 : 30000;
    maxWidth = side;
    maxHeight = side;
}

FileFormatEXR::FileFormatEXR()
{
    filter = tr("EXR by ILM (*.exr)");
    extension = QStringLiteral("exr");
    depth = 32;
    flags = Depth32 | Compression | Alpha;
}

FileFormatHDR::FileFormatHDR()
{
    filter = tr("HDR Radiance (*.hdr)");
    extension = QStringLiteral("hdr");
    depth = 32;
    flags = Depth32 | Compression;
}

FileFormatZRO::FileFormatZRO()
{
    filter = tr("Orvek Raw (*.zro)");
    extension = QStringLiteral("zro");
    flags = Depth8 | Depth16 | Alpha;
}

FileFormatDPX::FileFormatDPX()
{
    filter = tr("Digital Picture Exchange (*.dpx)");
    extension = QStringLiteral("dpx");
}
