// Multi-page files: TIFF pages and PSD/PSB layers, created with a page count,
// filled with gflFileAddPicture and completed by gflFileClose. The file only
// appears under its final name when every page was written and the file was
// closed; after a failed page, closing discards it. JPEG, PNG, HDR and EXR
// are not layered types (GFL_ERROR_BAD_FORMAT_INDEX).
#include "ZGFL/ZGFL_SaveWriters.h"

#include <memory>

using namespace ZGFLWrite;

struct GFL_FILE_HANDLE_STRUCT
{
    std::unique_ptr<PartialFile> file;
    std::unique_ptr<TiffWriter> tiff;
    std::unique_ptr<PsdWriter> psd;
    GFL_SAVE_PARAMS params;
    int32_t pageCount = 0;
    int32_t pages = 0;
    bool failed = false;
};

GFL_ERROR gflFileCreateUTF8(GFL_FILE_HANDLE *handle, const char *path, int32_t pageCount, const GFL_SAVE_PARAMS *params)
{
    if (!handle)
        return GFL_ERROR_BAD_PARAMETERS;
    *handle = nullptr;
    if (!path || !*path || !params || pageCount < 0 || pageCount > 65535)
        return GFL_ERROR_BAD_PARAMETERS;
    const char *name = gflGetFormatNameByIndex(params->FormatIndex);
    if (!name)
        return GFL_ERROR_BAD_FORMAT_INDEX;
    const std::string format = name;
    if (format != "tiff" && format != "psd")
        return GFL_ERROR_BAD_FORMAT_INDEX;
    auto h = std::make_unique<GFL_FILE_HANDLE_STRUCT>();
    h->params = *params;
    h->pageCount = pageCount;
    h->file = std::make_unique<PartialFile>(path);
    if (!h->file->create())
        return GFL_ERROR_FILE_CREATE;
    if (format == "tiff") {
        h->tiff = std::make_unique<TiffWriter>();
        // The page sizes are not known yet: BigTIFF keeps any total size safe.
        const GFL_ERROR rc = h->tiff->open(*h->file, true);
        if (rc != GFL_NO_ERROR)
            return rc;
    } else {
        h->psd = std::make_unique<PsdWriter>();
        const GFL_ERROR rc = h->psd->open(*h->file);
        if (rc != GFL_NO_ERROR)
            return rc;
    }
    *handle = h.release();
    return GFL_NO_ERROR;
}

GFL_ERROR gflFileAddPicture(GFL_FILE_HANDLE handle, const GFL_BITMAP *bitmap)
{
    if (!handle || !bitmap)
        return GFL_ERROR_BAD_PARAMETERS;
    if (handle->failed)
        return GFL_ERROR_FILE_WRITE;
    if (!writableComponents(bitmap))
        return GFL_ERROR_BAD_BITMAP;
    if (!bitmap->Data && !handle->params.GetLine)
        return GFL_ERROR_BAD_PARAMETERS;
    const LineSource lines(bitmap, handle->params.GetLine, handle->params.GetLineUserData);
    GFL_ERROR rc;
    try {
        rc = handle->tiff ? handle->tiff->writePage(bitmap, &handle->params, lines, handle->pages, handle->pageCount)
                          : handle->psd->addLayer(bitmap, &handle->params, lines);
    } catch (...) {
        handle->failed = true;
        throw;
    }
    if (rc != GFL_NO_ERROR)
        handle->failed = true;
    else
        ++handle->pages;
    return rc;
}

void gflFileClose(GFL_FILE_HANDLE handle)
{
    if (!handle)
        return;
    std::unique_ptr<GFL_FILE_HANDLE_STRUCT> h(handle);
    bool ok = !h->failed && h->pages > 0;
    if (h->tiff)
        ok = h->tiff->close() && ok;
    else if (h->psd && ok)
        ok = h->psd->finish(true) == GFL_NO_ERROR;
    if (ok)
        h->file->commit();
    // Otherwise the partial file is removed with the handle.
}
