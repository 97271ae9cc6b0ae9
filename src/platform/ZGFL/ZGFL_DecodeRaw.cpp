// Camera RAW decoder over LibRaw: RGB at 16 bits with "keep depth", else at 8
// bits, with the load parameters' white balance, highlight mode, brightness,
// gamma and red/blue scaling. The red and blue scalings multiply the white
// balance multipliers that would otherwise be used (camera or daylight). A
// request for a reduced size that half the picture still reaches decodes at
// LibRaw's half size: each 2 x 2 block of the sensor's colour pattern gives
// one pixel, with no interpolation (sensors without such a pattern stay at
// full size).
#include "ZGFL_Decode.h"

#include <algorithm>
#include <cstring>
#include <libraw/libraw.h>
#include <memory>

namespace zgfl {
namespace {

// What LibRaw met while reading the picture data. It reports damaged data on
// stderr by default; here it is counted instead, and the caller gets an
// error, as with the other decoders: LibRaw goes on past a data error and
// would hand out whatever the missing or damaged part left in its buffers.
struct DataErrors
{
    bool endOfFile = false; // the file ended before the data did
    bool damaged = false;   // data that cannot be decoded, before the end
};

// LibRaw's data-error callback: the offset is -1 at the end of the file.
void noteDataError(void *data, const char *, const int offset)
{
    auto *errors = static_cast<DataErrors *>(data);
    if (offset < 0)
        errors->endOfFile = true;
    else
        errors->damaged = true;
}

struct RawFile
{
    std::unique_ptr<LibRaw> raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    DataErrors errors;
    RawFile() { raw->set_dataerror_handler(noteDataError, &errors); }
};

const char *const kTruncated = "truncated camera RAW file";
const char *const kDamaged = "damaged camera RAW file";

// A file cut short is known from its header alone: the picture data it
// declares runs past the file's end. Checked before anything is decoded, so
// that a cut file is refused as soon as its information is read (the import)
// and never decoded into a picture of whatever the missing part held.
GFL_ERROR checkExtent(LibRaw &raw)
{
    libraw_internal_data_t *internal = raw.get_internal_data_pointer();
    if (!internal || !internal->internal_data.input)
        return GFL_NO_ERROR;
    const int64_t fileSize = internal->internal_data.input->size();
    const int64_t offset = internal->unpacker_data.data_offset;
    const int64_t size = internal->unpacker_data.data_size;
    if (fileSize > 0 && offset > 0 && (offset >= fileSize || (size > 0 && offset + size > fileSize)))
        return refuse(GFL_ERROR_FILE_READ, kTruncated);
    return GFL_NO_ERROR;
}

// The end of a read of the picture data: LibRaw's result, and any data error
// it went on past.
GFL_ERROR dataResult(int code, const DataErrors &errors)
{
    if (errors.endOfFile || (code == LIBRAW_IO_ERROR && !errors.damaged))
        return refuse(GFL_ERROR_FILE_READ, kTruncated);
    if (errors.damaged)
        return refuse(GFL_ERROR_FILE_READ, kDamaged);
    return GFL_NO_ERROR;
}

void applyParams(LibRaw &raw, const DecodeRequest &rq)
{
    const GFL_LOAD_PARAMS &p = *rq.params;
    libraw_output_params_t &o = raw.imgdata.params;
    o.output_bps = rq.keepDepth ? 16 : 8;
    o.use_camera_wb = p.CameraRawUseCameraBalance ? 1 : 0;
    o.use_auto_wb = p.CameraRawUseAutomaticBalance ? 1 : 0;
    o.highlight = std::min<int>(p.CameraRawHighlight, 9);
    o.no_auto_bright = p.CameraRawAutoBright ? 0 : 1;
    o.bright = p.CameraRawBrightness > 0.0f ? p.CameraRawBrightness : 1.0f;
    const float gamma = p.CameraRawGamma > 0.01f ? p.CameraRawGamma : 2.2f;
    o.gamm[0] = 1.0 / gamma;
    o.gamm[1] = 0.0;    // pure power curve
    o.output_color = 1; // sRGB primaries
    if (!o.use_auto_wb && (p.CameraRawRedScaling != 1.0f || p.CameraRawBlueScaling != 1.0f)) {
        const float *cam = raw.imgdata.color.cam_mul;
        const float *pre = raw.imgdata.color.pre_mul;
        const float *base = (o.use_camera_wb && cam[0] > 0.0f && cam[1] > 0.0f) ? cam : pre;
        if (base[0] > 0.0f && base[1] > 0.0f && base[2] > 0.0f) {
            o.user_mul[0] = base[0] * p.CameraRawRedScaling;
            o.user_mul[1] = base[1];
            o.user_mul[2] = base[2] * p.CameraRawBlueScaling;
            o.user_mul[3] = base[3] > 0.0f ? base[3] : base[1];
        }
    }
}

GFL_ERROR copyImage(const libraw_processed_image_t *img, const DecodeRequest &rq, GFL_BITMAP **out)
{
    if (!img || img->type != LIBRAW_IMAGE_BITMAP || (img->colors != 1 && img->colors != 3)
        || (img->bits != 8 && img->bits != 16))
        return GFL_ERROR_FILE_READ;
    const size_t line = size_t(img->width) * img->colors * (img->bits / 8);
    if (size_t(img->data_size) < line * img->height)
        return GFL_ERROR_FILE_READ;
    GFL_BITMAP *b =
        allocDecodeBitmap(img->colors == 1 ? GFL_GREY : GFL_RGB, img->width, img->height, img->bits, rq.linePadding);
    if (!b)
        return GFL_ERROR_NO_MEMORY;
    for (int y = 0; y < img->height; ++y)
        std::memcpy(b->Data + size_t(y) * b->BytesPerLine, img->data + size_t(y) * line, line);
    *out = b;
    return GFL_NO_ERROR;
}

GFL_ERROR mapError(int code)
{
    if (code == LIBRAW_UNSPECIFIED_ERROR || code == LIBRAW_FILE_UNSUPPORTED)
        return GFL_ERROR_UNKNOWN_FORMAT;
    if (code == LIBRAW_UNSUFFICIENT_MEMORY)
        return GFL_ERROR_NO_MEMORY;
    if (code == LIBRAW_IO_ERROR)
        return GFL_ERROR_FILE_OPEN;
    return GFL_ERROR_FILE_READ;
}

} // namespace

GFL_ERROR decodeRaw(const char *path, const DecodeRequest &rq, GFL_FILE_INFORMATION &info, GFL_BITMAP **out)
{
    RawFile file;
    LibRaw *raw = file.raw.get();
    int r = raw->open_file(path);
    if (r != LIBRAW_SUCCESS)
        return mapError(r);
    if (const GFL_ERROR cut = checkExtent(*raw))
        return cut;
    const libraw_image_sizes_t &s = raw->imgdata.sizes;
    int w = s.width, h = s.height;
    if (s.flip & 4)
        std::swap(w, h);
    setInfo(info, FormatRaw, "Camera RAW", w, h, 16, 3, GFL_CM_RGB);
    if (!out)
        return GFL_NO_ERROR;
    if (w < 1 || h < 1 || w > GFL_MAX_DIMENSION || h > GFL_MAX_DIMENSION)
        return GFL_ERROR_BAD_BITMAP;
    applyParams(*raw, rq);
    // Half size rounds up (LibRaw's (side + 1) / 2).
    raw->imgdata.params.half_size =
        rq.minWidth > 0 && rq.minHeight > 0 && (w + 1) / 2 >= rq.minWidth && (h + 1) / 2 >= rq.minHeight ? 1 : 0;
    // Only the picture data's errors count.
    file.errors = DataErrors();
    r = raw->unpack();
    if (const GFL_ERROR e = dataResult(r, file.errors))
        return e;
    if (r != LIBRAW_SUCCESS)
        return mapError(r);
    if ((r = raw->dcraw_process()) != LIBRAW_SUCCESS)
        return mapError(r);
    int err = 0;
    libraw_processed_image_t *img = raw->dcraw_make_mem_image(&err);
    if (!img)
        return mapError(err);
    if (rq.scale) {
        // Half size is (side + 1) / 2 of a sensor with a colour pattern;
        // any other size (no pattern, pixels stretched) is the whole picture.
        const bool half = raw->imgdata.params.half_size && img->width == (w + 1) / 2 && img->height == (h + 1) / 2;
        *rq.scale = half ? 0.5 : double(img->width) / w;
    }
    const GFL_ERROR e = copyImage(img, rq, out);
    LibRaw::dcraw_clear_mem(img);
    return e;
}

GFL_ERROR decodeRawThumbnail(const char *path, const DecodeRequest &rq, GFL_BITMAP **out)
{
    *out = nullptr;
    RawFile file;
    LibRaw *raw = file.raw.get();
    if (raw->open_file(path) != LIBRAW_SUCCESS || raw->unpack_thumb() != LIBRAW_SUCCESS)
        return GFL_NO_ERROR;
    int err = 0;
    libraw_processed_image_t *img = raw->dcraw_make_mem_thumb(&err);
    if (!img)
        return GFL_NO_ERROR;
    GFL_ERROR e = GFL_NO_ERROR;
    if (img->type == LIBRAW_IMAGE_JPEG) {
        GFL_FILE_INFORMATION thumbInfo;
        DecodeRequest plain = rq;
        plain.minWidth = plain.minHeight = 0;
        e = decodeJpegMemory(img->data, img->data_size, plain, thumbInfo, out);
    } else {
        e = copyImage(img, rq, out);
    }
    LibRaw::dcraw_clear_mem(img);
    if (e != GFL_NO_ERROR) {
        gflFreeBitmap(*out);
        *out = nullptr;
    }
    return GFL_NO_ERROR;
}

} // namespace zgfl
