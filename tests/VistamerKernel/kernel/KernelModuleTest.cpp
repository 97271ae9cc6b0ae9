/*
 * Drives the start and exit of the kernel module and checks who owns the three process-wide
 * default objects at each stage. The fixture empties the pointers before a test and shuts the
 * module down after it, so a test begins with nothing installed. The tests then start the module
 * with or without a record of handed-in objects, look at the pointers and the ownership flag, and
 * exit. Own objects must be freed and their pointers cleared, while foreign ones must stay
 * untouched.
 */
#include "VistamerKernel/kernel/KernelModule.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZImage/ZImageModule.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Every test leaves the module shut down and the process-wide pointers as
// it found them.
struct KernelModuleTest : ::testing::Test
{
    void SetUp() override
    {
        // The first slot, the image context, stays null because only the three pointers are put
        // back later.
        saved = {nullptr, kernelParameters, defaultPanoDatas, defaultGroupDatas};
        kernelParameters = nullptr;
        defaultPanoDatas = nullptr;
        defaultGroupDatas = nullptr;
    }
    void TearDown() override
    {
        // The exit comes before the restore: it nulls the pointers when the module owns the
        // defaults, so the other order would lose the values just put back.
        kernelExit();
        kernelParameters = saved.parameters;
        defaultPanoDatas = saved.panoDefaults;
        defaultGroupDatas = saved.groupDefaults;
    }
    KernelContext saved;
};

} // namespace

TEST_F(KernelModuleTest, OwnDefaultsAreCreatedOnceAndFreedByExit)
{
    kernelInit("Vistamer Oxel 1.0");
    ASSERT_NE(kernelParameters, nullptr);
    ASSERT_NE(defaultPanoDatas, nullptr);
    ASSERT_NE(defaultGroupDatas, nullptr);
    EXPECT_TRUE(kernelOwnsDefaults());
    KernelParameters *const parameters = kernelParameters;
    PanoDatas *const pano = defaultPanoDatas;
    GroupDatas *const group = defaultGroupDatas;
    // 99 differs from the default of 20, so finding it after the second start proves that the
    // object was neither replaced nor reset.
    parameters->sizeGoal = 99;

    // A repeated start only takes over the new name; the objects of the first start stay in place.
    kernelInit("Vistamer Oxel 1.1");
    EXPECT_EQ(kernelApplicationName, "Vistamer Oxel 1.1");
    EXPECT_EQ(kernelParameters, parameters);
    EXPECT_EQ(defaultPanoDatas, pano);
    EXPECT_EQ(defaultGroupDatas, group);
    EXPECT_EQ(kernelParameters->sizeGoal, 99);

    const KernelContext *c = kernelContext();
    EXPECT_EQ(c->imageContext, ZImageContext());
    EXPECT_EQ(c->parameters, parameters);
    EXPECT_EQ(c->panoDefaults, pano);
    EXPECT_EQ(c->groupDefaults, group);

    // The panorama defaults carry the strong optimiser preset.
    OptimOptions strong;
    strong.ApplyPreset(1, false);
    EXPECT_EQ(defaultPanoDatas->optimOptions.ParametersText(), strong.ParametersText());
    // The projection shader pieces are available once the module runs.
    EXPECT_TRUE(QFile::exists(":/Shader/Shaders/warp_math.fsh"));
    EXPECT_TRUE(QFile::exists(":/Shader/Shaders/warp_projection.fsh"));

    kernelExit();
    EXPECT_EQ(kernelParameters, nullptr);
    EXPECT_EQ(defaultPanoDatas, nullptr);
    EXPECT_EQ(defaultGroupDatas, nullptr);
    EXPECT_FALSE(kernelOwnsDefaults());
    kernelExit(); // a second exit frees nothing twice
    EXPECT_EQ(kernelParameters, nullptr);
}

TEST_F(KernelModuleTest, HandedInObjectsAreAdoptedAndLeftAlive)
{
    KernelParameters parameters;
    PanoDatas pano;
    GroupDatas group;
    // The image context may be null in a handed-in record; the other three point at locals of this
    // test.
    KernelContext record{nullptr, &parameters, &pano, &group};
    kernelInit("Host 2.0", &record);
    EXPECT_EQ(kernelParameters, &parameters);
    EXPECT_EQ(defaultPanoDatas, &pano);
    EXPECT_EQ(defaultGroupDatas, &group);
    EXPECT_FALSE(kernelOwnsDefaults());
    EXPECT_EQ(kernelContext()->parameters, &parameters);
    EXPECT_EQ(kernelApplicationName, "Host 2.0");

    kernelExit();
    EXPECT_EQ(kernelParameters, &parameters);
    EXPECT_EQ(defaultPanoDatas, &pano);
    EXPECT_EQ(defaultGroupDatas, &group);
    // The exit left the pointers aimed at locals that die with this body, before TearDown runs, so
    // they are cleared by hand.
    kernelParameters = nullptr;
    defaultPanoDatas = nullptr;
    defaultGroupDatas = nullptr;
}

TEST_F(KernelModuleTest, ExitWithoutStartFreesNothing)
{
    KernelParameters parameters;
    // Set without a start, so the module does not own the object, and deleting this local would
    // crash.
    kernelParameters = &parameters;
    kernelExit();
    EXPECT_EQ(kernelParameters, &parameters);
    kernelParameters = nullptr;
}

TEST_F(KernelModuleTest, AStartWithoutRecordAfterAdoptingCreatesOwnDefaults)
{
    KernelParameters parameters;
    KernelContext record{nullptr, &parameters, nullptr, nullptr};
    kernelInit("a", &record);
    // No record this time: the module must drop the borrowed parameters and create its own, which
    // the exit in TearDown then frees.
    kernelInit("b");
    EXPECT_TRUE(kernelOwnsDefaults());
    EXPECT_NE(kernelParameters, &parameters);
    EXPECT_NE(defaultPanoDatas, nullptr);
}
