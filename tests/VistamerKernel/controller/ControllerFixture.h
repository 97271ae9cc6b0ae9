#pragma once
// A controller on a small synthetic panorama (pictures written by the test
// side by side on an equirectangular plane) with a stand-in optimiser
// function that counts its calls and can hold a pass, throw, or wait for an
// abort.
#include "VistamerKernel/controller/Pano.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/preview/RenderPreview.h"
#include "ZTools/ZException.h"
#include "common/ImageDefFactory.h"
#include "common/SignalWait.h"

#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace VoxTest {

inline constexpr double Deg = M_PI / 180.0;

// The stand-in optimiser function: counts its calls, can hold the pass until
// released, throw, or wait for the optimiser's abort flag.
enum class StubMode { Pass, Hold, ThrowZ, ThrowStd, UntilAborted };
inline std::atomic<StubMode> stubMode{StubMode::Pass};
inline std::atomic<bool> stubRelease{false};
inline std::atomic<int> stubCalls{0};

inline void waitUntil(const std::atomic<bool> &flag)
{
    for (int i = 0; i < 20000 && !flag.load(); ++i)
        QThread::msleep(1);
}

inline void stubValidator(OptimizePanorama *optimizer)
{
    optimizer->abortRequested = false; // as the optimiser's run does
    ++stubCalls;
    switch (stubMode.load()) {
    case StubMode::Pass:
        break;
    case StubMode::Hold:
        waitUntil(stubRelease);
        break;
    case StubMode::ThrowZ:
        throw ZException(QStringLiteral("boom"), ZLOC("Test", 7));
    case StubMode::ThrowStd:
        throw std::runtime_error("bad options");
    case StubMode::UntilAborted:
        waitUntil(optimizer->abortRequested);
        break;
    }
}

inline bool waitForCalls(int count)
{
    for (int i = 0; i < 20000 && stubCalls.load() < count; ++i)
        QThread::msleep(1);
    return stubCalls.load() >= count;
}

// `count` 200 x 150 pictures side by side on an equirectangular plane
// whose output is 800 x 400.
inline PanoDef *makeDefinition(const QTemporaryDir &dir, const QString &projectFile, int count = 3,
                               const QString &prefix = QStringLiteral("p"))
{
    auto *pano = new PanoDef(0);
    pano->layers.resize(1);
    for (int i = 0; i < count; ++i) {
        QImage img(200, 150, QImage::Format_RGB32);
        img.fill(qRgb(60 * (i + 1), 100, 200));
        const QString path = dir.filePath(QStringLiteral("%1%2.png").arg(prefix).arg(i));
        img.save(path);
        VoxTest::ImageDefValues v;
        v.path = path;
        v.width = 200;
        v.height = 150;
        pano->images.append(VoxTest::makeImageDef(v));
        pano->cameras.append(VoxTest::makeCamera(200, 150, 60 * Deg, (i - 1) * 45 * Deg, 0, 0));
        pano->colorTrfs.append(ColorTrf());
        pano->layers[0].images.append(BlendedLayerImage(i, 1, 1, 0));
    }
    pano->maxWidth = 1600;
    pano->maxHeight = 800;
    pano->panoWidth = 800;
    pano->panoHeight = 400;
    pano->projection = 0;
    pano->fitMode() = 0;
    pano->layer_groupMode = 0;
    pano->projectFile = projectFile;
    pano->dirty = projectFile.isEmpty();
    return pano;
}

struct PanoFixture : ::testing::Test
{
    QTemporaryDir dir;
    std::unique_ptr<Pano> pano;

    void SetUp() override
    {
        stubMode = StubMode::Pass;
        stubRelease = false;
        stubCalls = 0;
    }
    void TearDown() override
    {
        stubRelease = true;
        pano.reset();
    }

    // A controller whose requests start its thread, as the threading manager does.
    void make(const QString &projectFile = QString(), int index = 3, bool connectRequests = true, int count = 3,
              const QString &prefix = QStringLiteral("p"))
    {
        pano = std::make_unique<Pano>(makeDefinition(dir, projectFile, count, prefix), index);
        pano->OptimizationSetValidator(&stubValidator);
        if (connectRequests)
            QObject::connect(pano.get(), &Pano::NeedRenderingPreview, pano.get(), &Pano::StartCalculation,
                             Qt::DirectConnection);
    }
    // Starts a calculation and waits for its end.
    void calculate()
    {
        SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
        pano->StartCalculation();
        ASSERT_TRUE(VoxTest::waitForEmissions(done));
        pano->wait();
    }
    // An edit with history: the name, a change of the panorama id, the request.
    void edit(const QString &name, int id)
    {
        {
            PanoLocker lock(pano.get());
            pano->BeginEdit(name);
            pano->definition->panoID = id;
        }
        pano->StandardRequest();
    }
    bool dirty()
    {
        PanoLocker lock(pano.get());
        return pano->definition->dirty;
    }
    // The panorama id, read under the lock while the controller may run.
    int panoId()
    {
        PanoLocker lock(pano.get());
        return pano->definition->panoID;
    }
    // Whether another thread can take the definition lock now.
    bool lockFree()
    {
        bool free = false;
        std::thread probe([&] {
            free = pano->definition->mutex.tryLock();
            if (free)
                pano->definition->mutex.unlock();
        });
        probe.join();
        return free;
    }
};

} // namespace VoxTest
