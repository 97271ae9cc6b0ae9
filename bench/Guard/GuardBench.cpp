// The file guard as the program's readers meet it: a style sheet of the
// user's folder read through QFile while that folder is guarded, and the
// file information of a real photograph (../shared/data/arches) that lies
// beside the guarded places, as the import asks for each picture.
#include "common/BenchSupport.h"

#include "ZTools/GuardedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString guardedPlace()
{
    static QString place;
    if (place.isEmpty()) {
        place = VoxBench::scratchPath(QStringLiteral("User"));
        QDir().mkpath(place + QStringLiteral("/UI"));
        QFile f(place + QStringLiteral("/UI/style_sheet.qss"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, 'a'));
    }
    return place;
}

void BM_GuardedStyleSheetRead(benchmark::State &state)
{
    const QString place = guardedPlace();
    ZTools::setGuardedFolders({place});
    const QString sheet = place + QStringLiteral("/UI/style_sheet.qss");
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile f(sheet);
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll().size();
    }
    ZTools::setGuardedFolders({});
    if (bytes != qint64(state.iterations()) * 4096)
        state.SkipWithError("the style sheet was not read whole");
}
BENCHMARK(BM_GuardedStyleSheetRead)->Unit(benchmark::kMicrosecond);

void BM_PictureInfoBesideTheGuard(benchmark::State &state)
{
    const QString picture = VoxBench::sharedFile(QStringLiteral("arches/JDW_0302.jpg"));
    if (VoxBench::missingFixture(state, picture, QStringLiteral("arches/JDW_0302.jpg")))
        return;
    ZTools::setGuardedFolders({guardedPlace()});
    qint64 sizes = 0;
    for (auto _ : state)
        sizes += QFileInfo(picture).size();
    ZTools::setGuardedFolders({});
    benchmark::DoNotOptimize(sizes);
}
BENCHMARK(BM_PictureInfoBesideTheGuard)->Unit(benchmark::kMicrosecond);

} // namespace

VOX_BENCHMARK_MAIN();
