#pragma once
// The common ground of the detection tests: the test's own kernel defaults
// and picture cache for its duration, a scratch folder, a group (number 7),
// and pictures taken from the registry or rendered from a synthetic world
// into that folder.
#include "../kernel/KernelDefaults.h"
#include "SyntheticRig.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

struct DetectionFixture : KernelDefaults
{
    void SetUp() override
    {
        KernelDefaults::SetUp();
        previous = ImageCache::HasInstance() ? ImageCache::instance() : nullptr;
        cache = new ImageCache;
        ImageCache::SetInstance(cache);
        ASSERT_TRUE(dir.isValid());
        group = std::make_unique<GroupDef>(7);
    }
    void TearDown() override
    {
        group.reset();
        ImageCache::SetInstance(previous);
        delete cache;
        KernelDefaults::TearDown();
    }

    // The registry's description of `path` (a failure fails the test).
    static ImageDef *picture(const QString &path)
    {
        ImageDef *def = nullptr;
        EXPECT_TRUE(ImageDef::Get(path, def, false)) << path.toStdString();
        return def;
    }
    // The picture of `path` as a new stack of the group.
    ImageDef *add(const QString &path)
    {
        ImageDef *def = picture(path);
        if (def)
            group->stacks.append(new StackDef(def));
        return def;
    }
    // A 480 x 360 view of `world` along `yaw` (50 degrees wide) saved as
    // `name` in the scratch folder; its path.
    QString renderView(const VoxTest::RigWorld &world, const QString &name, double yaw)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(world.View(480, 360, yaw, 50.0).save(path, "PNG"));
        return path;
    }

    QTemporaryDir dir;
    ImageCache *cache = nullptr;
    ImageCache *previous = nullptr;
    std::unique_ptr<GroupDef> group;
};
