// Batch files on the program's own road: the render queue saved by the
// manager, read back, and its projects opened as the batch window opens
// them, with render settings that came from the settings store.
#include "VistamerKernel/managers/RendersManager.h"
#include "../project/ProjectFixtures.h"
#include "ManagerFixture.h"

#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZTools/ZMessageProvider.h"

#include <QSettings>
#include <QSignalSpy>

#include <cmath>
#include <functional>

namespace {

struct BatchRoundTripTest : ManagerFixture
{
    // A project of two pictures at `project` whose settings start from the
    // panorama defaults; its pictures' paths.
    QStringList saveProject(const QString &project, const std::function<void(PanoDef &)> &edit = {})
    {
        auto d = smallProject(dir.filePath("pictures"));
        QStringList pictures;
        for (int k = 0; k < 2; ++k) {
            pictures << dir.filePath(QStringLiteral("pictures/IMG_%1.jpg").arg(k));
            QDir().mkpath(dir.filePath("pictures"));
            EXPECT_TRUE(QFileInfo::exists(pictures.last())
                        || writeExifJpeg(pictures.last(), "2021:06:01 10:00:00", 35));
        }
        d->project_UseRelativePath = 0;
        if (edit)
            edit(*d);
        d->projectFile = project;
        EXPECT_TRUE(SaveProject(*d, project)) << project.toStdString();
        return pictures;
    }
    // The projects a batch file lists, opened as the batch window opens
    // them; a project refused gives a null entry and its reason in `refusals`.
    std::vector<std::unique_ptr<PanoDef>> openListed(RendersManager &manager, const QString &batch,
                                                     const QStringList &pictures, QStringList *listed,
                                                     QStringList *refusals)
    {
        manager.LoadBatch(batch, *listed);
        std::vector<std::unique_ptr<PanoDef>> opened;
        for (const QString &project : *listed) {
            PanoDefFactory factory;
            PanoDef *def = nullptr;
            FactoryFromAppFile source(project, pictures, false, 0);
            if (!factory.CreatePanoDef(&source, def))
                *refusals << factory.lastErrorText();
            opened.emplace_back(def);
        }
        return opened;
    }
};

using Read = std::function<double(const PanoDatas &)>;

template <typename T> Read member(T PanoDatas::*m)
{
    return [m](const PanoDatas &p) { return double(p.*m); };
}

} // namespace

// Render settings the project reader refuses, stored in the settings: a
// panorama made after they were loaded holds them brought into range, so its
// project, queued and saved in a batch file, opens again from the batch.
TEST_F(BatchRoundTripTest, RenderSettingsFromTheStoreReachQueuedProjectsInsideTheReadersRanges)
{
    const double percent = PanoDatas().render_percent;
    const struct
    {
        const char *key;
        QVariant stored;
        Read read;
        double expected;
    } cases[] = {
        {"pano/render_percent", 1e9, member(&PanoDatas::render_percent), 200},
        {"pano/render_percent", -3, member(&PanoDatas::render_percent), 0},
        {"pano/render_percent", "nan", member(&PanoDatas::render_percent), percent},
        {"pano/render_percent", "inf", member(&PanoDatas::render_percent), 200},
        {"pano/render_fileDPI", -5, member(&PanoDatas::render_fileDPI), 0},
        {"pano/render_fileDPI", 1e12, member(&PanoDatas::render_fileDPI), 100000},
        {"pano/oo_cbpThreshold", 1e30, [](const PanoDatas &p) { return double(p.optimOptions.cbpThreshold); }, 1000},
        {"pano/oo_cbpLinkThreshold", "-inf", [](const PanoDatas &p) { return double(p.optimOptions.cbpLinkThreshold); },
         double(0.1f)},
    };
    const QString ini = dir.filePath("settings.ini");
    const QString batch = dir.filePath("queue.vmb");
    int opened = 0;
    for (const auto &c : cases) {
        const std::string what = std::string(c.key) + " " + c.stored.toString().toStdString();
        pano = PanoDatas();
        {
            QSettings store(ini, QSettings::IniFormat);
            store.clear();
            store.setValue(c.key, c.stored);
        }
        SettingsManager(ini).Load();
        EXPECT_EQ(c.read(pano), c.expected) << what;

        const QString project = dir.filePath("p.pano");
        const QStringList pictures = saveProject(project);
        RendersManager manager;
        PanoDef queued(-1);
        queued.projectFile = project;
        manager.Add(&queued);
        ASSERT_TRUE(manager.SaveBatch(batch)) << what;
        QStringList listed, refusals;
        const auto back = openListed(manager, batch, pictures, &listed, &refusals);
        EXPECT_EQ(listed, QStringList{project}) << what;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_TRUE(back[0]) << what << ": " << refusals.join('\n').toStdString();
        if (!back[0])
            continue;
        ++opened;
        EXPECT_EQ(c.read(*back[0]), c.expected) << what;
    }
    EXPECT_EQ(opened, int(std::size(cases)));
}

