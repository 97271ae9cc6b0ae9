// The preview store's parts: the compact form of a preview (JPEG for 8-bit
// grey and RGB, its bytes unchanged for the others), the space of its
// scratch file, and holds under threads (ThreadSanitizer runs this suite).
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/PreviewCodec.h"
#include "ZImage/picture/PreviewFileSpace.h"
#include "ZImage/picture/PreviewStore.h"
#include "common/ImageCompare.h"
#include "common/TestData.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The arches photograph (477 x 720, 0.3 MP) at its preview's size, 119 x 180.
ZImage archesPreview()
{
    ZImage photo, preview;
    photo.ID_Read(VoxTest::fixture(QStringLiteral("data/arches/JDW_0302.jpg")), false);
    photo.ResizeTo(preview, 119, 180);
    return preview;
}

bool sameBytes(const ZImage &a, const ZImage &b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Type() != b.Type()
        || a.BitsPerComponent() != b.BitsPerComponent())
        return false;
    const size_t line = size_t(a.Width()) * size_t(a.BytesPerPixel());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.PixelAddress(0, y), b.PixelAddress(0, y), line) != 0)
            return false;
    return true;
}

QImage shown(const ZImage &image)
{
    QImage q;
    image.ToQImage(q);
    return q;
}

} // namespace

// 8-bit grey and RGB previews of a finely textured photograph come back
// within 5 levels on average and 48 at most (JPEG, quality 86, colours at
// full resolution), the colour one in at most 12 KB; alpha, 16-bit and float
// previews come back byte for byte.
TEST(PreviewCodec, PreviewsComeBackCloseOrExact)
{
    const ZImage photo = archesPreview();
    ASSERT_EQ(photo.Type(), ZImage::RGB);
    struct Case
    {
        const char *what;
        uint16_t type;
        int bits;
        bool exact;
    };
    const Case cases[] = {
        {"8-bit RGB", ZImage::RGB, 8, false},    {"8-bit grey", ZImage::Grey, 8, false},
        {"8-bit RGBA", ZImage::RGBA, 8, true},   {"16-bit RGB", ZImage::RGB, 16, true},
        {"16-bit grey", ZImage::Grey, 16, true}, {"float RGB", ZImage::RGB, 32, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZImage image;
        photo.ConvertTo(image, c.type, c.bits);
        if (c.type == ZImage::RGBA) // an alpha that varies
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x)
                    image.PixelAddress(x, y)[3] = uint8_t((x * 7 + y * 3) & 0xff);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(PreviewCodec::pack(image, packed));
        const std::unique_ptr<ZImage> back = PreviewCodec::unpack(packed.data(), packed.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Width(), 119);
        EXPECT_EQ(back->Height(), 180);
        EXPECT_EQ(back->Type(), c.type);
        EXPECT_EQ(back->BitsPerComponent(), c.bits);
        if (c.exact) {
            EXPECT_TRUE(sameBytes(image, *back));
            continue;
        }
        const VoxTest::ImageDistance d = VoxTest::imageDistance(shown(image), shown(*back));
        EXPECT_LE(d.mean * 4 / 3, 5.0); // of red, green and blue: alpha stays
        EXPECT_LE(d.largest, 48);
        if (c.type == ZImage::RGB) {
            EXPECT_LE(packed.size(), 12u * 1024u);
        }
    }
}

// Bytes that are no packed preview, or a damaged one, give no bitmap.
TEST(PreviewCodec, DamagedCopiesGiveNoBitmap)
{
    const ZImage photo = archesPreview();
    ZImage rgba;
    photo.ConvertTo(rgba, ZImage::RGBA, 8);
    for (const ZImage *image : {&photo, static_cast<const ZImage *>(&rgba)}) {
        std::vector<uint8_t> packed;
        ASSERT_TRUE(PreviewCodec::pack(*image, packed));
        struct Damage
        {
            const char *what;
            size_t at;     // byte changed (with `to`), or the length kept when `cut`
            uint8_t to;
            bool cut;
        };
        const Damage damages[] = {
            {"cut after its header", 20, 0, true},
            {"cut in half", packed.size() / 2, 0, true},
            {"not its mark", 0, 'X', false},
            {"another coding", 2, 9, false},
            {"another width", 8, 120, false},
            {"another line length", 16, 0xff, false},
            {"only the header's start", 5, 0, true},
        };
        for (const Damage &d : damages) {
            SCOPED_TRACE(d.what);
            std::vector<uint8_t> bytes = packed;
            if (d.cut)
                bytes.resize(d.at);
            else
                bytes[d.at] = d.to;
            EXPECT_FALSE(PreviewCodec::unpack(bytes.data(), bytes.size()));
        }
    }
    EXPECT_FALSE(PreviewCodec::unpack(nullptr, 0));
    std::vector<uint8_t> none;
    EXPECT_FALSE(PreviewCodec::pack(ZImage(), none));
}

