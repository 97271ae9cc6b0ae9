#pragma once
// The groups pane over the real kernel managers, a settings store of its own
// and small pictures written by the test.
#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/groups/UIGroup.h"
#include "Vistamer2/groups/UIGroupsView.h"
#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/GroupsManager.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "VistamerKernel/managers/ThreadingManager.h"
#include "Zui/Zui.h"

#include <QAction>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

struct GroupsPaneFixture : ::testing::Test
{
    void SetUp() override
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(dir.filePath(QStringLiteral("settings.ini")));
        setAppSettings(settings.get());
    }
    void TearDown() override
    {
        view.reset();
        app.reset();
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }
    // The managers, then the pane over them.
    UIGroupsView &make()
    {
        app = std::make_unique<VistamerApp>(settings.get());
        app->createManagers();
        view = std::make_unique<UIGroupsView>();
        view->resize(700, 700);
        return *view;
    }
    // A small JPEG, each one with its own content.
    QString picture(const QString &name, int seed = 0)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 4 + seed * 37) & 255, (y * 5 + seed * 11) & 255, (x * y + seed) & 255));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "JPG")) << path.toStdString();
        return path;
    }
    // A new empty group and its card.
    UIGroup *newCard()
    {
        view->m_actNewGroup->trigger();
        Group *made = VistamerApp::groupsManager()->Groups().back();
        // The pane makes its cards a few at a time, a turn of the event loop
        // each: on a slow build the card may come a turn later.
        UIGroup *found = nullptr;
        const bool came = QTest::qWaitFor(
            [&] {
                for (UIGroup *card : view->cards())
                    if (card->GetGroup() == made)
                        found = card;
                return found != nullptr;
            },
            10000);
        if (!came)
            ADD_FAILURE() << "no card";
        return found;
    }
    // Adds one stack of the given pictures at once.
    static void addStack(UIGroup *card, const QStringList &paths)
    {
        VistamerApp::groupsManager()->AddPicturesDirect(paths, card->GetGroup());
    }
    static int stackCount(UIGroup *card) { return card->GetGroup()->Definition()->stacks.size(); }
    static QAction *action(QWidget *card, const char *text)
    {
        for (QAction *a : card->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
            if (a->text() == QString::fromLatin1(text))
                return a;
        ADD_FAILURE() << text;
        return nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<VistamerApp> app;
    std::unique_ptr<UIGroupsView> view;
};
