// The picture-texture manager and its texture cache: budget, rounding and
// byte tables, the scale rule and GetTex2's size search, the queue order of
// both modes; then real loads on the manager's thread (pictures written by
// the test, plain QObject views): fallbacks while a level loads, uses given
// back per view, eviction, direct mode's released views, and every texture
// gone at the end. The GL parts need an OpenGL context (xvfb-run with Mesa)
// and skip with the reason when none can be made.
#include "VistamerKernel/opengl/TexMgrMode.h"
#include "VistamerKernel/opengl/ZGL.h"
#include "VistamerKernel/opengl/ZGLContext.h"
#include "VistamerKernel/opengl/ZGLTexCache.h"
#include "VistamerKernel/opengl/ZGLTexCacheItem.h"
#include "VistamerKernel/opengl/ZGLTexMgr.h"
#include "VistamerKernel/opengl/ZGLTexture.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZTools/ZException.h"
#include "common/SignalWait.h"

#include "common/ToolRun.h"
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

ZGL *texGL(QString *why)
{
    static QString reason;
    static ZGL *gl = ZGL::Create(&reason);
    *why = reason;
    return gl;
}

// A manager whose queue the test drives itself.
class QueueTexMgr : public ZGLTexMgr
{
public:
    QueueTexMgr() : ZGLTexMgr(false, false) {}
    void enqueue(const QObject *user, int scale)
    {
        ZGLTexItemNew request;
        request.fullFilename = QStringLiteral("/pictures/a.jpg");
        request.scale = scale;
        request.user = user;
        Enqueue(request);
    }
};

std::vector<int> scales(const QList<ZGLTexItemNew> &queue)
{
    std::vector<int> out;
    for (const ZGLTexItemNew &item : queue)
        out.push_back(item.scale);
    return out;
}

} // namespace

TEST(ZGLTexCacheBudget, TablesOfBudgetRoundingAndBytes)
{
    struct Budget
    {
        int reportedKB, megabytes;
    } budgets[] = {{-1, 256},       {262144, 128},   {393216, 128},   {524288, 256},  {1048576, 768},
                   {1310720, 1024}, {2097152, 1612}, {4194304, 3456}, {8388608, 7142}};
    for (const Budget &b : budgets)
        EXPECT_EQ(ZGLTexCache::BudgetMB(b.reportedKB), b.megabytes) << b.reportedKB;

    const int rounding[][2] = {{-5, 0},    {0, 0},     {1, 1},      {3, 2},       {255, 128},
                               {256, 256}, {257, 256}, {1000, 512}, {1024, 1024}, {1025, 1024}};
    for (const auto &r : rounding)
        EXPECT_EQ(ZGLTexCache::PowerOfTwo(r[0]), r[1]) << r[0];

    // Compressed 1000 x 750 counts 512 x 512 texels: one byte each for
    // RGBA-class formats, half a byte otherwise; uncompressed RGBA8 4 bytes.
    EXPECT_EQ(ZGLTexCache::EstimatedBytes(1000, 750, 4, true), 262144u);
    EXPECT_EQ(ZGLTexCache::EstimatedBytes(1000, 750, 3, true), 131072u);
    EXPECT_EQ(ZGLTexCache::EstimatedBytes(1000, 750, 4, false), 3000000u);
}

