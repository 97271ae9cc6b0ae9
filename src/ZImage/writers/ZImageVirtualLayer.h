#pragma once
// ZImageVirtualLayer: one multi-page output file (TIFF pages, PSD layers),
// filled page by page from header bitmaps whose lines come through a
// ZLineCallback. Failures as those of ZImageVirtual.
#include "ZImage/writers/ZImageVirtual.h"

#include <cstdint>

struct GFL_FILE_HANDLE_STRUCT;

class ZImageVirtualLayer
{
public:
    ZImageVirtualLayer() = default;
    // Closes an open file (it is completed then).
    ~ZImageVirtualLayer();
    ZImageVirtualLayer(const ZImageVirtualLayer &) = delete;
    ZImageVirtualLayer &operator=(const ZImageVirtualLayer &) = delete;

    // Opens a multi-page file ("tiff" or "psd") for `pageCount` pages.
    void Create(const QString &path, const QString &format, int pageCount, int saveOption);
    // Writes one page from a header bitmap (its name, offsets and dpi are the
    // page's), pulling its lines through `callback`.
    void AddPicture(GFL_BITMAP *header, ZLineCallback callback, void *userData);
    // Completes and closes the file; nothing when none is open. Throws when the
    // file could not be completed (a page failed, no page was added, or the
    // disk is full); nothing is then left under the file's name.
    void Close();
    // Closes the file without completing it (an aborted render): nothing is
    // written under its name, an old file there stays.
    void Discard();
    bool IsOpen() const { return m_handle != nullptr; }

    // The library's line callback while a page is added: forwards to the
    // stored callback ("VFW Error" when none is stored).
    static int ForwardLine(void **lineResult, int32_t line, int32_t unused, void *layer);

private:
    GFL_FILE_HANDLE_STRUCT *m_handle = nullptr;
    QString m_path; // of the open file, for the messages of Close()
    ZLineCallback m_callback = nullptr;
    void *m_userData = nullptr;
};
