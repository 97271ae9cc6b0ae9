#pragma once
// ZImage: the in-memory bitmap of the system. One picture (or one piece of one)
// in a single block of pixel memory described by one GFL bitmap record: grey,
// RGB or RGBA with 8-bit, 16-bit or 32-bit float components. The bitmap either
// owns its pixels (lines padded to 4 bytes) or wraps memory the caller lent.
//
// Conversions between the nine depth/type combinations follow one fixed rule
// set (see ZImage_Copy.cpp and zipp/ZippDepth.h): 8 -> 16 is x257, 16 -> 8 is
// (v - (v >> 8) + 128) >> 8, float -> integer rounds half to even and clamps,
// luma uses the BT.601 weights, an added alpha is full.
//
// Failures are ZException with the messages "Invalid Bitmap", "Invalid
// Parameter" or "Not enough memory" and a location of module "ZImage".
#include "ZGFL/ZGFL.h"

#include <QSize>
#include <QString>
#include <cstdint>

class QImage;
class QPixmap;

// The feature detectors' float grey raster: `height` lines of `width` floats,
// one pointer per line (the detectors keep the lines contiguous).
struct RowImage
{
    int32_t height = 0;
    int32_t width = 0;
    float **rows = nullptr;
};

// Tone curves of the float normalisation, in the viewer's menu order.
enum ToneMapperMode {
    ToneMapperGamma16 = 0,    // "Tone mapper: Gamma 1.6"  f(v) = v^1.6
    ToneMapperGamma22 = 1,    // "Tone mapper: Gamma 2.2"  f(v) = v^2.2
    ToneMapperLinear = 2,     // "Tone mapper: Linear"     f(v) = v
    ToneMapperLogarithmic = 3 // "Tone mapper: Logarithmic" f(v) = log10(v + 1e-10)
};

class ZImage
{
public:
    // Type codes of the three handled pixel types (GFL bitmap types).
    static constexpr uint16_t Grey = GFL_GREY;
    static constexpr uint16_t RGB = GFL_RGB;
    static constexpr uint16_t RGBA = GFL_RGBA;

    ZImage() = default;
    ZImage(int width, int height, uint16_t type, int bits, bool clear = false, void *pixels = nullptr,
           int bytesPerLine = 0);
    ZImage(const ZImage &other);
    // RGBA 8-bit image from a 32-bit RGB or ARGB (not premultiplied) Qt image;
    // any other format: "Invalid Parameter".
    explicit ZImage(const QImage &image);
    ZImage &operator=(const ZImage &other); // deep copy (Copy)
    ~ZImage();

    // ---- Bitmap ----
    // Makes this image width x height of the given type and depth. Keeps the
    // current bitmap when size, type and depth already match and no memory is
    // lent. With `pixels` the bitmap wraps that memory (bytesPerLine as given).
    // Sizes must be at least 1 x 1 and lines must fit 32-bit byte counts
    // ("Invalid Parameter" otherwise).
    void Create(int width, int height, uint16_t type, int bits, bool clear = false, void *pixels = nullptr,
                int bytesPerLine = 0);
    // Releases the bitmap; lent memory is left untouched. Never fails.
    void Free();
    // Zeroes height x bytes per line bytes ("Invalid Bitmap" when empty).
    void Clear();
    static void CheckBitmap(ZImage &image) { image.Clear(); } // other name of Clear
    // Deep copy; the copy always owns its pixels. An empty source empties this.
    void Copy(const ZImage &source);
    // This image takes the other's bitmap as it is (no copy); the other is
    // left empty. Never fails.
    void Take(ZImage &other);

    bool IsEmpty() const { return bitmap == nullptr; }
    // Accessors of a non-empty image.
    int Width() const { return bitmap->Width; }
    int Height() const { return bitmap->Height; }
    uint16_t Type() const { return bitmap->Type; }
    int BitsPerComponent() const { return bitmap->BitsPerComponent; }
    int BytesPerLine() const { return int(bitmap->BytesPerLine); }
    int BytesPerPixel() const { return bitmap->BytesPerPixel; }
    int ComponentsPerPixel() const { return bitmap->ComponentsPerPixel; }
    uint8_t *Data() const { return bitmap->Data; }
    int LinePadding() const { return bitmap->LinePadding; } // row alignment in bytes
    // Address of pixel (x, y); no bounds check.
    uint8_t *PixelAddress(int x, int y) const
    {
        return bitmap->Data + ptrdiff_t(y) * bitmap->BytesPerLine + ptrdiff_t(x) * bitmap->BytesPerPixel;
    }

    // Decodes a picture file into this empty image; `keepDepth` keeps 16-bit
    // and float files so, otherwise 8 bits.
    void ID_Read(const QString &path, bool keepDepth);
    // As ID_Read, at the cheapest reduced scale the file's format offers that
    // still gives at least minWidth x minHeight (JPEG DCT scaling, camera RAW
    // at half size; other formats, and pictures smaller than that, at full
    // size; gflLoadBitmapReducedUTF8). Returns the size of the whole picture;
    // `scale` (may be null) receives the scale of this image to it, as
    // gflLoadBitmapReducedUTF8 gives it.
    QSize ID_ReadReduced(const QString &path, bool keepDepth, int minWidth, int minHeight, double *scale = nullptr);
    // Writes the bitmap as a TIFF scratch file that ID_Read reads back unchanged.
    void ID_WriteToCache(const QString &path);