TEST(ZGLTexCacheTrim, FreesOnlyUnusedTexturesOfTheOldestPictureAndCountsItsWholeSize)
{
    // RGBA8 textures without GL objects: 4 bytes per texel in the estimate.
    auto size = [](int w, int h, int uses, int stamp) {
        auto *s = new ZGLTexCacheSize;
        s->texture = new ZGLTexture(0x0DE1);
        s->width = w;
        s->height = h;
        s->useCount = uses;
        s->stamp = stamp;
        s->loaded = true;
        return s;
    };
    ZGLTexCache cache;
    cache.SetBudget(1);
    // The oldest picture: a large texture in use and a small free one; a
    // newer one with a free texture.
    auto *older = new ZGLTexCacheItem(nullptr);
    older->sizes = {size(1024, 768, 1, 1), size(128, 96, 0, 2)};
    auto *newer = new ZGLTexCacheItem(nullptr);
    newer->sizes = {size(512, 384, 0, 3)};
    cache.items.insert(QStringLiteral("older"), older);
    cache.items.insert(QStringLiteral("newer"), newer);
    for (int i = 0; i < 5; ++i)
        cache.Probe(nullptr, 1, 1); // the access count moves on
    std::vector<ZGLTexture *> freed;
    {
        QMutexLocker lock(&cache.mutex);
        cache.Trim(freed);
    }
    // The oldest picture's whole measured size comes off the total, its
    // texture in use included: the estimate is then within the budget and
    // the newer picture keeps its free texture.
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_FALSE(older->sizes[1]->loaded);
    EXPECT_TRUE(newer->sizes[0]->loaded);
    EXPECT_TRUE(older->sizes[0]->loaded);
    EXPECT_EQ(cache.TotalBytes(), (1024 * 768 + 512 * 384) * 4);
    for (ZGLTexture *t : freed)
        delete t;
    freed.clear();
    // The next trim counts again: still over, so the newer picture's goes.
    {
        QMutexLocker lock(&cache.mutex);
        cache.Trim(freed);
    }
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_FALSE(newer->sizes[0]->loaded);
    delete freed[0];
    freed.clear();
    // Over the budget with everything in use: nothing to free, the trim ends.
    {
        QMutexLocker lock(&cache.mutex);
        cache.Trim(freed);
    }
    EXPECT_TRUE(freed.empty());
    // Uses given back: -1 x -1 names no size, so every size loses one, none
    // goes below 0.
    older->ReleaseAllBut(-1, -1, false);
    EXPECT_EQ(older->sizes[0]->useCount, 0);
    EXPECT_EQ(older->sizes[1]->useCount, 0);
}

TEST(ZGLTexMgrRules, ScalesLevelSizesAndTheSizeSearch)
{
    const int normalized[][2] = {{0, 32}, {-1, 32}, {33, 32}, {32, 32}, {1, 1}, {7, 7}};
    for (const auto &n : normalized)
        EXPECT_EQ(ZGLTexMgr::NormalizedScale(n[0]), n[1]) << n[0];
    EXPECT_EQ(ZGLTexMgr::LevelSize(4000, 3000, 8), QSize(500, 375));

    // Scale 4 on 4000 x 3000: 1 / 16 first, then halved until a side is
    // below 256, that size probed last.
    std::vector<QSize> probes;
    bool found = true;
    QSize size = ZGLTexMgr::SearchSize(
        4000, 3000, 4,
        [&](QSize s) {
            probes.push_back(s);
            return false;
        },
        &found);
    EXPECT_EQ(probes, (std::vector<QSize>{QSize(250, 187), QSize(125, 93)}));
    EXPECT_EQ(size, QSize(125, 93));
    EXPECT_FALSE(found);
    probes.clear();
    size = ZGLTexMgr::SearchSize(
        16000, 12000, 4,
        [&](QSize s) {
            probes.push_back(s);
            return s.width() == 500;
        },
        &found);
    EXPECT_EQ(probes, (std::vector<QSize>{QSize(1000, 750), QSize(500, 375)}));
    EXPECT_EQ(size, QSize(500, 375));
    EXPECT_TRUE(found);
}

TEST(ZGLTexMgrQueue, FastModeOrdersByScaleDirectModeReplacesInPlace)
{
    QObject a, b, c, d;
    {
        TexMgrMode fast(true);
        QueueTexMgr m;
        // Four views, all pending together: taken 1, 2, 4, 4 (equal scales
        // in arrival order).
        m.enqueue(&a, 4);
        m.enqueue(&b, 1);
        m.enqueue(&c, 4);
        m.enqueue(&d, 2);
        QList<ZGLTexItemNew> q = m.PendingRequests();
        EXPECT_EQ(scales(q), (std::vector<int>{1, 2, 4, 4}));
        EXPECT_EQ(q[2].user, &a);
        EXPECT_EQ(q[3].user, &c);
        // A view's second request replaces its first, placed by its scale.
        m.enqueue(&c, 2);
        q = m.PendingRequests();
        EXPECT_EQ(scales(q), (std::vector<int>{1, 2, 2, 4}));
        EXPECT_EQ(q[2].user, &c);
        EXPECT_EQ(q[3].user, &a);
    }
    {
        TexMgrMode direct(false);
        QueueTexMgr m;
        m.enqueue(&a, 4);
        m.enqueue(&b, 1);
        m.enqueue(&a, 16);
        const QList<ZGLTexItemNew> q = m.PendingRequests();
        EXPECT_EQ(scales(q), (std::vector<int>{16, 1}));
        EXPECT_EQ(q[0].user, &a);
    }
}

