// Every numeric key of the settings file the program writes, stored at the
// values a damaged or hand-edited file holds: each is read back inside the
// values its member may hold, the file written again holds the mended value
// (and reads back to itself), and with every key at once at such a value
// the arches folder still imports as one group, its panorama is found, and
// its workspace saves and opens again.
#include "ManagerFixture.h"

#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/managers/DetectionFlow.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/KernelHost.h"
#include "VistamerKernel/managers/PanosManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "common/TestData.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cmath>
#include <map>

namespace {

// What the files of damaged settings hold in place of a number.
const char *const kHostile[] = {"-1", "0", "-2147483649", "2147483648", "1e308", "nan", "text"};

struct SettingsSweepTest : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        previousImage = ZImageSettings();
        ZImageSetSettings(&image);
    }
    void TearDown() override
    {
        ZImageSetSettings(previousImage);
        ManagerFixture::TearDown();
    }

    QString ini() const { return dir.filePath("settings.ini"); }

    // Starts from the built-in defaults, as a new process does.
    void freshDefaults()
    {
        parameters = KernelParameters();
        group = GroupDatas();
        pano = PanoDatas();
        image = ImageImportSettings();
    }

    // The built-in defaults, as a new process starts from, and a store
    // holding `values` and nothing else.
    void store(const std::map<QString, QString> &values)
    {
        freshDefaults();
        QSettings file(ini(), QSettings::IniFormat);
        file.clear();
        for (const auto &[key, value] : values)
            file.setValue(key, value);
    }

    // The store holding `values` (and nothing else) is loaded, then saved;
    // the keys and texts of the file written.
    std::map<QString, QString> loadAndSave(const std::map<QString, QString> &values)
    {
        store(values);
        SettingsManager s(ini());
        s.Load();
        s.Save();
        s.sync();
        std::map<QString, QString> written;
        QSettings file(ini(), QSettings::IniFormat);
        for (const QString &key : file.allKeys())
            written[key] = file.value(key).toString();
        return written;
    }

    // The keys of the file a first start writes whose values are numbers.
    QStringList numericKeys()
    {
        QStringList keys;
        for (const auto &[key, value] : loadAndSave({})) {
            bool number = false;
            value.toDouble(&number);
            if (number)
                keys << key;
        }
        return keys;
    }

    ImageImportSettings image;
    ImageImportSettings *previousImage = nullptr;
};

bool finiteNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v);
}

} // namespace

// Every key at once at each value (each is read on its own): the file
// written holds a finite number for each, which a second start keeps as it
// is. The measured memory is written, never read.
TEST_F(SettingsSweepTest, EveryNumericKeyIsReadIntoItsRangeAndWrittenBackMended)
{
    QStringList keys = numericKeys();
    keys.removeAll(QStringLiteral("application/cacheMaxFreeMeasured"));
    ASSERT_GT(keys.size(), 100);
    std::cout << "    " << keys.size() << " numeric keys\n";
    for (const char *hostile : kHostile) {
        std::map<QString, QString> values;
        for (const QString &key : keys)
            values[key] = QString::fromLatin1(hostile);
        const std::map<QString, QString> once = loadAndSave(values);
        std::map<QString, QString> mended;
        for (const QString &key : keys) {
            const std::string what = key.toStdString() + " = " + hostile;
            const auto it = once.find(key);
            ASSERT_NE(it, once.end()) << what << ": not written back";
            EXPECT_TRUE(finiteNumber(it->second)) << what << ": written back as " << it->second.toStdString();
            mended[key] = it->second;
        }
        const std::map<QString, QString> twice = loadAndSave(mended);
        for (const QString &key : keys)
            EXPECT_EQ(twice.at(key), mended.at(key)) << key.toStdString() << " = " << hostile;
    }
}