// The queue's projects under names of every kind, with render settings at
// the ends of what the settings and the render page let in: the batch file
// the manager writes lists every project it can name so that reading gives
// the same path back, in queue order, and each project opens with the
// settings it was saved with; a name the form cannot give back is refused
// by the save, naming the project, and the old file stays.
TEST_F(BatchRoundTripTest, EveryQueuedProjectComesBackFromTheBatchFileTheProgramWrote)
{
    const auto ends = [](bool high) {
        return [high](PanoDef &d) {
            d.render_percent = high ? 200.0f : 0.0f;
            d.render_fileDPI = high ? 100000.0f : 0.0f;
            d.render_multiband_level = high ? 10 : -10;
            d.render_graphcut_ghost_focal = high ? 100 : 0;
            d.render_overwrite = high;
            d.render_embedAll = d.render_removeAlpha = d.render_outputPictures = high;
            d.render_alpha_diamond = d.render_exposure_weights = d.render_bracketed_ghost = high;
            d.render_outputPanorama = !high;
            d.render_outputLayers = high ? 1 : 0;
            d.render_fileType = high ? "tif" : "jpg";
            d.render_fileDepth = high ? 16 : 8;
        };
    };
    const struct
    {
        const char *name;
        std::function<void(PanoDef &)> edit;
    } listable[] = {
        {"plain.pano", ends(false)},         {"a & <b> 'c' é ≠.pano", ends(true)}, {" lead blank.pano", {}},
        {"two  blanks\tand a tab.pano", {}}, {"<Item> <FullFilename>.pano", {}},
    };
    RendersManager manager;
    QSignalSpy errors(&manager.connector, &ZMessageConnector::errorMessage);
    QStringList projects, pictures;
    std::vector<std::unique_ptr<PanoDef>> saved;
    for (const auto &l : listable) {
        const QString project = dir.filePath(QString::fromUtf8(l.name));
        pictures = saveProject(project, l.edit);
        PanoDef queued(-1);
        queued.projectFile = project;
        manager.Add(&queued);
        projects << project;
        PanoDefFactory factory;
        PanoDef *def = nullptr;
        FactoryFromAppFile source(project, pictures, false, 0);
        ASSERT_TRUE(factory.CreatePanoDef(&source, def)) << l.name;
        saved.emplace_back(def);
    }
    const QString batch = dir.filePath("queue.vmb");
    ASSERT_TRUE(manager.SaveBatch(batch));
    QStringList listed, refusals;
    const auto back = openListed(manager, batch, pictures, &listed, &refusals);
    EXPECT_EQ(listed, projects);
    EXPECT_EQ(refusals, QStringList());
    ASSERT_EQ(back.size(), saved.size());
    for (size_t k = 0; k < back.size(); ++k) {
        ASSERT_TRUE(back[k]) << k;
        const PanoDef &a = *saved[k], &b = *back[k];
        const std::string what = listable[k].name;
        EXPECT_EQ(b.render_percent, a.render_percent) << what;
        EXPECT_EQ(b.render_fileDPI, a.render_fileDPI) << what;
        EXPECT_EQ(b.render_multiband_level, a.render_multiband_level) << what;
        EXPECT_EQ(b.render_graphcut_ghost_focal, a.render_graphcut_ghost_focal) << what;
        EXPECT_EQ(b.render_outputLayers, a.render_outputLayers) << what;
        EXPECT_EQ(b.render_fileType, a.render_fileType) << what;
        EXPECT_EQ(b.render_fileDepth, a.render_fileDepth) << what;
        EXPECT_EQ((QVector<bool>{b.render_overwrite, b.render_embedAll, b.render_removeAlpha, b.render_outputPictures,
                                 b.render_alpha_diamond, b.render_exposure_weights, b.render_bracketed_ghost,
                                 b.render_outputPanorama}),
                  (QVector<bool>{a.render_overwrite, a.render_embedAll, a.render_removeAlpha, a.render_outputPictures,
                                 a.render_alpha_diamond, a.render_exposure_weights, a.render_bracketed_ghost,
                                 a.render_outputPanorama}))
            << what;
    }

    // Names the form would give back as other names: a blank at the end is
    // trimmed, a line break is read over, a closing tag ends the name early.
    QDir().mkpath(dir.filePath("<"));
    const char *const unlistable[] = {"trail blank.pano ", "line\nbreak.pano", "cr\rreturn.pano",
                                      "</FullFilename>.pano"};
    const QByteArray old = readAll(batch);
    for (const char *name : unlistable) {
        const QString project = dir.filePath(QString::fromUtf8(name));
        PanoDef queued(-1);
        queued.projectFile = project;
        RendersManager one;
        QSignalSpy said(&one.connector, &ZMessageConnector::errorMessage);
        one.Add(&queued);
        EXPECT_FALSE(one.SaveBatch(batch)) << name;
        EXPECT_EQ(said.count(), 1) << name;
        EXPECT_EQ(said.isEmpty() ? QString() : said[0][0].toString(),
                  "Can't create file: " + batch + "\nThe project " + project
                      + " cannot be listed in a batch file: its name ends in a blank, or holds a line break or "
                        "the text </FullFilename>, which the batch file would not give back.")
            << name;
        EXPECT_EQ(readAll(batch), old) << name;
    }
}