class ZGLTexMgrLoads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        gl = texGL(&why);
        if (!gl)
            VOX_MISSING_GL(why.toStdString());
        ASSERT_TRUE(dir.isValid());
        context.reset(gl->CreateSharedContext());
        current.reset(new ZGLContextLocker(context.get()));
        ASSERT_TRUE(current->ok());
        ZGLTexCache::Destroy(); // a fresh cache for each test
        live = ZGLTexture::liveCount();
        // A 1024 x 768 picture of distinct pixels.
        QImage picture(1024, 768, QImage::Format_RGB32);
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        file = dir.filePath(QStringLiteral("picture.png"));
        ASSERT_TRUE(picture.save(file));
    }
    void TearDown() override
    {
        ZGLTexCache::Destroy();
        current.reset();
        context.reset();
    }
    // The texture of `user` once `scale` arrived.
    ZGLTexture *loaded(ZGLTexMgr &m, QSignalSpy &spy, const QObject *user, int scale)
    {
        const int before = spy.count();
        m.RequestTexture(user, file, scale);
        EXPECT_TRUE(VoxTest::waitForEmissions(spy, before + 1, 60000)) << scale;
        return m.RequestTexture(user, file, scale);
    }
    ZGL *gl = nullptr;
    QTemporaryDir dir;
    QString file;
    int live = 0;
    std::unique_ptr<ZGLContext> context;
    std::unique_ptr<ZGLContextLocker> current;
};

TEST_F(ZGLTexMgrLoads, FastModeFallbacksUsesPerViewAndEviction)
{
    TexMgrMode fast(true);
    QObject a, b;
    {
        ZGLTexMgr m(false, false);
        EXPECT_TRUE(m.fastMode());
        ZGLTexCache::instance()->SetBudget(0); // every unused texture goes at a trim
        QSignalSpy spy(&m, &ZGLTexMgr::Loaded);

        ZGLTexture *eight = loaded(m, spy, &a, 8);
        ASSERT_TRUE(eight);
        EXPECT_EQ(QSize(eight->width(), eight->height()), QSize(128, 96));
        EXPECT_EQ(spy.last().at(0).value<const QObject *>(), &a);
        EXPECT_EQ(spy.last().at(1).toString(), file);
        // Level 4 asked: the level-8 texture until 4 arrives.
        EXPECT_EQ(m.RequestTexture(&a, file, 4), eight);
        ASSERT_TRUE(VoxTest::waitForEmissions(spy, 2, 60000));
        ZGLTexture *four = m.RequestTexture(&a, file, 4);
        ASSERT_TRUE(four);
        EXPECT_EQ(four->width(), 256);
        // A's level 8 was given back: over the budget, a trim evicts it (the
        // picture last accessed at the cache's current count is spared).
        m.TrimCache();
        EXPECT_EQ(m.cachedCount(), 1);

        // A request queued right after a delivery (the loader in its end
        // pause) is still loaded.
        ZGLTexture *sixteen = loaded(m, spy, &b, 16);
        ASSERT_TRUE(sixteen);
        EXPECT_EQ(sixteen->width(), 64);
        // Level 2 asked by B: its level 16 (A's level 4 is not B's) until
        // level 2 arrives.
        EXPECT_EQ(m.RequestTexture(&b, file, 2), sixteen);
        ASSERT_TRUE(VoxTest::waitForEmissions(spy, 4, 60000));
        ZGLTexture *two = m.RequestTexture(&b, file, 2);
        ASSERT_TRUE(two);
        EXPECT_EQ(two->width(), 512);
        m.TrimCache();
        EXPECT_EQ(m.cachedCount(), 2); // A's 4 and B's 2; B's 16 went

        // The preview thread's GetTex2 finds A's loaded 256 x 192 (scale 2:
        // 1 / 4 of 1024 x 768) and takes a use; ReleaseTex2 gives it back.
        ZGLTexture *forPreview = m.GetTex2(file, 2);
        EXPECT_EQ(forPreview, four);
        m.ReleaseTex2(file, forPreview);

        // Two views on one picture, one released: the other's texture stays.
        m.ReleaseUser(&a);
        EXPECT_EQ(m.RequestTexture(&b, file, 2), two); // B draws on
        m.TrimCache();
        EXPECT_EQ(m.cachedCount(), 1);
        EXPECT_EQ(m.RequestTexture(&b, file, 2), two);
        EXPECT_NE(two->id(), 0u);
        m.ReleaseTexture(&b, file);
        EXPECT_TRUE(m.PendingRequests().isEmpty());
        m.TrimCache();
        EXPECT_EQ(m.cachedCount(), 0);
        // Left: at most the file's preview texture, which the manager owns.
        EXPECT_LE(ZGLTexture::liveCount(), live + 1);
    }
    EXPECT_EQ(ZGLTexture::liveCount(), live);
}

