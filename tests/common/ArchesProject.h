#pragma once
// The two arches pictures of the repository (portrait, about 48 degrees
// wide) placed 30 degrees apart, cylindrical, cropped automatically: saved
// as a project, then opened as the program opens projects (the factory).
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZPoolMemManager.h"
#include "common/ImageDefFactory.h"
#include "common/TestData.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace VoxTest {

// How many directions of a 200 x 150 grid over the sphere each camera of
// `def` sees (read only: the cameras are asked as they stand).
inline std::vector<int> seenDirections(const PanoDef &def)
{
    std::vector<int> seen;
    for (int k = 0; k < def.cameras.size() && k < def.images.size(); ++k) {
        int n = 0;
        for (int i = 0; i < 200; ++i)
            for (int j = 0; j < 150; ++j)
                n += def.cameras[k].ContainsDirection((i / 199.0 - 0.5) * 2 * M_PI, (j / 149.0 - 0.5) * M_PI,
                                                      def.images[k]->GetWidth(), def.images[k]->GetHeight());
        seen.push_back(n);
    }
    return seen;
}

struct ArchesProject
{
    QStringList pictures;
    QString project;

    // Made and saved at `path` (tag text or XML); the definition that saved it.
    std::unique_ptr<PanoDef> save(const QString &path, bool tagText)
    {
        constexpr double deg = M_PI / 180.0;
        if (ZPoolMemManager::instance()->totalBytes() == 0)
            ZPoolMemManager::instance()->configure(64, 8, 1);
        auto def = std::make_unique<PanoDef>(0);
        pictures.clear();
        for (const char *name : {"JDW_0302.jpg", "JDW_0303.jpg"}) {
            pictures << fixture(QStringLiteral("data/arches/") + QLatin1String(name));
            ImageDef *picture = nullptr;
            EXPECT_TRUE(ImageDef::Get(pictures.last(), picture, true) && picture);
            if (!picture)
                return nullptr;
            def->images.append(QSharedPointer<ImageDef>(picture, [](ImageDef *) {}));
            def->cameras.append(makeCamera(picture->GetWidth(), picture->GetHeight(), 48 * deg,
                                           (def->cameras.size() * 30 - 15) * deg, 2 * deg, 0));
            def->colorTrfs.append(ColorTrf());
        }
        def->layers.resize(1);
        for (int i = 0; i < 2; ++i)
            def->layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
        def->render_folderTpl = QFileInfo(path).absolutePath() + QStringLiteral("/out");
        def->render_filenameTpl = QStringLiteral("pano");
        def->render_fileType = QStringLiteral("tif");
        def->render_cut_mode = 0;
        def->render_blendAlgo = 1;
        def->render_overwrite = true;
        def->fitMode() = 0;
        def->SetProjection(1);
        def->AutoCropToPictures();
        EXPECT_TRUE(def->cropFromAutoCrop);
        project = path;
        QString error;
        EXPECT_TRUE(def->SaveProject(project, tagText, &error)) << error.toStdString();
        return def;
    }

    // The saved project opened through the factory (null, and a failure, when refused).
    std::unique_ptr<PanoDef> open() const
    {
        PanoDefFactory factory;
        FactoryFromAppFile source(project, pictures, false, 0);
        PanoDef *def = nullptr;
        EXPECT_TRUE(factory.CreatePanoDef(&source, def)) << factory.lastErrorText().toStdString();
        return std::unique_ptr<PanoDef>(def);
    }
};

} // namespace VoxTest
