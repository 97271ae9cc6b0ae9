#pragma once
// PreviewStore: where the previews of the pictures live. An import of tens of
// thousands of photographs would otherwise hold every preview in memory.
//
// A preview built from real pixels (ImageDef::BuildPreview) is counted here.
// While the counted previews exceed the budget, the least recently used ones
// that nobody holds are compressed (LZO1X-1) into one scratch file of the
// process and leave memory: their description keeps `previewBuilt` and a null
// `preview`. ImageDef::GetPreview brings such a preview back from the file
// (and counts it again); a preview goes to the file once, its copy there
// stays valid while the description lives.
//
// A preview's pixels may be read only while it is held (PreviewHold), or by
// the thread that builds the pictures' previews: a preview handed out by
// GetPreview can otherwise leave memory as soon as other previews come in.
//
// The scratch file is removed from its folder as soon as it is open, so it
// never outlives the process. When it cannot be made or written the previews
// simply stay in memory. Threads: every operation takes the store's mutex
// (after the picture cache's mutexes, never before).
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

class ImageDef;
class ZImage;

class PreviewStore
{
public:
    static PreviewStore &instance();

    // Bytes of preview pixels kept in memory before the least recently used
    // go to the scratch file (64 MiB unless set).
    void SetBudget(int64_t bytes);
    int64_t Budget() const;
    // Bytes of the counted previews now in memory.
    int64_t ResidentBytes() const;
    // True when the picture's preview is in the scratch file only.
    bool IsAway(const ImageDef *def) const;

    // def->preview has just been built: counted, and others leave memory
    // while the budget is exceeded.
    void Added(ImageDef *def);
    // def->preview, brought back first when it is away and marked as just
    // used; null when it is away and cannot be read back (the description
    // then no longer counts its preview as built).
    ZImage *Bring(ImageDef *def);
    // The description goes, or its preview is replaced: no longer counted.
    void Forget(ImageDef *def);

    void Hold(ImageDef *def);
    void Release(ImageDef *def);

private:
    PreviewStore() = default;

    struct Record
    {
        int64_t bytes = 0;   // pixel bytes while counted in memory
        int64_t offset = -1; // its copy in the scratch file, -1: none
        uint32_t stored = 0; // compressed length there
        int width = 0, height = 0, bitsPerComponent = 0, bytesPerLine = 0;
        uint16_t type = 0;
        int holds = 0;
        bool counted = false; // in memory and in `m_used`
        bool away = false;    // in the scratch file only
        std::list<ImageDef *>::iterator use;
    };

    void evictLocked();
    // Counts `def`'s preview in memory as the most recently used, then keeps
    // the budget.
    void countLocked(ImageDef *def, Record &record);
    bool writeLocked(ImageDef *def, Record &record);
    bool openFileLocked(int64_t needed);

    mutable std::mutex m_mutex;
    std::unordered_map<const ImageDef *, Record> m_records;
    std::list<ImageDef *> m_used; // counted previews, most recently used first
    int64_t m_resident = 0;
    int64_t m_budget = int64_t(64) << 20;
    int m_file = -1;
    bool m_fileFailed = false;
    int64_t m_fileEnd = 0;
};

// Keeps a picture's preview in memory while it lives; ImageDef::GetPreview
// then gives a preview that stays valid until the hold ends.
class PreviewHold
{
public:
    explicit PreviewHold(ImageDef *def) : m_def(def)
    {
        if (m_def)
            PreviewStore::instance().Hold(m_def);
    }
    ~PreviewHold()
    {
        if (m_def)
            PreviewStore::instance().Release(m_def);
    }
    PreviewHold(const PreviewHold &) = delete;
    PreviewHold &operator=(const PreviewHold &) = delete;

private:
    ImageDef *m_def;
};
