// Multi-page files: TIFF pages and PSD/PSB layers, created with a page count,
// filled with gflFileAddPicture and completed by gflFileClose. The file only
// appears under its final name when every page was written and the file was
// closed; after a failed page, closing discards it. JPEG, PNG, HDR and EXR
// are not layered types (GFL_ERROR_BAD_FORMAT_INDEX).
#include "ZGFL/ZGFL_MultiPage.h"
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
    GFL_ERROR failure = GFL_NO_ERROR; // the code of the page that failed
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
        // Opened with the first page, which decides classic TIFF or BigTIFF.
        h->tiff = std::make_unique<TiffWriter>();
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
    if (handle->tiff && !handle->tiff->isOpen()) {
        // Classic TIFF only where the total is bounded: a one-page file whose
        // page fits. Later pages of a layered file have sizes of their own
        // that a 32-bit file could not hold once written, so several pages
        // always make a BigTIFF.
        const bool big = handle->pageCount != 1 || TiffWriter::needsBigTiff(bitmap, handle->params.Compression);
        rc = handle->tiff->open(*handle->file, big);
        if (rc != GFL_NO_ERROR) {
            handle->failed = true;
            handle->failure = rc;
            return rc;
        }
    }
    try {
        rc = handle->tiff ? handle->tiff->writePage(bitmap, &handle->params, lines, handle->pages, handle->pageCount)
                          : handle->psd->addLayer(bitmap, &handle->params, lines);
    } catch (...) {
        handle->failed = true;
        handle->failure = GFL_ERROR_BAD_BITMAP;
        throw;
    }
    if (rc != GFL_NO_ERROR) {
        handle->failed = true;
        handle->failure = rc;
    } else {
        ++handle->pages;
    }
    return rc;
}

GFL_ERROR gflFileCloseChecked(GFL_FILE_HANDLE handle)
{
    if (!handle)
        return GFL_NO_ERROR;
    std::unique_ptr<GFL_FILE_HANDLE_STRUCT> h(handle);
    GFL_ERROR rc = GFL_NO_ERROR;
    if (h->failed)
        rc = h->failure;
    else if (h->pages == 0)
        rc = GFL_ERROR_BAD_PARAMETERS;
    bool ok = rc == GFL_NO_ERROR;
    if (h->tiff)
        ok = h->tiff->close() && ok;
    else if (h->psd && ok)
        ok = h->psd->finish(true) == GFL_NO_ERROR;
    if (ok)
        ok = h->file->commit();
    // Otherwise the partial file is removed with the handle.
    if (!ok && rc == GFL_NO_ERROR)
        rc = GFL_ERROR_FILE_WRITE;
    return rc;
}

void gflFileClose(GFL_FILE_HANDLE handle) { gflFileCloseChecked(handle); }

void gflFileDiscard(GFL_FILE_HANDLE handle)
{
    // The partial file (and a PSD's spool) go with the handle, uncommitted.
    delete handle;
}
