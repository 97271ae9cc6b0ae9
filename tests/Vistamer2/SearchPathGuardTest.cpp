// The folders every search path reads from: an entry of the user's folders
// that is a named pipe reads as missing to every reader, the next folder (in
// the end the built-in resource) serves, the pipe is never opened and it is
// said once.
#include "Vistamer2/app/AppEnvironment.h"

#include "ZImage/picture/CameraProperties.h"
#include "ZImage/picture/LensIDProperties.h"
#include "common/WatchedPipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct SearchPaths
{
    SearchPaths() { AppEnvironment::setResourceSearchPaths(user.path()); }
    ~SearchPaths() { AppEnvironment::clearResourceSearchPaths(); }
    QTemporaryDir user;
};

QString refusal(const QString &path)
{
    return QStringLiteral("The file %1 is not a regular file and is not opened.").arg(path);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SearchPathGuard, APipeInAnyUserFolderReadsAsMissing)
{
    SearchPaths p;
    VoxTest::LoggedMessages logged;
    const struct
    {
        const char *prefix;
        const char *name;
        bool builtIn; // whether a built-in resource of that name exists
    } cases[] = {{"UI", "settings.png", true},      {"Data", "cameras.txt", true},
                 {"Data", "lensid.txt", true},      {"Templates", "mine.pano", false},
                 {"Sound", "notify.wav", false},    {"Translation", "Vistamer_fr.qm", false},
                 {"Plugins", "libmine_x64.so", false}};
    for (const auto &c : cases) {
        const QString prefix = QString::fromLatin1(c.prefix), name = QString::fromLatin1(c.name);
        SCOPED_TRACE(qPrintable(prefix + QLatin1Char(':') + name));
        if (prefix == QLatin1String("Plugins")) {
            ASSERT_TRUE(QDir().mkpath(p.user.filePath(QStringLiteral("User/Plugins"))));
        }
        const QString onDisk = p.user.filePath(QStringLiteral("User/") + prefix + QLatin1Char('/') + name);
        VoxTest::WatchedPipe pipe(onDisk);
        ASSERT_TRUE(pipe.made);
        const QString alias = prefix + QLatin1Char(':') + name;
        const QString builtIn = QStringLiteral(":/") + prefix + QLatin1Char('/') + name;
        const QFileInfo info(alias);
        EXPECT_EQ(info.exists(), c.builtIn);
        if (c.builtIn) {
            EXPECT_EQ(info.filePath(), builtIn);
            EXPECT_EQ(readAll(alias), readAll(builtIn));
            EXPECT_FALSE(readAll(alias).isEmpty());
        } else {
            QFile file(alias);
            EXPECT_FALSE(file.open(QIODevice::ReadOnly));
        }
        EXPECT_FALSE(QFile(onDisk).open(QIODevice::ReadOnly));
        EXPECT_FALSE(pipe.opened());
        EXPECT_TRUE(pipe.stillAPipe());
        EXPECT_EQ(logged.countHolding(refusal(onDisk)), 1);
    }
}

// The camera and lens tables are read under a lock the first time a picture
// is read: a pipe in their place holds neither the lock nor the reading, and
// the built-in tables are taken, row for row.
TEST(SearchPathGuard, PipesAtTheTablesLeaveTheBuiltInTables)
{
    SearchPaths p;
    VoxTest::LoggedMessages logged;
    const QString data = p.user.filePath(QStringLiteral("User/Data/"));
    VoxTest::WatchedPipe camerasPipe(data + QStringLiteral("cameras.txt"));
    VoxTest::WatchedPipe lensesPipe(data + QStringLiteral("lensid.txt"));
    ASSERT_TRUE(camerasPipe.made && lensesPipe.made);

    CameraProperties cameras, builtInCameras;
    cameras.Load();
    builtInCameras.Load(QStringLiteral(":/Data/cameras.txt"));
    ASSERT_GT(builtInCameras.Rows().size(), 2500);
    EXPECT_EQ(cameras.Rows().size(), builtInCameras.Rows().size());
    EXPECT_NEAR(cameras.GetSensorScale(QStringLiteral("Canon"), QStringLiteral("Canon EOS 30D")), 1.600, 1e-6);

    LensIDProperties lenses, builtInLenses;
    lenses.Load();
    builtInLenses.Load(QStringLiteral(":/Data/lensid.txt"));
    ASSERT_GT(builtInLenses.Rows().size(), 500);
    EXPECT_EQ(lenses.Rows().size(), builtInLenses.Rows().size());
    EXPECT_EQ(lenses.GetLensType(QStringLiteral("Canon"), QStringLiteral("10 22 235")), 0);

    EXPECT_FALSE(camerasPipe.opened());
    EXPECT_FALSE(lensesPipe.opened());
    EXPECT_EQ(logged.countHolding(refusal(data + QStringLiteral("cameras.txt"))), 1);
    EXPECT_EQ(logged.countHolding(refusal(data + QStringLiteral("lensid.txt"))), 1);

    // A regular table of the user's folder is still the one taken.
    SearchPaths second;
    QFile own(second.user.filePath(QStringLiteral("User/Data/cameras.txt")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("Mine;Camera;2.5\n");
    own.close();
    CameraProperties mine;
    mine.Load();
    ASSERT_EQ(mine.Rows().size(), 1);
    EXPECT_FLOAT_EQ(mine.Rows()[0].sensorScale, 2.5f);
}
