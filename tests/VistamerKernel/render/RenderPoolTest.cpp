// The final render in a block pool that hands its blocks out on demand: a
// render that fits the budget uses only the blocks it holds at once, one
// larger than the budget swaps within it, and both give the pixels of the
// pool with every block queued from the start.
#include "VistamerKernel/render/RenderFinalZic.h"
#include "ZImage/cached/ZImageCached.h"
#include "ZTools/ZPoolMemManager.h"
#include "RenderScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct PoolRun
{
    int result = -1;
    QString error;
    std::vector<uint8_t> pixels; // the target's lines, filler bytes left out
    int32_t used = 0;            // blocks handed out at least once
    int32_t blocks = 0;
    int64_t swapped = 0; // bytes written to scratch files
};

// Renders a multiband panorama of three 300 x 220 pictures into memory, with
// the process pool configured as given (and left so; no image outlives the run).
PoolRun renderInPool(int totalMB, ZPoolMemManager::Handout handout)
{
    ZPoolMemManager *pool = ZPoolMemManager::instance();
    pool->configure(totalMB, 8, 1, handout);
    ZImageCached::BlocWrite.store(0);
    PoolRun run;
    {
        VoxTest::Scene s(3, 300, 220);
        s.def.render_blendAlgo = 2;
        RenderFinalZic r(false);
        ZImageCached target;
        run.result = r.Render(&s.def, &target);
        run.error = r.lastErrorText();
        const size_t row = size_t(target.width()) * target.bytesPerPixel();
        for (int y = 0; y < target.height(); ++y) {
            ZImageCachedLineLock line(target, y);
            run.pixels.insert(run.pixels.end(), line.data(), line.data() + row);
        }
    }
    run.used = pool->usedBlockCount();
    run.blocks = pool->blockCount();
    run.swapped = ZImageCached::BlocWrite.load();
    return run;
}

} // namespace

TEST(RenderPool, ARenderTakesTheBlocksItHoldsAndSwapsOnlyPastTheBudget)
{
    const int64_t before = ZPoolMemManager::instance()->totalBytes() >> 20;
    const PoolRun queued = renderInPool(64, ZPoolMemManager::Handout::AllQueued);
    ASSERT_EQ(queued.result, 0) << queued.error.toStdString();
    ASSERT_FALSE(queued.pixels.empty());
    EXPECT_EQ(queued.used, queued.blocks);
    EXPECT_EQ(queued.swapped, 0);

    const PoolRun fits = renderInPool(64, ZPoolMemManager::Handout::OnDemand);
    ASSERT_EQ(fits.result, 0) << fits.error.toStdString();
    EXPECT_TRUE(fits.pixels == queued.pixels);
    EXPECT_EQ(fits.swapped, 0);
    EXPECT_GT(fits.used, 0);
    EXPECT_LT(fits.used, fits.blocks / 2) << "the render holds few blocks at once";

    // A budget below what the render holds: it swaps and still gives the same pixels.
    const int tight = fits.used * 2 / 3;
    const PoolRun swaps = renderInPool(tight, ZPoolMemManager::Handout::OnDemand);
    ASSERT_EQ(swaps.result, 0) << swaps.error.toStdString();
    EXPECT_TRUE(swaps.pixels == queued.pixels);
    EXPECT_EQ(swaps.used, swaps.blocks);
    EXPECT_GT(swaps.swapped, 0);

    ZPoolMemManager::instance()->configure(int(before > 0 ? before : 64), 8, 1);
}
