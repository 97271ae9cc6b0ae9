/*
 * Writes a file of several pages, each pulled line by line from its own source. Create opens the
 * file and registers ForwardLine with this object as its user data; each AddPicture then stores
 * the callback that ForwardLine is to use and has the library write the page. Close completes the
 * file, while Discard gives it up. A non-null handle means that a file is open, and the methods
 * test it to enforce this order.
 */
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZImage/writers/ZImageVirtual.h"
#include "ZImage/writers/ZImageWritable.h"

#include "ZGFL/ZGFL_MultiPage.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZTools/ZException.h"

// ---- ZImageVirtualLayer -----------------------------------------------------------

ZImageVirtualLayer::~ZImageVirtualLayer()
{
    // A destructor cannot report: callers that must know call Close() first.
    if (m_handle)
        gflFileClose(m_handle);
}

void ZImageVirtualLayer::Close()
{
    if (!m_handle)
        return;
    const GFL_ERROR rc = gflFileCloseChecked(m_handle);
    // Cleared before the result is examined: the handle is used up even on failure, so when a
    // check below throws, the destructor does not close it again.
    m_handle = nullptr;
    if (rc != GFL_NO_ERROR) {
        // Completing the file (the layers of a PSD are assembled here) can
        // fail on a full disk: say so rather than leave the caller believing
        // the file was written.
        checkWritableLeavingNothing(m_path, ZLOC("ZImageVirtualLayer", 90));
        CheckGflError(rc, m_path, ZLOC("ZImageVirtualLayer", 91));
    }
}

void ZImageVirtualLayer::Discard()
{
    gflFileDiscard(m_handle);
    m_handle = nullptr;
}

int ZImageVirtualLayer::ForwardLine(void **lineResult, int32_t line, int32_t, void *user)
{
    ZImageVirtualLayer *layer = static_cast<ZImageVirtualLayer *>(user);
    if (!layer || !layer->m_callback)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 26));
    if (!layer->m_userData)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 27));
    return layer->m_callback(lineResult, line, nullptr, layer->m_userData);
}

void ZImageVirtualLayer::Create(const QString &path, const QString &format, int pageCount, int saveOption)
{
    if (m_handle)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 42));
    if (path.isEmpty())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtualLayer", 43));
    if (format.isEmpty())
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtualLayer", 44));
    const QString f = ZImageVirtual::NormalizeFormat(format);
    GFL_SAVE_PARAMS params;
    gflGetDefaultSaveParams(&params);
    SetSaveParamsForFormat(f, saveOption, &params);
    params.FormatIndex = gflGetFormatIndexByName(f.toLocal8Bit().constData());
    params.GetLine = &ZImageVirtualLayer::ForwardLine;
    // The library keeps this address for the later pages, so the object must stay in place while
    // the file is open.
    params.GetLineUserData = this;
    GFL_FILE_HANDLE handle = nullptr;
    const GFL_ERROR rc = gflFileCreateUTF8(&handle, path.toUtf8().constData(), pageCount, &params);
    if (rc != GFL_NO_ERROR) {
        m_handle = nullptr;
        checkWritableLeavingNothing(path, ZLOC("ZImageVirtualLayer", 66));
        CheckGflError(rc, path, ZLOC("ZImageVirtualLayer", 68));
    }
    // Stored only after success, so a failed Create leaves the object closed and ready for another
    // try.
    m_handle = handle;
    m_path = path;
}

void ZImageVirtualLayer::AddPicture(GFL_BITMAP *header, ZLineCallback callback, void *userData)
{
    if (!header)
        throw ZException(QStringLiteral("Invalid Parameter"), ZLOC("ZImageVirtualLayer", 73));
    if (!m_handle)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 74));
    if (!callback)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 75));
    // Stricter than ZImageVirtual::Save, which passes a null userData on: ForwardLine refuses null
    // here.
    if (!userData)
        throw ZException(QStringLiteral("VFW Error"), ZLOC("ZImageVirtualLayer", 76));
    // Both must be set before gflFileAddPicture, which pulls the lines of the page while it runs.
    // They are replaced for each page, so pages may come from different sources.
    m_callback = callback;
    m_userData = userData;
    const GFL_ERROR rc = gflFileAddPicture(m_handle, header);
    // A failed page leaves the file open; the caller still has to end it with Discard or Close.
    CheckGflError(rc, QString(), ZLOC("ZImageVirtualLayer", 82));
}
