/*
 * Fills in one record per picture format: each constructor overwrites the header's defaults, and a
 * field it leaves out keeps its default. Nothing checks the fields against each other, so a
 * format's starting depth and its Depth bits have to be kept in step by hand. The Photoshop record
 * also has a setter, because its extension can change after construction.
 */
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
    // Goes through the setter so that the size limits are stored together with the extension.
    SetExtension(QStringLiteral("psd"));
}

void FileFormatPSD::SetExtension(const QString &ext)
{
    // One limit for both forms: the render writes a large document (PSB)
    // by itself once a side reaches 30000 pixels, so the size controls may
    // go past that whichever form is stored now.
    extension = ext;
    maxWidth = 300000;
    maxHeight = 300000;
}

FileFormatEXR::FileFormatEXR()
{
    filter = tr("EXR by ILM (*.exr)");
    extension = QStringLiteral("exr");
    // The inherited depth of 8 would not match the flags below, which offer Depth32 alone.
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
    // flags is not assigned, so the inherited Depth8 stands: one depth, no compression, no alpha.
    extension = QStringLiteral("dpx");
}
