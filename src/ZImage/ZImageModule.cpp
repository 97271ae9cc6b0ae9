/*
 * Starts and stops the services shared by the image code and keeps the list of pictures that could
 * not be read. ZImageInit sets up the singletons and then notes them in g_context; ZImageExit
 * deletes settings and cache only after a start without a context. The failure list may be used
 * from several threads, so each function that touches it directly holds g_errorsMutex, and the
 * functions that build text work on copies taken under that lock.
 */
#include "ZImage/ZImageModule.h"
#include "ZImage/picture/CameraProperties.h"
#include "ZImage/picturecache/ImageCache.h"

#include "ZGFL/ZGFL.h"
#include "ZImage/bitmap/ZImageImportSettings.h"
#include "ZTools/ZTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

// Q_INIT_RESOURCE declares an external function and must not be used inside a namespace, so this
// wrapper stays at global scope.
static void registerImageResources() { Q_INIT_RESOURCE(ZImageData); }

namespace {
bool g_initialised = false; // this copy started with its own state
ImageContext g_context;
QMutex g_errorsMutex;
QVector<ImageReadFailure> g_readFailures;
} // namespace

void ZImageInit(ImageContext *context)
{
    // The flag is set only by a start without a context, so repeated calls with a context each run
    // in full.
    if (g_initialised)
        return;
    registerImageResources();
    QDir::addSearchPath(QStringLiteral("Data"), QStringLiteral(":/Data"));
    // The processor dispatch of the image primitives is chosen per call; nothing to set up.
    if (context) {
        ZTools::init(context->tools);
        ZImageSetSettings(context->settings);
        ImageCache::SetInstance(context->cache ? context->cache : new ImageCache);
    } else {
        ZTools::init(nullptr);
        ZImageSetSettings(new ImageImportSettings);
        gflLibraryInitEx(ZImageAlloc, ZImageRealloc, ZImageFree, nullptr);
        gflEnableLZW(1);
        // A cache made on demand before start-up already holds descriptions:
        // it becomes the module's, rather than being orphaned.
        ImageCache::SetInstance(ImageCache::HasInstance() ? ImageCache::instance() : new ImageCache);
        g_initialised = true;
    }
    // Read back through the accessors, so the record shows the singletons in force whichever
    // branch ran.
    g_context.tools = ZTools::context();
    g_context.cache = ImageCache::instance();
    g_context.settings = ZImageSettings();
}

void ZImageExit()
{
    if (g_initialised) {
        delete ZImageSettings();
        // Each pointer is cleared after its object is deleted, so the accessors do not hand out a
        // dead one. Clearing the flag at the end lets a later ZImageInit start afresh.
        ZImageSetSettings(nullptr);
        delete ImageCache::instance();
        ImageCache::SetInstance(nullptr);
        g_context.cache = nullptr;
        g_context.settings = nullptr;
        gflLibraryExit();
        g_initialised = false;
    }
    // Last: the cache has deleted its scratch files, so the run's scratch
    // folders are empty when the foundation services remove them.
    ZTools::exit();
}

ImageContext *ZImageContext() { return &g_context; }

QString ImageReadErrors()
{
    QString text;
    for (const ImageReadFailure &f : ImageReadFailures())
        text += QFileInfo(f.path).fileName() + QStringLiteral(": ") + f.reason + QStringLiteral(".\n");
    return text;
}

QVector<ImageReadFailure> ImageReadFailures()
{
    QMutexLocker lock(&g_errorsMutex);
    // The copy is made while the lock is held; later additions or a clear do not change what the
    // caller got.
    return g_readFailures;
}

QString ImageReadFailureOf(const QString &path)
{
    QMutexLocker lock(&g_errorsMutex);
    // Paths are compared as plain strings, so the same file written as a relative and as an
    // absolute path counts as two.
    for (const ImageReadFailure &f : g_readFailures)
        if (f.path == path)
            return f.reason;
    return QString();
}

void ClearImageReadErrors()
{
    QMutexLocker lock(&g_errorsMutex);
    g_readFailures.clear();
}

void AppendImageReadError(const QString &path, const QString &reason)
{
    QMutexLocker lock(&g_errorsMutex);
    // The first reason recorded for a path stays; a later, different one is dropped.
    for (const ImageReadFailure &f : g_readFailures)
        if (f.path == path)
            return;
    g_readFailures.append({path, reason});
}

void OrderImageReadErrors(const QStringList &paths)
{
    QHash<QString, int> rank;
    // A path listed twice takes its last position, because insert replaces the earlier rank.
    for (int i = 0; i < paths.size(); ++i)
        rank.insert(paths.at(i), i);
    QMutexLocker lock(&g_errorsMutex);
    QVector<int> places;
    QVector<ImageReadFailure> ours;
    for (int i = 0; i < g_readFailures.size(); ++i)
        if (rank.contains(g_readFailures.at(i).path)) {
            places.append(i);
            ours.append(g_readFailures.at(i));
        }
    std::stable_sort(ours.begin(), ours.end(), [&rank](const ImageReadFailure &a, const ImageReadFailure &b) {
        return rank.value(a.path) < rank.value(b.path);
    });
    // With failures c, x, a and paths a, b, c, places are 0 and 2 and the sorted records a, c; the
    // list becomes a, x, c, with x untouched.
    for (int k = 0; k < places.size(); ++k)
        g_readFailures[places.at(k)] = ours.at(k);
}

QString PictureRefusalReason(const QString &path)
{
    // The recorded reason comes first, so it is still given when the file has since been moved or
    // deleted.
    const QString reason = ImageReadFailureOf(path);
    if (!reason.isEmpty())
        return reason;
    const QFileInfo info(path);
    if (!info.exists())
        return QCoreApplication::translate("ImageDef", "the file is not found");
    // Tested before isFile, which is also false for a folder and would give the vaguer answer.
    if (info.isDir())
        return QCoreApplication::translate("ImageDef", "it is a folder, not a picture");
    if (!info.isFile())
        return QCoreApplication::translate("ImageDef", "it is not a regular file");
    return QCoreApplication::translate("ImageDef", "not a picture");
}

QString ImageReadSummary(const QVector<ImageReadFailure> &failures)
{
    if (failures.isEmpty())
        return QString();
    // One line of a card or the status bar: the first names, and how many more.
    constexpr int kNamed = 10;
    QStringList named;
    // Both values go into one arg call, so a file name that contains %2 is not taken for a
    // placeholder.
    for (int i = 0; i < failures.size() && i < kNamed; ++i)
        named << QStringLiteral("%1 (%2)").arg(QFileInfo(failures[i].path).fileName(), failures[i].reason);
    // Twelve failures give ten names followed by "and 2 more"; exactly ten give no such ending.
    if (failures.size() > kNamed)
        named << QCoreApplication::translate("ImageDef", "and %1 more").arg(failures.size() - kNamed);
    const QString count = failures.size() == 1
        ? QCoreApplication::translate("ImageDef", "1 picture left out")
        : QCoreApplication::translate("ImageDef", "%1 pictures left out").arg(failures.size());
    return count + QStringLiteral(": ") + named.join(QStringLiteral(", "));
}
