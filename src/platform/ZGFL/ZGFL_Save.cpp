// Single-file saving: gflSaveBitmapUTF8 and the pieces every writer shares.
#include "ZGFL/ZGFL_SaveWriters.h"
#include "ZGFL/ZGFL_PartialFiles.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ZGFLWrite {

namespace {

// The process umask without changing it (umask() would race other threads).
mode_t currentUmask()
{
    // Read once and kept, so a later change of the umask is not seen. 022 stands in when the
    // status file cannot be opened or has no such line.
    static const mode_t mask = [] {
        mode_t m = 022;
        if (FILE *f = std::fopen("/proc/self/status", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f)) {
                unsigned v = 0;
                if (std::sscanf(line, "Umask: %o", &v) == 1) {
                    m = mode_t(v);
                    break;
                }
            }
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

// Flushes a file or folder to the disk by its path (for a descriptor that a
// library has already closed). A folder that cannot be synced is not an
// error: some file systems refuse it.
bool syncPath(const std::string &path, bool folder)
{
    // A folder that cannot be opened counts as success, a file that cannot be opened as failure.
    const int fd = ::open(path.c_str(), O_RDONLY | (folder ? O_DIRECTORY : 0) | O_CLOEXEC);
    if (fd < 0)
        return folder;
    const bool ok = ::fsync(fd) == 0 || (folder && (errno == EINVAL || errno == EROFS));
    ::close(fd);
    return ok;
}

} // namespace

PartialFile::PartialFile(const std::string &finalPath) : m_final(finalPath) {}

// Unless commit() succeeded, the partial file is removed here, so callers can simply return on
// error. It is unlinked before its note is forgotten, so the note covers it for as long as it
// exists.
PartialFile::~PartialFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_done && !m_path.empty()) {
        ::unlink(m_path.c_str());
        gflForgetPartialFile(m_note);
    }
}

// Makes the partial file in the final file's folder, so that commit() can rename within one file
// system. mkstemp creates it readable by its owner only; the mode is then set to what a normal new
// file would get, 0644 under umask 022.
bool PartialFile::create()
{
    if (m_final.empty())
        return false;
    const QFileInfo info(QString::fromStdString(m_final));
    const std::string folder = QFile::encodeName(info.absolutePath()).toStdString();
    std::string name = folder + "/" + gflPartialNameTemplate(QFile::encodeName(info.fileName()).toStdString());
    // mkstemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, 0666 & ~currentUmask());
    m_fd = fd;
    m_path = buffer.data();
    // May be -1 when the file could not be noted; gflForgetPartialFile() ignores that value.
    m_note = gflNotePartialFile(m_path);
    return true;
}

// Call only when the content is complete. On any failure up to the rename m_done stays false, the
// old file keeps its place and the destructor removes the partial one.
bool PartialFile::commit()
{
    if (m_path.empty())
        return false;
    // The bytes reach the disk before the name does, so a power cut cannot
    // leave an empty picture where the old one stood.
    if (m_fd >= 0) {
        const bool synced = ::fsync(m_fd) == 0;
        const int rc = ::close(m_fd);
        // Cleared before the results are judged, so that the destructor cannot close the
        // descriptor a second time.
        m_fd = -1;
        if (!synced || rc != 0)
            return false;
    } else if (!syncPath(m_path, false)) {
        return false;
    }
    if (::rename(m_path.c_str(), m_final.c_str()) != 0)
        return false;
    m_done = true;
    // Forgotten only after the rename. A signal handler that runs in between finds no file under
    // the noted path and leaves the finished picture alone.
    gflForgetPartialFile(m_note);
    m_note = -1;
    // Makes the new name itself durable. The result is ignored because the picture is already in
    // place.
    syncPath(QFile::encodeName(QFileInfo(QString::fromStdString(m_final)).absolutePath()).toStdString(), true);
    return true;
}

// Closes the stream in every case. An error passed in wins over one found here; otherwise a failed
// flush or close becomes a write error, since buffered data may reach a full disk only now.
GFL_ERROR closeStream(std::FILE *out, GFL_ERROR rc)
{
    const bool failed = std::fflush(out) != 0 || std::ferror(out);
    const bool closeFailed = std::fclose(out) != 0;
    if (rc != GFL_NO_ERROR)
        return rc;
    return failed || closeFailed ? GFL_ERROR(GFL_ERROR_FILE_WRITE) : GFL_ERROR(GFL_NO_ERROR);
}