TEST_F(ZGLTexMgrLoads, DirectModeLevelsAndAViewReleasedDuringItsLoad)
{
    TexMgrMode direct(false);
    QObject a, b;
    {
        ZGLTexMgr m(false, false);
        EXPECT_FALSE(m.fastMode());
        QSignalSpy spy(&m, &ZGLTexMgr::Loaded);
        // Watched from the loader's thread (connected before it first runs).
        std::atomic<bool> loading{false};
        QObject::connect(
            &m, &ZGLTexMgr::Loading, &m,
            [&](const QObject *user, const QString &) {
                if (user == &b)
                    loading = true;
            },
            Qt::DirectConnection);
        std::atomic<int> done{0};
        QObject::connect(
            &m, &ZGLTexMgr::TextureDone, &m, [&](const ZGLTexItemNew *) { ++done; }, Qt::DirectConnection);
        ZGLTexture *four = loaded(m, spy, &a, 4);
        ASSERT_TRUE(four);
        EXPECT_EQ(four->width(), 256);
        EXPECT_EQ(ZGLTexture::liveCount(), live + 1);
        // Level 8 asked: the current level-4 texture until 8 arrives; then
        // level 4 has no user left and goes.
        EXPECT_EQ(m.RequestTexture(&a, file, 8), four);
        ASSERT_TRUE(VoxTest::waitForEmissions(spy, 2, 60000));
        ZGLTexture *eight = m.RequestTexture(&a, file, 8);
        ASSERT_TRUE(eight);
        EXPECT_EQ(eight->width(), 128);
        EXPECT_EQ(ZGLTexture::liveCount(), live + 1);

        // B's load runs; B is released before its delivery is handled: no
        // Loaded for B, and the texture is deleted.
        const int delivered = 2; // A's levels 4 and 8 (the count may land late)
        m.RequestTexture(&b, file, 2);
        for (int i = 0; i < 60000 && !loading; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // no events: the delivery waits
        ASSERT_TRUE(loading);
        m.ReleaseUser(&b);
        for (int i = 0; i < 60000 && done == delivered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(done, delivered + 1);
        QCoreApplication::processEvents(); // the delivery is handled
        EXPECT_EQ(spy.count(), 2);
        EXPECT_EQ(ZGLTexture::liveCount(), live + 1);

        // GetTex2 in direct mode makes a texture for the call, which
        // ReleaseTex2 deletes.
        ZGLTexture *own = m.GetTex2(file, 2);
        if (own) {
            EXPECT_EQ(ZGLTexture::liveCount(), live + 2);
            m.ReleaseTex2(file, own);
        }
        EXPECT_EQ(ZGLTexture::liveCount(), live + 1);
        m.ReleaseUser(&a);
        EXPECT_EQ(ZGLTexture::liveCount(), live);
    }
    EXPECT_EQ(ZGLTexture::liveCount(), live);
}

TEST_F(ZGLTexMgrLoads, LoaderGuiAndPreviewThreadsTogether)
{
    TexMgrMode fast(true);
    QObject a, b;
    {
        ZGLTexMgr m(false, false);
        ZGLTexCache::instance()->SetBudget(0);
        QSignalSpy spy(&m, &ZGLTexMgr::Loaded);
        // The preview render thread asks for its textures on its own context
        // while the views' levels load and the GUI thread trims.
        std::unique_ptr<ZGLContext> previewContext(gl->CreateSharedContext());
        std::atomic<bool> stop{false};
        std::atomic<int> got{0};
        std::thread preview([&] {
            ZGLContextLocker guard(previewContext.get());
            while (!stop) {
                if (ZGLTexture *t = m.GetTex2(file, 2)) {
                    ++got;
                    m.ReleaseTex2(file, t);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        int expected = 0;
        for (const int level : {16, 8, 4, 2}) {
            for (const QObject *view : {&a, &b})
                m.RequestTexture(view, file, level);
            expected += 2;
            ASSERT_TRUE(VoxTest::waitForEmissions(spy, expected, 60000)) << level;
            m.TrimCache();
        }
        stop = true;
        preview.join();
        previewContext.reset();
        EXPECT_GT(got.load(), 0);
        EXPECT_EQ(m.RequestTexture(&a, file, 2)->width(), 512);
        m.ReleaseUser(&a);
        m.ReleaseUser(&b);
        ZGLTexCache::instance()->Probe(nullptr, 0, 0); // the access count moves on
        m.TrimCache();
        EXPECT_EQ(m.cachedCount(), 0);
    }
    EXPECT_EQ(ZGLTexture::liveCount(), live);
}

TEST_F(ZGLTexMgrLoads, CacheLoadFailuresNameTheFile)
{
    ImageDef *def = nullptr;
    ASSERT_TRUE(ImageDef::Get(file, def, false) && def);
    ZGLTexCache *cache = ZGLTexCache::instance();
    const QString absolute = QFileInfo(file).absoluteFilePath();
    const QString notLoadable = QStringLiteral("File \"%1\" cannot be loaded").arg(absolute);
    // The failure of a load at w x h: its message and location.
    auto expectFailure = [&](int w, int h, const QString &message, const QString &location) {
        try {
            cache->Get(def, w, h, false, QStringLiteral("Caller"));
            ADD_FAILURE() << "no exception";
        } catch (const ZException &e) {
            EXPECT_EQ(e.message(), message);
            EXPECT_EQ(e.location(), location);
        }
    };
    // Decoded but not uploaded (no context current): no texture with a GL
    // name, so the load failed.
    current.reset();
    expectFailure(64, 48, notLoadable, QString());
    EXPECT_FALSE(cache->Probe(def, 64, 48));
    // A file replaced since its description (here by one that no longer
    // decodes) is refused, named with what changed.
    current.reset(new ZGLContextLocker(context.get()));
    const qint64 bytes = QFileInfo(file).size();
    {
        QFile broken(file);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a picture");
    }
    ImageCache::instance()->FreeUnused(def);
    expectFailure(32, 24,
                  QStringLiteral("The picture %1 cannot be used: it changed on disk after it was read (its size is "
                                 "now 13 bytes instead of %2); reload the picture and detect again to use the new "
                                 "file.")
                      .arg(QDir::toNativeSeparators(def->GetPath()))
                      .arg(bytes),
                  QStringLiteral("File: \"ZImage\" Line: 1730"));
    EXPECT_FALSE(cache->Probe(def, 64, 48));
    ASSERT_TRUE(QFile::remove(file));
    expectFailure(64, 48, QStringLiteral("File \"%1\" is not found").arg(absolute), QStringLiteral("Caller"));
    EXPECT_EQ(ZGLTexture::liveCount(), live);
}