// Values the detection cannot work with go to the nearer end of what it
// can, those the settings pages offer stay as they are; each key read is
// written back mended.
TEST_F(SettingsSweepTest, NamedKeysGoToTheNearerEndOfTheirRange)
{
    const struct
    {
        const char *key;
        const char *stored;
        double expected;
    } cases[] = {
        {"groups/sizeGoal", "-1", 2},
        {"groups/sizeGoal", "0", 2},
        {"groups/sizeGoal", "200000", 100000},
        {"groups/sizeGoal", "1e308", 20}, // no whole number: the default
        {"groups/sizeMin", "0", 1},
        {"groups/minSeparatingDelay", "-1", 0},
        {"groups/minSeparatingDelay", "0", 0},
        {"groups/minSeparatingDelay", "2147483648", 120},
        {"group/kdtree_nMatchesPerFeature", "0", 1},
        {"pano/preview_historyLevelLimit", "-1", 1},
        {"pano/preview_historyMemoryLimit", "5000", 1024},
        {"group/kdtree_outlierDist", "-2147483649", 0.5},
        {"group/kdtree_outlierDist", "1e308", 1},
        {"group/kdtree_outlierDist", "nan", double(0.8f)},
        {"image/rawGamma", "-1", 0},
        {"application/language", "-1", 0},
        {"pano/render_interpolation", "9", 6},
        {"pano/render_fileDepth", "-1", 8},
        // The render page's ends: 0 for a format that offers no compression.
        {"pano/render_fileCompression", "0", 0},
        {"pano/render_fileCompression", "-1", 0},
        {"pano/render_fileCompression", "13", 12},
        // The preview widths the pages offer.
        {"pano/preview_panoSize", "100", 800},
        {"pano/preview_panoSize", "5000", 3200},
        // A texture scaling of 1, 2 or 4: another goes to the nearer.
        {"kernel/gpuMaxTextureScaling", "0", 1},
        {"kernel/gpuMaxTextureScaling", "3", 2},
        {"kernel/gpuMaxTextureScaling", "5", 4},
        // Keys that are read and written back, ranges of their own.
        {"group/kdtree_max_scale_diff", "-1", 0},
        {"group/kdtree_max_ori_diff", "-2", 0},
        {"pano/oo_stepGeomAnalysis_threshold", "7", 1},
        {"ui/oo_stepGeomAnalysis_threshold", "-1", 0},
        {"pano/oo_temporaryLinksForce", "-3", 0},
        {"ui/oo_temporaryLinksForce", "200000", 100000},
        {"pano/oo_cam_k1", "50", 10},
        {"ui/oo_cam_k1", "-50", -10},
        {"pano/oo_cam_k2", "11", 10},
        {"ui/oo_cam_k2", "-11", -10},
        {"pano/oo_cam_k3", "1e9", 10},
        {"ui/oo_cam_k3", "-1e9", -10},
    };
    for (const auto &c : cases) {
        const std::map<QString, QString> written = loadAndSave({{c.key, c.stored}});
        EXPECT_EQ(written.at(c.key).toDouble(), c.expected) << c.key << " = " << c.stored;
    }
}

// Every key at once at each value: the arches pictures make one group, its
// panorama is found, and the workspace saved then opens again with it.
TEST_F(SettingsSweepTest, WithEveryKeyAtADamagedValueTheArchesFolderMakesItsPanorama)
{
    const QString source = VoxTest::fixture(QStringLiteral("data/arches"));
    const QString folder = dir.filePath("arches");
    QDir().mkpath(folder);
    for (const QString &name : QDir(source).entryList({QStringLiteral("*.jpg")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(QDir(source).filePath(name), QDir(folder).filePath(name)));
    const QStringList keys = numericKeys();
    for (const char *hostile : kHostile) {
        const std::string what = std::string("every key = ") + hostile;
        std::map<QString, QString> values;
        for (const QString &key : keys)
            values[key] = QString::fromLatin1(hostile);
        store(values);
        SettingsManager settings(ini());
        settings.Load();

        ThreadingManager threading;
        KernelHost host;
        host.threading = &threading;
        auto groups = std::make_unique<GroupsManager>();
        auto panos = std::make_unique<PanosManager>();
        host.groups = groups.get();
        DetectionFlow flow(groups.get(), panos.get());
        groups->OpenFolders({folder});
        ASSERT_TRUE(eventually([&] { return !groups->Groups().empty() && !groups->isRunning(); })) << what;
        ASSERT_EQ(groups->Groups().size(), 1) << what;
        threading.StartDetection(groups->Groups()[0]);
        ASSERT_TRUE(eventually([&] { return !threading.IsDetecting() && threading.PreviewQueue().isEmpty(); }, 600000))
            << what;
        EXPECT_EQ(panos->Panos().size(), 1) << what;

        WorkspaceFile::Steps steps;
        QStringList shown;
        steps.showError = [&shown](const QString &e) { shown.append(e); };
        const QString path = dir.filePath("w.vmw");
        ASSERT_TRUE(WorkspaceFile(groups.get(), panos.get(), &settings, steps).Save(path)) << what;
        GroupsManager reader;
        PanosManager readerPanos;
        QList<GroupDef *> back;
        QObject::connect(&reader, &GroupsManager::NewGroupDef, [&](GroupDef *g) { back.append(g); });
        EXPECT_TRUE(WorkspaceFile(&reader, &readerPanos, nullptr, steps).Open({path}))
            << what << ": " << shown.join('\n').toStdString();
        EXPECT_TRUE(eventually([&] { return !back.isEmpty() && !reader.isRunning(); })) << what;
        EXPECT_EQ(back.size(), 1) << what;
        for (GroupDef *g : back)
            keep(g);
        for (Pano *p : panos->Panos())
            p->wait();
    }
}
