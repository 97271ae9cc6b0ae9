#pragma once
// What every benchmark program shares: the program's own OpenMP start-up
// (passive wait: under load the default spinning keeps idle workers on the
// cores the timed threads need), one scratch folder removed when the program
// ends, and fixtures that are checked before they are timed.
#include "ZTools/ZOmpStartup.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace VoxBench {

// The scratch folder of this run (created on first use, removed and let go
// by finish(), while Qt can still remove a folder: at the process's exit it
// no longer can).
inline std::unique_ptr<QTemporaryDir> &scratchHolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
inline QTemporaryDir &scratch()
{
    std::unique_ptr<QTemporaryDir> &dir = scratchHolder();
    if (!dir) {
        dir.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vox-bench-XXXXXX")));
        if (!dir->isValid()) {
            std::fprintf(stderr, "cannot create a scratch folder in %s\n", qPrintable(QDir::tempPath()));
            std::exit(2);
        }
    }
    return *dir;
}
inline QString scratchPath(const QString &name) { return scratch().filePath(name); }

// A photograph of the repository's own fixtures (tests/data/<relative>), or
// an empty string when it is absent.
inline QString fixtureFile(const QString &relative)
{
#ifdef VOX_SOURCE_DIR
    const QString path = QString::fromUtf8(VOX_SOURCE_DIR) + QStringLiteral("/tests/data/") + relative;
    return QFileInfo(path).isFile() ? path : QString();
#else
    return QString();
#endif
}

// A file of the shared data folder (VOX_SHARED_DIR in the environment, else
// the folder beside the checkout), or an empty string when it is absent.
inline QString sharedFile(const QString &relative)
{
    const QByteArray env = qgetenv("VOX_SHARED_DIR");
#ifdef VOX_SHARED_DIR
    const QString root = env.isEmpty() ? QString::fromUtf8(VOX_SHARED_DIR) : QString::fromLocal8Bit(env);
#else
    const QString root = QString::fromLocal8Bit(env);
#endif
    if (root.isEmpty())
        return QString();
    const QString path = root + QStringLiteral("/data/") + relative;
    return QFileInfo(path).isFile() ? path : QString();
}

// Peak resident memory since the last reset, in MB (Linux VmHWM), then
// reset (5 written to clear_refs), so that each stage reports its own peak.
inline double takeStagePeak()
{
    double mb = 0.0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                mb = line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    return mb;
}

// Synthetic picture `i` of a set ("<prefix><i>.png" in the scratch folder).
inline QString syntheticPicturePath(const QString &prefix, int i)
{
    return scratchPath(prefix + QString::number(i) + QStringLiteral(".png"));
}

// Writes the first `n` pictures of a set (each a distinct gradient), keeping
// those an earlier benchmark of the run already wrote.
inline void writeSyntheticPictures(const QString &prefix, int n, int width, int height)
{
    for (int i = 0; i < n; ++i) {
        const QString path = syntheticPicturePath(prefix, i);
        if (QFile::exists(path))
            continue;
        QImage q(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                q.setPixel(x, y, qRgb((x * 7 + i * 31) & 255, (y * 5 + i * 17) & 255, (x + y + i) & 255));
        q.save(path, "PNG");
    }
}

// Skips the benchmark naming the missing fixture; true when it is missing.
inline bool missingFixture(benchmark::State &state, const QString &path, const QString &relative)
{
    if (!path.isEmpty())
        return false;
    state.SkipWithError(qPrintable(QStringLiteral("missing fixture: ") + relative));
    return true;
}

// Times a whole program run per iteration (manual time); a first run checks
// that the command works. Returns false, with the error set, when it fails.
inline bool timeCommand(benchmark::State &state, const QString &command, const char *failure)
{
    const QByteArray cmd = command.toLocal8Bit();
    if (std::system(cmd.constData()) != 0) {
        state.SkipWithError(failure);
        return false;
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.constData()) != 0)
            state.SkipWithError(failure);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return true;
}

// Start-up before anything else runs (may restart the program in place).
inline void start(char **argv)
{
    ZOmpStartup::restartWithPassiveWait(argv);
    ZOmpStartup::applyRunTimeSettings();
}

// Removes the scratch folder and everything in it.
inline void finish()
{
    if (std::unique_ptr<QTemporaryDir> &dir = scratchHolder()) {
        dir->remove();
        dir.reset();
    }
}

inline int run(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    finish();
    return 0;
}

} // namespace VoxBench

#define VOX_BENCHMARK_MAIN()                                                                                           \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        VoxBench::start(argv);                                                                                         \
        return VoxBench::run(argc, argv);                                                                              \
    }