// Returns 1, 3 or 4, or 0 for a bitmap the writers refuse. A line must hold at least its pixels:
// 100 RGB pixels at 16 bits need BytesPerLine of 600 or more.
int writableComponents(const GFL_BITMAP *b)
{
    if (!b || b->Width < 1 || b->Height < 1)
        return 0;
    if (b->BitsPerComponent != 8 && b->BitsPerComponent != 16 && b->BitsPerComponent != 32)
        return 0;
    int n = 0;
    switch (b->Type) {
    case GFL_GREY: n = 1; break;
    case GFL_RGB: n = 3; break;
    case GFL_RGBA: n = 4; break;
    default: return 0;
    }
    const uint64_t need = uint64_t(b->Width) * uint64_t(n) * (b->BitsPerComponent / 8);
    if (b->BytesPerLine < need)
        return 0;
    return n;
}

} // namespace ZGFLWrite

using namespace ZGFLWrite;

// Arguments are checked before the partial file is made, so a refused call touches nothing on
// disk. Every later exit without commit() lets `file` remove what was written.
GFL_ERROR gflSaveBitmapUTF8(const char *path, const GFL_BITMAP *bitmap, const GFL_SAVE_PARAMS *params)
{
    if (!path || !*path || !params)
        return GFL_ERROR_BAD_PARAMETERS;
    if (!writableComponents(bitmap))
        return GFL_ERROR_BAD_BITMAP;
    const char *name = gflGetFormatNameByIndex(params->FormatIndex);
    if (!name)
        return GFL_ERROR_BAD_FORMAT_INDEX;
    const std::string format = name;
    if (!bitmap->Data && !params->GetLine)
        return GFL_ERROR_BAD_PARAMETERS;

    PartialFile file(path);
    if (!file.create())
        return GFL_ERROR_FILE_CREATE;
    const LineSource lines(bitmap, params->GetLine, params->GetLineUserData);
    const GFL_BITMAP_METADATA *meta = (params->Flags & GFL_SAVE_ICC_PROFILE) ? bitmap->MetaData : nullptr;

    // Stays as it is when the format has a name but no branch below writes it.
    GFL_ERROR rc = GFL_ERROR_UNKNOWN_FORMAT;
    std::exception_ptr failure;
    if (format == "tiff") {
        TiffWriter tiff;
        rc = tiff.open(file, TiffWriter::needsBigTiff(bitmap, params->Compression));
        if (rc == GFL_NO_ERROR)
            rc = tiff.writePage(bitmap, params, lines, 0, 0);
        // Closed even after a failed open or page; a close error counts only if nothing failed
        // earlier.
        if (!tiff.close() && rc == GFL_NO_ERROR)
            rc = GFL_ERROR_FILE_WRITE;
    } else if (format == "jpeg") {
        rc = writeJpeg(file, bitmap, params, lines, failure);
        // Works on the partial file by its path, so the metadata is in before the file gets its
        // final name.
        if (rc == GFL_NO_ERROR && meta)
            rc = embedMetadataExiv2(file.path(), meta, jpegDpi(bitmap->Xdpi), jpegDpi(bitmap->Ydpi));
    } else if (format == "png") {
        rc = writePng(file, bitmap, params, lines, failure);
    } else if (format == "hdri") {
        rc = writeHdr(file, bitmap, params, lines);
    } else if (format == "exr") {
        rc = writeExr(file, bitmap, params, lines);
    } else if (format == "psd") {
        // Scoped to this branch, so the writer and its spool are gone before the commit.
        PsdWriter psd;
        rc = psd.open(file);
        if (rc == GFL_NO_ERROR)
            rc = psd.addLayer(bitmap, params, lines);
        if (rc == GFL_NO_ERROR)
            rc = psd.finish(false);
    }
    // Exceptions the JPEG and PNG writers handed back continue here, ahead of the result code;
    // unwinding destroys `file`, which removes the partial output.
    if (failure)
        std::rethrow_exception(failure);
    if (rc != GFL_NO_ERROR)
        return rc;
    return file.commit() ? GFL_NO_ERROR : GFL_ERROR_FILE_WRITE;
}