    // ---- Copy and conversion ----
    // Converts the rectangle (srcX, srcY, width, height) into `destination` at
    // (destX, destY). The rectangle must lie inside this image and its copy
    // inside the destination ("Invalid Parameter").
    void CopyRectTo(int srcX, int srcY, int width, int height, ZImage &destination, int destX, int destY) const;
    // The whole image at (x, y), clipped at the destination's right and bottom.
    void CopyTo(ZImage &destination, int x, int y) const;
    // Destination becomes this image converted to `type` and `bits`; reused
    // (lent memory included) when it already has that size and format.
    void ConvertTo(ZImage &destination, uint16_t type, int bits) const;
    // Destination becomes a grey image of depth `bits` holding component `channel`.
    void ExtractChannel(ZImage &destination, int bits, int channel) const;
    void ExtractAlpha(ZImage &destination, int bits) const { ExtractChannel(destination, bits, 3); }
    // Places this image at (x, y): RGBA blended through its alpha, others copied.
    void BlendTo(ZImage &destination, int x, int y) const;
    // 32-bit ARGB Qt image of this image (unchanged when this image is empty).
    void ToQImage(QImage &image) const;
    void ToQPixmap(QPixmap &pixmap) const;

    // ---- Resizing, grey rasters, float statistics ----
    // Linear interpolation when growing in either direction, else area averaging.
    void ResizeTo(ZImage &destination, int width, int height) const;
    // The part [0, usedWidth) x [0, usedHeight) of this image (it may end
    // inside a pixel: a picture decoded at a reduced scale) resampled into
    // `destination` at width x height, by the same methods; the whole image
    // is ResizeTo. "Invalid Parameter" for a part outside the image.
    void ResizePartTo(ZImage &destination, int width, int height, double usedWidth, double usedHeight) const;
    void Resize(int width, int height);
    void ID_ReadResized(const QString &path, bool keepDepth, int width, int height);
    // Grey levels 0..255 as floats into a raster of this image's size.
    void GetGrey(RowImage &raster) const;
    // Widens [minimum, maximum] to the luminance range of a float image
    // (0.3 (R + B) + 0.4 G; alpha-0 and values below 1e-9 skipped).
    void GetMinMax(float &minimum, float &maximum, bool reset) const;
    static void GreyMinMax(const ZImage &image, float &minimum, float &maximum, bool reset)
    {
        image.GetMinMax(minimum, maximum, reset);
    }
    void NormalizeFloat(int mode);
    // Every component v becomes (f(v) - f(lo)) / (f(hi) - f(lo)) for the tone
    // curve f of `mode`; equal bounds map every component to 0.
    void NormalizeFloatRange(float lo, float hi, int mode);
    void BrightnessContrastGamma(float brightness, float contrast, float gamma);

    // ---- Fisheye and crop kernels ----
    // Finds the image circle of a circular fisheye in an 8-bit grey picture:
    // radius and centre offset from (width / 2, height / 2); returns the
    // confidence (0.2 when nothing was found, then radius is the half diagonal).
    double DetectCircle(double &radius, double &centerX, double &centerY) const;
    // The same search with a rising-then-falling edge rule, radii up to
    // min(width, height) and the caller's margin taken off the radius.
    double DetectCircleWithMargin(double &radius, double &centerX, double &centerY, double margin) const;
    // Unrolls the ring between the outer radius and r0 (8-bit sources) into a
    // strip of floor(pi R) columns and floor(R - r0) rows.
    void UnwrapPolar(int radius, double dx, double dy, double r0, ZImage &destination) const;
    // Blacks out everything outside the circle, in place (8, 16 or float).
    void CleanFisheyeData(double radius, double dx, double dy);
    // Equirectangular 8-bit grey view of the hemisphere of an equidistant
    // fisheye of radius a and s radius units per radian.
    void FisheyeToHemisphere(int a, float s, ZImage &destination) const;
    // Largest of 70 corner-diagonal rectangles inside the covered (alpha not 0)
    // part of an RGBA float picture; all 0 when none has an area.
    void AutoCropRect(float &xMin, float &xMax, float &yMin, float &yMax) const;
    static void ComputeAutoCrop(const ZImage &image, float &xMin, float &xMax, float &yMin, float &yMax)
    {
        image.AutoCropRect(xMin, xMax, yMin, yMax);
    }
    // Equalises an 8-bit RGB or RGBA picture through one histogram of its
    // colour values (alpha below 128 not counted, alpha copied).
    void EqualizeHistogram(ZImage &destination) const;

    GFL_BITMAP *bitmap = nullptr; // owned; null when empty
    bool ownsPixels = true;       // false while the bitmap wraps lent memory

private:
    // ID_Read (minWidth 0: full size) and ID_ReadReduced.
    QSize read(const QString &path, bool keepDepth, int minWidth, int minHeight, double *scale);
};