// A new extent takes the smallest free one that holds it (what is left
// stays free), else the end; given back, it merges with its free neighbours,
// and a free tail moves the end back.
TEST(PreviewFileSpace, ExtentsAreTakenAgainAndTheEndFollowsTheLastTaken)
{
    PreviewFileSpace space;
    struct Step
    {
        bool take;
        int64_t offset; // given back (take false)
        int64_t length;
        int64_t expectOffset; // taken (take true)
        int64_t expectEnd;
        std::map<int64_t, int64_t> expectFree;
    };
    const Step steps[] = {
        {true, 0, 1000, 0, 1024, {}},
        {true, 0, 100, 1024, 1280, {}},
        {true, 0, 3000, 1280, 4352, {}},
        {false, 0, 1000, 0, 4352, {{0, 1024}}},
        {true, 0, 200, 0, 4352, {{256, 768}}},     // the free one, its rest left free
        {false, 1280, 3000, 0, 1280, {{256, 768}}}, // a tail: the end moves back
        {true, 0, 700, 256, 1280, {}},             // the free one that fits exactly
        {false, 1024, 100, 0, 1024, {}},           // a tail again
        {true, 0, 5000, 1024, 6144, {}},
        {false, 0, 200, 0, 6144, {{0, 256}}},
        {false, 256, 700, 0, 6144, {{0, 1024}}}, // merged with the one before
        {false, 1024, 5000, 0, 0, {}},           // and then everything is free
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(n++);
        if (s.take)
            EXPECT_EQ(space.Take(s.length), s.expectOffset);
        else
            space.Give(s.offset, s.length);
        EXPECT_EQ(space.End(), s.expectEnd);
        EXPECT_EQ(space.FreeExtents(), s.expectFree);
    }
    EXPECT_EQ(space.Taken(), 0);
}

// One reader holds previews while another thread adds previews past a small
// budget and replaces the held ones: what a hold gave stays whole and
// unchanged until the hold ends, and is the picture's own.
TEST(PreviewStoreThreads, AHeldPreviewStaysWholeWhileAnotherThreadAddsPastTheBudget)
{
    PreviewStore &store = PreviewStore::instance();
    const int64_t budget = store.Budget();
    constexpr int kPictures = 64, kRounds = 40;
    // Previews other tests left are sent away first: what they take of the
    // file stays theirs.
    store.SetBudget(4 * 40 * 30 * 4);
    store.SendAway();
    const int64_t others = store.FileBytes();
    std::vector<std::unique_ptr<ImageDef>> defs;
    // Picture k's preview in round r: every byte k + 64 (r % 3). RGBA: kept
    // byte for byte in the scratch file.
    const auto preview = [](int k, int round) {
        std::unique_ptr<ZImage> image(new ZImage(40, 30, ZImage::RGBA, 8));
        std::memset(image->Data(), k + 64 * (round % 3), size_t(image->BytesPerLine()) * image->Height());
        return image;
    };
    for (int k = 0; k < kPictures; ++k) {
        defs.emplace_back(new ImageDef);
        store.Keep(defs.back().get(), preview(k, 0), true);
    }
    store.SendAway();
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, seen{0}, passes{0};
    std::thread reader([&] {
        for (; !done; ++passes) {
            for (int k = 0; k < kPictures; ++k) {
                PreviewHold hold(defs[size_t(k)].get());
                const ZImage *p = hold.keptImage();
                if (!p)
                    continue;
                ++seen;
                const uint8_t first = p->Data()[0];
                bool whole = first % 64 == k;
                for (int pass = 0; pass < 2 && whole; ++pass) {
                    const size_t n = size_t(p->BytesPerLine()) * p->Height();
                    for (size_t i = 0; i < n && whole; ++i)
                        whole = p->Data()[i] == first;
                    std::this_thread::yield(); // others come in meanwhile
                }
                wrong += whole ? 0 : 1;
            }
        }
    });
    // Until both have done some rounds, however the threads are scheduled.
    for (int round = 1; round <= kRounds || passes.load() < kRounds; ++round)
        for (int k = 0; k < kPictures; ++k) {
            store.Keep(defs[size_t(k)].get(), preview(k, round), true);
            store.SendAway();
        }
    done = true;
    reader.join();
    store.SendAway();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(seen.load(), 0);
    EXPECT_LE(store.ResidentBytes(), store.Budget());
    defs.clear();
    EXPECT_EQ(store.FileBytes(), others); // the space of these previews is given back
    store.SetBudget(budget);
}

// One picture named twice in a list is prepared by two threads at once: its
// thumbnail goes once, for the preview, and both are told so.
TEST(PreviewStoreThreads, TwoThreadsShareOneThumbnailWithItsPreview)
{
    for (int round = 0; round < 20; ++round) {
        ImageDef def;
        def.thumbnail = QImage(64, 48, QImage::Format_RGB32);
        def.thumbnail.fill(Qt::gray);
        PreviewStore::instance().Keep(&def, std::unique_ptr<ZImage>(new ZImage(64, 48, ZImage::RGB, 8, true)), true);
        std::atomic<int> ready{0};
        bool shared[2] = {false, false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < 2) {
                }
                shared[t] = def.ShareThumbnailWithPreview();
            });
        for (std::thread &t : threads)
            t.join();
        EXPECT_TRUE(shared[0] && shared[1]);
        EXPECT_TRUE(def.thumbnail.isNull());
        EXPECT_TRUE(def.thumbnailInPreview);
    }
}
