// Where dialogs start: the default folder is one that exists (desktop, else
// pictures, else home), and a remembered place serves only while it, or the
// folder it would lie in, is there.
#include "ZTools/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The user's folders of a home of the test's own.
struct OwnHome : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("HOME");
        oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        qputenv("HOME", oldHome);
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    QString path(const QString &name) const { return home.filePath(name); }
    QTemporaryDir home;
    QByteArray oldHome, oldConfig;
};

} // namespace

TEST_F(OwnHome, DefaultFolderIsTheDesktopOnlyWhileItExists)
{
    EXPECT_EQ(StandardPaths::defaultFolder(), home.path());
    ASSERT_TRUE(QDir().mkpath(path("Pictures")));
    EXPECT_EQ(StandardPaths::defaultFolder(), path("Pictures"));
    ASSERT_TRUE(QDir().mkpath(path("Desktop")));
    EXPECT_EQ(StandardPaths::defaultFolder(), path("Desktop"));
}

TEST_F(OwnHome, RememberedPlaceServesWhileItOrItsFolderExists)
{
    ASSERT_TRUE(QDir().mkpath(path("shots")));
    QFile file(path("shots/last.vmw"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case
    {
        QStringList remembered;
        QString place, folder;
    };
    const Case cases[] = {
        {{}, home.path(), home.path()},
        {{""}, home.path(), home.path()},
        {{"shots/last.vmw"}, home.path(), home.path()}, // relative: never the working folder
        {{path("shots/last.vmw")}, path("shots/last.vmw"), path("shots")},
        {{path("shots")}, path("shots"), path("shots")},
        {{path("Desktop")}, home.path(), home.path()}, // a missing folder is no file name
        {{path("shots/gone.vmw")}, path("shots"), path("shots")},
        {{path("gone/deeper/x.vmw"), path("shots/last.vmw")}, path("shots/last.vmw"), path("shots")},
        {{path("gone/deeper/x.vmw")}, home.path(), home.path()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remembered.join(" | ").toStdString());
        EXPECT_EQ(StandardPaths::startPlace(c.remembered), c.place);
        EXPECT_EQ(StandardPaths::startFolder(c.remembered), c.folder);
    }
}
