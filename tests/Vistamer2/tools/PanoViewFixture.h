#pragma once
// The geometry tools' tests: a panorama view shown over a real controller of
// a small synthetic rig, with its own settings store and the built-in "UI:"
// pictures.
#include "Vistamer2/views/ViewsTestSupport.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/ControllerFixture.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace VoxTest {

struct PanoViewFixture : PanoFixture
{
    // A saved project of `count` pictures, its first preview calculated.
    void makeCalculated(int count = 3)
    {
        ViewsTest::useBuiltInPictures();
        make(QStringLiteral("/nowhere/saved.pano"), 3, false, count);
        calculate();
    }
    // The view bound to the controller, shown and updated once.
    void showView(QSize size, QObject *selection = nullptr)
    {
        view = std::make_unique<WPano5>(selection);
        view->resize(size);
        view->SetPano(pano.get());
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        emit pano->Updated();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        view.reset();
        PanoFixture::TearDown();
    }
    ViewsTest::TempSettings settings;
    std::unique_ptr<WPano5> view;
};

} // namespace VoxTest
