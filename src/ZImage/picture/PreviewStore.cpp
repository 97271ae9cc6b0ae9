#include "ZImage/picture/PreviewStore.h"

#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/TempFolders.h"
#include "zipp/ZippLzo.h"

#include <QFile>

#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

int64_t pixelBytes(const ZImage &image) { return int64_t(image.BytesPerLine()) * image.Height(); }

// All n bytes at `at` through pread or pwrite, in as many calls as it takes.
template <typename Byte, typename Call> bool transferAll(Call call, int fd, Byte *data, size_t n, int64_t at)
{
    while (n > 0) {
        const ssize_t done = call(fd, data, n, off_t(at));
        if (done <= 0)
            return false;
        data += done;
        n -= size_t(done);
        at += done;
    }
    return true;
}

} // namespace

PreviewStore &PreviewStore::instance()
{
    // Never destroyed: descriptions may go after static destruction began.
    static PreviewStore *store = new PreviewStore;
    return *store;
}

void PreviewStore::SetBudget(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_budget = std::max<int64_t>(0, bytes);
    evictLocked();
}

int64_t PreviewStore::Budget() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_budget;
}

int64_t PreviewStore::ResidentBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resident;
}

bool PreviewStore::IsAway(const ImageDef *def) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_records.find(def);
    return it != m_records.end() && it->second.away;
}

void PreviewStore::Added(ImageDef *def)
{
    if (!def || !def->preview || def->preview->IsEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Record &record = m_records[def];
    if (record.counted) {
        m_resident -= record.bytes;
        m_used.erase(record.use);
    }
    // A new preview: any copy in the file is of the one it replaces.
    record.offset = -1;
    record.away = false;
    countLocked(def, record);
}

void PreviewStore::countLocked(ImageDef *def, Record &record)
{
    record.bytes = pixelBytes(*def->preview);
    record.counted = true;
    m_used.push_front(def);
    record.use = m_used.begin();
    m_resident += record.bytes;
    evictLocked();
}

ZImage *PreviewStore::Bring(ImageDef *def)
{
    if (!def)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_records.find(def);
    if (it == m_records.end())
        return def->preview;
    Record &record = it->second;
    if (record.counted) {
        m_used.splice(m_used.begin(), m_used, record.use);
        return def->preview;
    }
    if (!record.away)
        return def->preview;
    std::unique_ptr<ZImage> back;
    try {
        std::vector<uint8_t> packed(record.stored);
        back.reset(new ZImage);
        back->Create(record.width, record.height, record.type, record.bitsPerComponent);
        const size_t n = size_t(pixelBytes(*back));
        if (back->BytesPerLine() != record.bytesPerLine
            || !transferAll(::pread, m_file, packed.data(), packed.size(), record.offset)
            || zipp::lzo1xDecompress(packed.data(), packed.size(), back->Data(), n) != int64_t(n))
            back.reset();
    } catch (...) {
        back.reset();
    }
    record.away = false;
    if (!back) {
        // The copy cannot be had: the preview is made again from the file.
        record.offset = -1;
        def->previewBuilt = false;
        return nullptr;
    }
    def->preview = back.release();
    countLocked(def, record);
    return def->preview;
}

void PreviewStore::Forget(ImageDef *def)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_records.find(def);
    if (it == m_records.end())
        return;
    if (it->second.counted) {
        m_resident -= it->second.bytes;
        m_used.erase(it->second.use);
    }
    m_records.erase(it);
}

void PreviewStore::Hold(ImageDef *def)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_records[def].holds;
}

void PreviewStore::Release(ImageDef *def)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_records.find(def);
    if (it == m_records.end() || it->second.holds == 0)
        return;
    if (--it->second.holds == 0 && !it->second.counted && !it->second.away)
        m_records.erase(it); // only the hold made it
    else if (it->second.holds == 0)
        evictLocked();
}

void PreviewStore::evictLocked()
{
    auto it = m_used.end();
    while (m_resident > m_budget && it != m_used.begin()) {
        --it;
        ImageDef *def = *it;
        Record &record = m_records[def];
        if (record.holds > 0 || !def->preview)
            continue;
        if (record.offset < 0 && !writeLocked(def, record))
            return; // no room in the file: everything stays
        it = m_used.erase(it);
        m_resident -= record.bytes;
        record.counted = false;
        record.away = true;
        delete def->preview;
        def->preview = nullptr;
    }
}

bool PreviewStore::writeLocked(ImageDef *def, Record &record)
{
    const ZImage &image = *def->preview;
    const size_t n = size_t(pixelBytes(image));
    std::vector<uint8_t> packed(zipp::lzoCompressBound(n));
    const size_t length = zipp::lzo1x1Compress(image.Data(), n, packed.data(), packed.size());
    if (length == 0 || !openFileLocked(int64_t(length))
        || !transferAll(::pwrite, m_file, packed.data(), length, m_fileEnd))
        return false;
    record.offset = m_fileEnd;
    record.stored = uint32_t(length);
    record.width = image.Width();
    record.height = image.Height();
    record.type = image.Type();
    record.bitsPerComponent = image.BitsPerComponent();
    record.bytesPerLine = image.BytesPerLine();
    m_fileEnd += int64_t(length);
    return true;
}

bool PreviewStore::openFileLocked(int64_t needed)
{
    if (m_file >= 0)
        return true;
    if (m_fileFailed)
        return false;
    const QString path = TempFolders::instance()->chooseFolder(uint64_t(needed));
    if (!path.isEmpty()) {
        const QByteArray name = QFile::encodeName(path);
        m_file = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Nobody else needs its name: gone with the process, however it ends.
        if (m_file >= 0)
            ::unlink(name.constData());
    }
    m_fileFailed = m_file < 0;
    return m_file >= 0;
}