// Every key the panorama defaults write (render settings, templates, the
// optimiser's options), set in the store to the ends of what it holds: the
// panorama made from the settings saves a project that opens again from the
// batch file listing it.
TEST_F(BatchRoundTripTest, APanoramaMadeFromAnyStoredValueIsQueuedInABatchWhoseProjectOpens)
{
    const QString ini = dir.filePath("settings.ini");
    {
        SettingsManager writer(ini);
        PanoDatas().WriteSettings(&writer);
    }
    QList<QPair<QString, QString>> keys;
    {
        QSettings store(ini, QSettings::IniFormat);
        for (const QString &key : store.allKeys())
            keys.append({key, store.value(key).toString()});
    }
    ASSERT_GE(keys.size(), 80);
    const QString batch = dir.filePath("queue.vmb");
    int tried = 0, refused = 0;
    for (const auto &key : keys) {
        if (key.second == "true" || key.second == "false")
            continue;
        bool number = false;
        key.second.toDouble(&number);
        const QStringList values = number
            ? QStringList{"-2147483648", "2147483647", "-1e300", "1e300", "nan"}
            : QStringList{QStringLiteral("a\u0001b"), QStringLiteral("1;nan;1e300;-inf;5")};
        for (const QString &value : values) {
            const std::string what = (key.first + " " + value).toStdString();
            pano = PanoDatas();
            {
                QSettings store(ini, QSettings::IniFormat);
                store.clear();
                store.setValue(key.first, value);
            }
            SettingsManager(ini).Load();
            ++tried;
            const QString project = dir.filePath("p.pano");
            QFile::remove(project);
            const QStringList pictures = saveProject(project);
            RendersManager manager;
            PanoDef queued(-1);
            queued.projectFile = project;
            manager.Add(&queued);
            const bool saved = QFileInfo::exists(project) && manager.SaveBatch(batch);
            EXPECT_TRUE(saved) << what << ": " << manager.lastErrorText().toStdString();
            QStringList listed, refusals;
            const bool opened = saved && openListed(manager, batch, pictures, &listed, &refusals)[0] != nullptr;
            EXPECT_TRUE(!saved || opened) << what << ": " << refusals.join('\n').toStdString();
            refused += !opened;
        }
    }
    EXPECT_EQ(refused, 0) << "of " << tried;
}
