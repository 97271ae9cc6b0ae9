// The output writer thread: jobs own copies, pages keep push order, waiting
// covers every pushed job, left-over jobs are dropped unwritten, and a save
// failing on the thread is kept for the render instead of ending the process.
#include "VistamerKernel/render/ZicWriter.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZImage/writers/ZImageVirtualLayer.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/FileSizeLimit.h"
#include "common/ToolRun.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

void ensurePool()
{
    if (ZPoolMemManager::instance()->totalBytes() == 0)
        ZPoolMemManager::instance()->configure(64, 8, 1);
}

// A w x h 8-bit RGBA image of one colour.
ZImageCached *filled(int w, int h, uint8_t value)
{
    auto *image = new ZImageCached(w, h, GFL_RGBA, 8);
    for (int y = 0; y < h; ++y) {
        uint8_t *line = image->LockLineDirty(y);
        std::memset(line, value, size_t(w) * 4);
        image->UnlockLine(y);
    }
    return image;
}

// The page names of a multi-page TIFF in file order, read back by tiffinfo.
QStringList pageNames(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("tiffinfo"), {path});
    if (!p.waitForFinished(60000))
        return {};
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QStringList names;
    const QRegularExpression re(QStringLiteral("PageName: (.*)"));
    auto it = re.globalMatch(out);
    while (it.hasNext())
        names << it.next().captured(1).trimmed();
    return names;
}

bool haveTiffinfo() { return !QStandardPaths::findExecutable(QStringLiteral("tiffinfo")).isEmpty(); }

} // namespace

TEST(ZicWriter, PagesKeepPushOrderWhetherTheThreadOrTheCallerDrains)
{
    if (!haveTiffinfo())
        VOX_MISSING_TOOL("tiffinfo (libtiff-tools) is not installed");
    ensurePool();
    for (const bool threaded : {true, false}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pages.tif"));
        ZicWriter writer;
        writer.enabled = threaded;
        ZImageVirtualLayer layered;
        layered.Create(path, QStringLiteral("tiff"), 4, 1);
        const char *const names[] = {"pano", "first", "second", "third"};
        {
            std::unique_ptr<ZImageCached> page(filled(5, 4, 10));
            page->SaveLayer(layered, QLatin1String(names[0]), false, 0, 0, 72, ZImageMetadata());
        }
        for (int i = 1; i < 4; ++i) {
            std::unique_ptr<ZImageCached> image(filled(3 + i, 2, uint8_t(40 * i)));
            writer.Push(*image, &layered, QLatin1String(names[i]), false, i, 0, 72, ZImageMetadata());
            // The job holds its own copy: the caller's image may go at once.
        }
        if (threaded) {
            writer.WaitForWriter();
        } else {
            EXPECT_EQ(writer.QueuedCount(), 3); // a disabled writer only queues
            writer.Drain();
        }
        EXPECT_EQ(writer.QueuedCount(), 0);
        EXPECT_FALSE(writer.IsWriting());
        layered.Close();
        EXPECT_EQ(pageNames(path), QStringList({"pano", "first", "second", "third"})) << threaded;
    }
}

TEST(ZicWriter, WaitingCoversEveryPushedFileAndLeftOversAreDropped)
{
    ensurePool();
    QTemporaryDir dir;
    ZicWriter writer;
    std::unique_ptr<ZImageCached> image(filled(64, 48, 200));
    for (int i = 0; i < 6; ++i)
        writer.Push(*image, dir.filePath(QStringLiteral("f%1.tif").arg(i)), QStringLiteral("tiff"), 2, false, 0, 0, 72,
                    ZImageMetadata());
    // A thread just started counts as writing until it has ended.
    writer.WaitForWriter();
    EXPECT_FALSE(writer.IsWriting());
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("f%1.tif").arg(i)))) << i;

    writer.enabled = false;
    writer.Push(*image, dir.filePath(QStringLiteral("late.tif")), QStringLiteral("tiff"), 2, false, 0, 0, 72,
                ZImageMetadata());
    EXPECT_EQ(writer.QueuedCount(), 1);
    writer.DropQueued();
    EXPECT_EQ(writer.QueuedCount(), 0);
    writer.Drain();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("late.tif"))));
}

TEST(ZicWriter, AFailingSaveOnTheThreadIsKeptAndLaterJobsAreStillWritten)
{
    ensurePool();
    QTemporaryDir dir;
    ZicWriter writer;
    std::unique_ptr<ZImageCached> big(filled(400, 400, 77)); // 640 kB uncompressed
    std::unique_ptr<ZImageCached> small(filled(4, 4, 77));
    const QString failing = dir.filePath(QStringLiteral("big.tif"));
    const QString after = dir.filePath(QStringLiteral("small.tif"));
    {
        VoxTest::FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.ok());
        writer.Push(*big, failing, QStringLiteral("tiff"), 1, false, 0, 0, 72, ZImageMetadata());
        writer.Push(*small, after, QStringLiteral("tiff"), 1, false, 0, 0, 72, ZImageMetadata());
        writer.WaitForWriter();
    }
    ZException failure;
    ASSERT_TRUE(writer.TakeFailure(failure));
    EXPECT_TRUE(failure.message().contains(failing)) << failure.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(failing)); // nothing partial is left
    EXPECT_TRUE(QFileInfo::exists(after));
    EXPECT_FALSE(writer.TakeFailure(failure)); // taken once
}
