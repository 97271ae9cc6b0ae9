#pragma once
// ZIImageDef: the interface through which views and plug-ins use a picture
// description. The 20 operations keep this slot order, which plug-ins rely on;
// the object behind it is always an ImageDef.
#include <QString>
#include <QtPlugin>
#include <cstdint>

class QPixmap;
class ZImage;

class ZIImageDef
{
public:
    virtual ~ZIImageDef() = default; // 0
    // Pixmap of the thumbnail, owned by the description; a null pixmap (not a
    // null pointer) when the file gave no thumbnail.
    virtual QPixmap *GetThumbnailPixmap() = 0;       // 1
    virtual QString GetPath() const = 0;             // 2
    virtual QString GetFileName() const = 0;         // 3
    virtual QString GetFolder() const = 0;           // 4
    virtual int32_t GetHeight() const = 0;           // 5
    virtual int32_t GetWidth() const = 0;            // 6
    virtual int32_t GetComponents() const = 0;       // 7
    virtual int32_t GetBitsPerComponent() const = 0; // 8
    virtual bool HasExif() const = 0;                // 9
    virtual bool HasIccProfile() const = 0;          // 10
    virtual bool IsRaw() const = 0;                  // 11
    virtual float GetFocal35mm() const = 0;          // 12: 0 without camera data
    virtual int32_t GetLensModel() const = 0;        // 13
    virtual int64_t GetDateTime() const = 0;         // 14: 0 without camera data
    virtual float GetExposureValue() const = 0;      // 15: 0 without camera data
    // Pixel locks: the picture at width x height, 8 bits per channel or, with
    // fullDepth, the file's own depth. Every lock is paired with one unlock of
    // the same arguments; the bitmap stays valid until then.
    virtual ZImage *Lock(int32_t width, int32_t height, bool fullDepth) = 0; // 16
    virtual void Unlock(int32_t width, int32_t height, bool fullDepth) = 0;  // 17
    virtual ZImage *LockFullSize(bool fullDepth) = 0;                        // 18
    virtual void UnlockFullSize(bool fullDepth) = 0;                         // 19
};

Q_DECLARE_INTERFACE(ZIImageDef, "ZIImageDef")
