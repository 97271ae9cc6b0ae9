/*
 * Checks two sources of picture positions: a text file that lists pictures with their angles, and
 * a regular grid described by its columns, rows and steps. The text source works in two passes,
 * first the list of picture paths, then the positions and lens values read for that list. The grid
 * source is handed to PanoDefFactory, and the test inspects the cameras, layer and stacks of the
 * definition it builds. Angles are given in degrees and stored as radians or rotations.
 */
#include "VistamerKernel/project/GeneratedSources.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZImage/picture/ImageDef.h"
#include "ZMath/Rotation.h"
#include "ZTools/ZException.h"
#include "common/ImageDefFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Each call within one directory writes the same file name, so a second call replaces the first
// text. The file is flushed and closed when f goes out of scope, before the caller reads it. The
// open is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
QString writeConfig(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath("p.panocfg");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

} // namespace

TEST(ConfigFileSource, PictureLinesValuesAndComments)
{
    QTemporaryDir dir;
    const QString path = writeConfig(dir,
                                     "# a picture list\n"
                                     "90 -45 a.jpg\n"
                                     "10=20=b.jpg#comment\n"
                                     " 1 2 c.jpg\n"          // leading blank: 4 fields
                                     "1 2 d.jpg #trailing\n" // trailing blank: 4 fields
                                     "FoCaL = 24\n"
                                     "k2 0.5\n"
                                     "k1 x\n"
                                     "other 3\n");
    const QStringList pictures = readConfigPictureList(path);
    const QString folder = QFileInfo(path).absolutePath() + QDir::separator();
    // Names are joined to the folder of the config file. The c.jpg and d.jpg lines are left out
    // because an extra blank makes a fourth field, while b.jpg shows that = separates fields too
    // and that # ends the line.
    EXPECT_EQ(pictures, QStringList({folder + "a.jpg", folder + "b.jpg"}));
    FactoryFromConfigFile source(path, pictures);
    EXPECT_EQ(source.GetType(), 2);
    EXPECT_TRUE(source.readConfigValues());
    ASSERT_EQ(source.positions.size(), 2);
    EXPECT_DOUBLE_EQ(source.positions[0].first, 3.141592653589793 / 2);
    EXPECT_DOUBLE_EQ(source.positions[0].second, -3.141592653589793 / 4);
    EXPECT_TRUE(source.focalGiven);
    EXPECT_EQ(source.focal, 24.0f);
    EXPECT_TRUE(source.distortionGiven);
    // The value x does not parse, so k1 stays 0, yet the k2 line alone is enough to set
    // distortionGiven.
    EXPECT_EQ(source.k1, 0.0f);
    EXPECT_EQ(source.k2, 0.5f);

    // Angles that do not parse: the picture is listed, without a position.
    const QString bad = writeConfig(dir, "x 2 a.jpg\nfocal y\n");
    FactoryFromConfigFile second(bad, readConfigPictureList(bad));
    EXPECT_EQ(second.picturePaths.size(), 1);
    EXPECT_FALSE(second.readConfigValues());
    EXPECT_FALSE(second.focalGiven);
    // 50 is the focal length the source holds when the file gives no readable one.
    EXPECT_EQ(second.focal, 50.0f);

    try {
        readConfigPictureList(dir.filePath("missing.panocfg"));
        FAIL() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.message(),
                  "Could not open the file " + dir.filePath("missing.panocfg") + ". The file was not found.");
    }
}

TEST(GeneratedPanoDef, GridPlacementRenderableAndBounded)
{
    // The source receives bare pointers, so this list has to keep the pictures alive until the
    // refusal check at the end empties it on purpose.
    QVector<QSharedPointer<ImageDef>> keep;
    FactoryFromPrePos source;
    EXPECT_EQ(source.GetType(), 1);
    source.columns = 3;
    source.rows = 2;
    source.horizontalStep = 30;
    source.verticalStep = 20;
    for (int k = 0; k < 5; ++k) { // one grid cell has no picture
        keep.append(VoxTest::makeImageDef({}));
        source.pictures.append(keep.last().data());
    }
    PanoDefFactory factory;
    PanoDef *def = nullptr;
    ASSERT_TRUE(factory.CreateGeneratedPanoDef(&source, def));
    // From here d owns the definition, which leaves def free to be reused by the refused call
    // below.
    std::unique_ptr<PanoDef> d(def);
    EXPECT_EQ(d->projectFile, "Generated");
    EXPECT_EQ(d->panoID, -1);
    EXPECT_TRUE(d->dirty);
    ASSERT_EQ(d->cameras.size(), 5);
    struct Expected
    {
        int picture;
        double yaw, pitch;
    };
    // Pictures fill the grid row by row from the top left: yaw is -45 + 30 * column and pitch is
    // 20 - 20 * row. Picture 4 is in column 1 of row 1, which gives yaw -15 and pitch 0.
    for (const Expected &e : {Expected{0, -45, 20}, Expected{4, -15, 0}, Expected{2, 15, 20}}) {
        double yaw = 0, pitch = 0, roll = 0;
        RotationToYawPitchRoll(d->cameras[e.picture].rotation, yaw, pitch, roll);
        EXPECT_NEAR(yaw * 180 / 3.141592653589793, e.yaw, 1e-4) << e.picture;
        EXPECT_NEAR(pitch * 180 / 3.141592653589793, e.pitch, 1e-4) << e.picture;
        EXPECT_NEAR(roll, 0.0, 1e-9);
    }
    // Every picture is rendered, each in its own stack.
    ASSERT_EQ(d->layers.size(), 1);
    ASSERT_EQ(d->layers[0].images.size(), 5);
    for (const BlendedLayerImage &im : d->layers[0].images)
        EXPECT_EQ(im.output, 1);
    EXPECT_EQ(d->stacks.size(), 5);
    EXPECT_EQ(d->layer_groupMode, 0);

    // A picture that is gone refuses the grid.
    keep.clear();
    EXPECT_FALSE(factory.CreateGeneratedPanoDef(&source, def));
    // def still held the address of the first definition before this call, so a refusal has to
    // reset it to null.
    EXPECT_EQ(def, nullptr);
}
