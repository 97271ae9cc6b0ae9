#pragma once
// The common ground of the detection tests: the test's own kernel defaults
// and picture cache for its duration, a scratch folder, a group (number 7),
// and pictures taken from the registry or rendered from a synthetic world
// into that folder.
#include "../kernel/CacheDefaults.h"
#include "SyntheticRig.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"

#include "common/SignalWait.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

struct DetectionFixture : CacheDefaults
{
    void SetUp() override
    {
        CacheDefaults::SetUp();
        ASSERT_TRUE(dir.isValid());
        group = std::make_unique<GroupDef>(7);
    }
    void TearDown() override
    {
        group.reset();
        CacheDefaults::TearDown();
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

    // The one panorama the pictures make, detected on the group thread and
    // optimised with placement and the first final pass; null when the
    // detection found no panorama or several.
    std::unique_ptr<PanoDef> detectAndOptimise(const QStringList &paths)
    {
        for (const QString &p : paths)
            add(p);
        group->ransac_model = -1;
        std::vector<std::unique_ptr<PanoDef>> found;
        {
            Group thread(group.get());
            QObject::connect(&thread, &Group::PanoramaDetected, [&found](PanoDef *def) { found.emplace_back(def); });
            const VoxTest::EmissionCounter done(&thread, &Group::DetectionDone);
            thread.StartCalculation();
            EXPECT_TRUE(done.wait());
            thread.Join();
            QCoreApplication::processEvents();
        }
        if (found.size() != 1)
            return nullptr;
        std::unique_ptr<PanoDef> def = std::move(found[0]);
        OptimizePanorama optimiser(def.get());
        OptimOptions o = def->optimOptions;
        o.optLG = true;
        o.optFinal1 = true;
        optimiser.SetOptions(o);
        optimiser.Run();
        return def;
    }

    QTemporaryDir dir;
    std::unique_ptr<GroupDef> group;
};
