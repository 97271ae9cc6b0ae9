#include "VistamerKernel/detection/FindPanorama.h"

#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "VistamerKernel/verification/GridSubsample.h"
#include "ZFeatures/detectors/ZFeatureDetector.h"
#include "ZFeatures/kdtree/ZSiftMatcher_Impl.h"
#include "ZImage/bitmap/ZImageGflError.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picturecache/ImageCache.h"
#include "ZMath/Rotation.h"
#include "ZMath/Transform2D.h"
#include "ZTools/Profiler.h"
#include "ZTools/QtContainerCopy.h"
#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"
#include "ZTools/ZOmp.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZTools.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <omp.h>

// The definitions built here copy records holding QVectors.
VOX_QT_CONTAINER_COPY_BEGIN

namespace {

const QString &location()
{
    static const QString text = QStringLiteral(".\\FindPanorama");
    return text;
}

// The report line of one profiler section: "    Timing NAME : d @ t\n".
QString timingLine(const QString &label, const QString &section)
{
    return QStringLiteral("    Timing %1: %2 @ %3\n")
        .arg(label, Profiler::durationText(Profiler::totalTicks(section)))
        .arg(Profiler::threadCount(section, true));
}

int64_t perThread(const QString &section)
{
    const int threads = std::max(1, Profiler::threadCount(section, true));
    return Profiler::totalTicks(section) / threads;
}

} // namespace

FindPanorama::FindPanorama(GroupDef *gd, QObject *parent) : QObject(parent), group(gd) {}

FindPanorama::~FindPanorama() { ReleaseWorkData(); }

void FindPanorama::ReleaseWorkData()
{
    pairMatchCounts.clear();
    pairMatches.Clear();
    initialMatches.reset();
    independentPanoramas.clear();
    pictures.clear();
    reductionExponents.clear();
}

void FindPanorama::RaiseError(int code)
{
    QString message;
    switch (code) {
    case NotEnoughImages: message = tr("Not enough images"); break;
    case ReadError: message = tr("Error reading file"); break;
    case NoMemory: message = tr("Too few memory"); break;
    case Aborted: message = tr("Aborted by user"); break;
    default: return;
    }
    throw ZException(message, location());
}

// ---- Candidate sets ----

void FindPanorama::BuildPictureSets()
{
    // The notes (a reference project not read, links to missing stacks) come
    // right after the heading.
    QStringList skipped;
    const QList<PictureSet> templ = TemplateLinks(group->detection_templateMode, stackPictureIndices.size(),
                                                  group->detection_linkReference, group->autorizedLinks, &skipped);
    pictureSets =
        BuildCandidateSets(templ, stackPictureIndices, group->level_linkMode, group->stack_linkMode, &skipped);
    const QStringList lines = CandidateSetLines(pictureSets);
    log(lines.front());
    for (const QString &line : skipped)
        log(line);
    for (int k = 1; k < lines.size(); ++k)
        log(lines[k]);
}

// ---- Detection run ----

QList<PanoDef *> FindPanorama::Run()
{
    QList<PanoDef *> result;
    abortFlag.store(false);
    {
        QMutexLocker lock(&leftOutMutex);
        leftOut.clear();
    }
    Profiler::begin(QStringLiteral("DETECTIONFULL"));
    const int budget = ZTools::threadCount();
    pictures.clear();

    bool allExif = true;
    QMap<int64_t, ImageDef *> byTime;
    for (StackDef *stack : group->stacks) {
        if (!stack)
            continue;
        for (const QPointer<ImageDef> &guarded : stack->images) {
            ImageDef *p = guarded.data();
            if (!p)
                continue;
            pictures.append(p);
            allExif = allExif && p->HasExif();
            byTime.insert(p->GetDateTime(), p);
        }
    }
    if (!group->panoDatas.optimOptions.cam_positionProvided) {
        if (allExif && byTime.size() == pictures.size())
            std::sort(pictures.begin(), pictures.end(),
                      [](const ImageDef *a, const ImageDef *b) { return a->GetDateTime() < b->GetDateTime(); });
        else
            std::sort(pictures.begin(), pictures.end(),
                      [](const ImageDef *a, const ImageDef *b) { return a->GetPath() < b->GetPath(); });
    }
    const int n = pictures.size();
    if (n <= 1) {
        Profiler::reset(QStringLiteral("DETECTIONFULL"));
        return result;
    }

    stackPictureIndices.clear();
    for (StackDef *stack : group->stacks) {
        if (!stack)
            continue;
        QList<int> indices;
        for (const QPointer<ImageDef> &p : stack->images) {
            const int at = p ? pictures.indexOf(p.data()) : -1;
            if (at >= 0)
                indices.append(at);
        }
        if (!indices.isEmpty())
            stackPictureIndices.append(indices);
    }

    std::vector<char> used(size_t(n), 0);
    bool someRaw = false;
    int64_t pixelSum = 0;
    bool allFisheye = true;
    for (ImageDef *p : pictures) {
        someRaw = someRaw || p->IsRaw();
        pixelSum += int64_t(p->GetWidth()) * p->GetHeight();
        allFisheye = allFisheye && p->lensModel == LensModel_fisheye;
    }
    const int64_t megapixels = pixelSum / 1000000;

    if (group->detection_auto) {
        group->detection_quality = stackPictureIndices.size() <= 4 && allFisheye ? 2 : 1;
        group->validation_keys = 50;
        log(QStringLiteral("AUTOMATIC SETTING\n"));
        log(QStringLiteral("  detection_quality: %1\n").arg(group->detection_quality));
        log(QStringLiteral("  validation_keys:   %1\n").arg(group->validation_keys));
    }

    const auto finish = [&]() {
        emit ProgressClose();
        ReleaseWorkData();
        return result;
    };

    try {
        BuildPictureSets();
        emit ProgressOpen(someRaw ? QStringLiteral("100 100 100 100") : QStringLiteral("100 100 100"),
                          tr("Panorama detection"));
        if (someRaw && !RawDecoding())
            return finish();
        if (abortFlag.load())
            return finish();
        const int code = SiftDo();
        if (abortFlag.load())
            return finish();
        RaiseError(code);
        groupCameras(pictures);
        PointValidationDo();
        if (abortFlag.load())
            return finish();
        MergePairMatches(n, pairMatches, pairMatchCounts);
        if (abortFlag.load())
            return finish();
        FindIndependentPanoramas();
        if (abortFlag.load())
            return finish();
        Profiler::end(QStringLiteral("DETECTIONFULL"));
        detectionTicks = Profiler::totalTicks(QStringLiteral("DETECTIONFULL"));

        QString text = QStringLiteral("Group %1\r\n").arg(group->number);
        group->detectionState.store(independentPanoramas.size());
        const QList<QList<int>> panoramas = independentPanoramas;
        for (int p = 0; p < panoramas.size(); ++p) {
            if (abortFlag.load())
                return finish();
            PanoDef *def = buildPanoDefFromComponent(panoramas[p]);
            addDetectedPanoramas(1);
            def->InitCameras();
            def->UpdateExifExposures();
            result.append(def);
            emit PanoramaDetected(def);
            text += QStringLiteral("  Detected panorama %1\r\n").arg(p + 1);
            for (int g : panoramas[p]) {
                text += QStringLiteral("    OK - \"%1\"\r\n").arg(pictures[g]->GetPath());
                used[size_t(g)] = 1;
            }
        }
        if (!group->outputFolder.isEmpty()) {
            for (int g = 0; g < n; ++g)
                if (!used[size_t(g)])
                    text += QStringLiteral("  UNUSED - \"%1\"\r\n").arg(pictures[g]->GetPath());
            QFile file(group->outputFolder + QDir::separator() + QStringLiteral("outputs.log"));
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write(text.toUtf8());
        }
        if (ImageCache::HasInstance()) {
            for (int g = 0; g < n; ++g)
                if (!used[size_t(g)])
                    ImageCache::instance()->FreeUnused(pictures[g]);
        }
    } catch (const ZException &e) {
        setError(tr("Error during detection") + QStringLiteral("\n%1\n%2").arg(e.message(), e.location()),
                 userFailureText(tr("Error during detection"), std::current_exception()));
        return finish();
    } catch (const std::exception &e) {
        setError(tr("Error during detection") + QStringLiteral(" %1").arg(QString::fromLocal8Bit(e.what())),
                 userFailureText(tr("Error during detection"), std::current_exception()));
        return finish();
    }

    const int64_t perMegapixel = megapixels > 0 ? detectionTicks * budget / megapixels : 0;
    log(QStringLiteral("DETECTION TOTAL\n"));
    log(QStringLiteral("  Nb pictures     : %1\n").arg(n));
    log(QStringLiteral("  Nb cores used   : %1 / %2 max\n").arg(budget).arg(QThread::idealThreadCount()));
    log(QStringLiteral("  Timing TOTAL   : %1, %2*core/megapixels\n")
            .arg(Profiler::durationText(detectionTicks), Profiler::durationText(perMegapixel)));
    Profiler::reset(QStringLiteral("DETECTIONFULL"));
    return finish();
}

// ---- RAW decoding ----
int FindPanorama::rawDecodingThreads(uint64_t availableBytes, int coreBudget)
{
    const uint64_t units = availableBytes >> 29; // whole 512 MiB units
    const int threads = int(std::min<uint64_t>(units, uint64_t(std::max(coreBudget, 0))));
    return std::max(threads, 1);
}

bool FindPanorama::RawDecoding()
{
    const int n = pictures.size();
    if (n == 0)
        return true;
    Profiler::begin(QStringLiteral("RAWALL"));
    log(QStringLiteral("RAW DECODING\n"));
    emit ProgressNextStage(0, n, tr("Raw decoding"));
    const int threads = rawDecodingThreads(ZSystemInfo::availableMemory(), ZTools::coreCount());

    // A picture that cannot be read (a damaged camera RAW file, one gone
    // from the disk) is named and left out by DecodePicture; the others go
    // on to the keypoint extraction, as they would without this stage.
    ZOmpExceptionTrap trap("FindPanorama::RawDecoding");
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i) {
        trap.run([&] { DecodePicture(pictures[i], QStringLiteral("  Image %1").arg(i, 3)); });
    }
    const int64_t ticks = Profiler::end(QStringLiteral("RAWALL"));
    Profiler::reset(QStringLiteral("RAWALL"));
    trap.rethrow();
    log(QStringLiteral("    Timing TOTAL   : %1 ( %2 used / %3 cores )\n")
            .arg(Profiler::durationText(ticks))
            .arg(threads)
            .arg(ZSystemInfo::logicalProcessorCount()));
    return !abortFlag.load();
}

bool FindPanorama::DecodePicture(ImageDef *picture, const QString &label)
{
    try {
        picture->CheckUnchangedOnDisk();
        const int w = picture->GetWidth(), h = picture->GetHeight();
        // Largest first: the smaller sizes come from the decoded full picture.
        picture->Lock(w, h, false);
        picture->Lock(w / 2, h / 2, false);
        picture->Lock(w / 4, h / 4, false);
        picture->Unlock(w / 4, h / 4, false);
        picture->Unlock(w / 2, h / 2, false);
        picture->Unlock(w, h, false);
        // Bitmaps nobody else holds leave memory before the next picture.
        if (ImageCache::HasInstance())
            ImageCache::instance()->FreeUnused(picture);
        log(label + QLatin1Char('\n'));
        emit ProgressStep();
    } catch (const ZImageFileError &e) {
        readFailed(picture, e.reason(), e.reason());
        return false;
    } catch (const ZException &e) {
        readFailed(picture, e.message(), e.message());
        return false;
    } catch (const std::exception &e) {
        readFailed(picture, QString::fromLocal8Bit(e.what()), QString::fromLocal8Bit(e.what()));
        return false;
    }
    return !abortFlag.load();
}

void FindPanorama::leaveOut(const ImageDef *picture, const QString &reason)
{
    QMutexLocker lock(&leftOutMutex);
    const QString path = picture->GetPath();
    for (const ImageReadFailure &f : qAsConst(leftOut))
        if (f.path == path)
            return;
    leftOut.append({path, reason});
}

void FindPanorama::readFailed(const ImageDef *picture, const QString &why, const QString &reason)
{
    const QString text = tr("Error reading %1\n%2").arg(picture->GetPath(), why);
    if (leftOutNamedByOwner)
        log(text + QLatin1Char('\n'));
    else
        setError(text);
    if (!reason.isEmpty())
        leaveOut(picture, reason);
}

QString FindPanorama::leftOutReason(const ImageDef *picture)
{
    QMutexLocker lock(&leftOutMutex);
    const QString path = picture->GetPath();
    for (const ImageReadFailure &f : qAsConst(leftOut))
        if (f.path == path)
            return f.reason;
    return QString();
}

QVector<ImageReadFailure> FindPanorama::TakeLeftOutPictures()
{
    QMutexLocker lock(&leftOutMutex);
    QVector<ImageReadFailure> taken;
    taken.swap(leftOut);
    return taken;
}

// ---- Keypoint extraction ----

int FindPanorama::SiftDo()
{
    const int n = pictures.size();
    const int threads = std::max(1, std::min(ZTools::threadCount(), 32));
    if (n < 2)
        return NotEnoughImages;
    Profiler::begin(QStringLiteral("SIFTALL"));
    log(QStringLiteral("SIFT EXTRACTION\n"));
    const int order = SiftOrderForQuality(group->detection_quality);
    log(QStringLiteral("  Sift order %1, pixel limit %2, core to use %3\n").arg(order).arg(PixelLimit).arg(threads));

    Profiler::begin(QStringLiteral("SIFTDIV1"));
    bool hasFisheye = false, hasEquirect = false;
    for (const ImageDef *p : pictures) {
        hasFisheye = hasFisheye || p->lensModel == LensModel_fisheye;
        hasEquirect = hasEquirect || p->lensModel == LensModel_equirectangular;
    }
    pairMatchCounts.assign(size_t(n), std::vector<int32_t>(size_t(n), 0));
    pairMatches.Clear();
    reductionExponents.assign(size_t(n), 0);
    std::vector<PictureKeypoints> keypointLists(static_cast<size_t>(n));
    Profiler::end(QStringLiteral("SIFTDIV1"));
    emit ProgressNextStage(0, n, tr("SIFT Key extraction"));

    std::atomic<int64_t> pixelTotal{0};
    std::atomic<int> failure{0};
    Profiler::begin(QStringLiteral("SIFTDIV2"));
    ZOmpExceptionTrap trap("FindPanorama::SiftDo");
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i) {
        trap.run([&] {
            double radius;
            {
                QMutexLocker lock(&CircleFieldsMutex());
                radius = pictures[i]->fisheyeRadius;
            }
            const DetectionSize size = ComputeDetectionSize(i, pictures[i]->GetWidth(), pictures[i]->GetHeight(), order,
                                                            PixelLimit, hasFisheye, radius);
            reductionExponents[size_t(i)] = size.exponent;
            pixelTotal += int64_t(size.width) * size.height;
            // A picture the decoding stage already left out is not read
            // (and named) a second time.
            const int r = leftOutReason(pictures[i]).isEmpty()
                ? SiftImage(i, size, hasFisheye, keypointLists[size_t(i)], hasEquirect)
                : int(ReadError);
            // A picture that cannot be read (its reason is already reported)
            // is left out with no keypoints; the others go on.
            if (r == ReadError || r == NoMemory) {
                keypointLists[size_t(i)] = PictureKeypoints();
                if (r == NoMemory)
                    leaveOut(pictures[i], tr("not enough memory to read it"));
                const QString why = leftOutReason(pictures[i]);
                log(QStringLiteral("  Picture %1 left out: %2\n")
                        .arg(pictures[i]->GetPath(), why.isEmpty() ? QStringLiteral("it cannot be read") : why));
            } else if (r != 0) {
                failure.store(r);
            }
        });
    }
    Profiler::end(QStringLiteral("SIFTDIV2"));
    trap.rethrow();
    if (failure.load() != 0)
        return failure.load();

    Profiler::end(QStringLiteral("SIFTALL"));
    log(timingLine(QStringLiteral("TOTAL   "), QStringLiteral("SIFTALL")));
    const int64_t siftTicks = Profiler::totalTicks(QStringLiteral("SIFT"));
    if (siftTicks != 0) {
        const float rate = float(pixelTotal.load()) * float(Profiler::ticksPerSecond()) / float(siftTicks);
        log(QStringLiteral("    Timing SIFT    : %1, %2 pixels/s @ %3\n")
                .arg(Profiler::durationText(siftTicks))
                .arg(double(rate), 0, 'g')
                .arg(Profiler::threadCount(QStringLiteral("SIFT"), true)));
    }
    log(timingLine(QStringLiteral("READ    "), QStringLiteral("READ")));
    log(timingLine(QStringLiteral("DIV1    "), QStringLiteral("SIFTDIV1")));
    log(timingLine(QStringLiteral("DIV2    "), QStringLiteral("SIFTDIV2")));
    log(timingLine(QStringLiteral("DIV3    "), QStringLiteral("SIFTDIV3")));
    log(timingLine(QStringLiteral("DIV4    "), QStringLiteral("SIFTDIV4")));
    log(timingLine(QStringLiteral("DIV5    "), QStringLiteral("SIFTDIV5")));
    if (Profiler::threadCount(QStringLiteral("SIFT"), true) > 0
        && Profiler::threadCount(QStringLiteral("READ"), true) > 0)
        log(QStringLiteral("    Timing AUTRE   : %1\n")
                .arg(Profiler::durationText(Profiler::totalTicks(QStringLiteral("SIFTALL"))
                                            - perThread(QStringLiteral("SIFT")) - perThread(QStringLiteral("READ")))));
    extractionPictureCount = n;
    extractionTicks = Profiler::totalTicks(QStringLiteral("SIFTALL"));
    for (const char *section : {"SIFTALL", "READ", "SIFT", "SIFTDIV1", "SIFTDIV2", "SIFTDIV3", "SIFTDIV4", "SIFTDIV5"})
        Profiler::reset(QLatin1String(section));

    // ---- Kd-tree matching ----
    Profiler::begin(QStringLiteral("MATCHINGALL"));
    log(QStringLiteral("KDTREE MATCHING\n"));
    int largest = -1;
    for (const PictureSet &set : pictureSets)
        largest = std::max(largest, int(set.index.size()));
    emit ProgressNextStage(0, int(pictureSets.size()) * 100, tr("Keypoint matching"));
    if (largest <= 2) {
        // Sets of one pair run side by side, so a pair may be matched by one
        // set only: later sets naming the same two pictures add nothing.
        QList<PictureSet> distinct;
        QSet<QPair<int, int>> seen;
        for (const PictureSet &set : pictureSets) {
            if (set.index.size() == 2) {
                const QPair<int, int> key(std::min(set.index[0], set.index[1]), std::max(set.index[0], set.index[1]));
                if (seen.contains(key))
                    continue;
                seen.insert(key);
            }
            distinct.append(set);
        }
        ZOmpExceptionTrap setTrap("FindPanorama::SiftDo");
        const int count = distinct.size();
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int s = 0; s < count; ++s)
            setTrap.run([&] { KdTreeMatchSet(keypointLists, distinct[s], 1); });
        setTrap.rethrow();
    } else {
        for (const PictureSet &set : pictureSets)
            KdTreeMatchSet(keypointLists, set, threads);
    }
    Profiler::end(QStringLiteral("MATCHINGALL"));
    log(timingLine(QStringLiteral("TOTAL   "), QStringLiteral("MATCHINGALL")));
    log(timingLine(QStringLiteral("INIT    "), QStringLiteral("KDTREE_INIT")));
    log(timingLine(QStringLiteral("CREATE  "), QStringLiteral("KDTREE_CREATE")));
    log(timingLine(QStringLiteral("MATCHES "), QStringLiteral("KDTREE_MATCHES")));
    log(QStringLiteral("    Timing AUTRE  : %1\n")
            .arg(Profiler::durationText(
                Profiler::totalTicks(QStringLiteral("MATCHINGALL")) - perThread(QStringLiteral("KDTREE_INIT"))
                - perThread(QStringLiteral("KDTREE_CREATE")) - perThread(QStringLiteral("KDTREE_MATCHES")))));
    log(QStringLiteral("\n"));
    matchingTicks = Profiler::totalTicks(QStringLiteral("MATCHINGALL"));
    for (const char *section : {"MATCHINGALL", "KDTREE_INIT", "KDTREE_CREATE", "KDTREE_MATCHES"})
        Profiler::reset(QLatin1String(section));
    return Success;
}

// ---- Warp onto the detection canvas ----

namespace {
const double kMmPerDiagonal = 43.266615305567875;

void setProjection(Camera &camera, const DenseMatrix &projection)
{
    camera.cP = projection;
    camera.cPInverse = projection.Transposed();
}
} // namespace

void WarpForDetection(const ZImage &grey, ZImage &canvas, const ImageDef &picture, const Camera *templ,
                      bool groupHasFisheye, bool groupHasEquirect, double s, int warpMode, WarpCameras &cams)
{
    const bool rectilinear = !groupHasFisheye && !groupHasEquirect;
    const int gw = grey.Width(), gh = grey.Height();
    Camera &src = cams.source;
    src = Camera();
    InitCameraFromImage(src, &picture);
    src.doKX = false;
    const double diagonal = std::sqrt(double(picture.width) * picture.width + double(picture.height) * picture.height);
    const double pixelsPerMm = diagonal / kMmPerDiagonal;
    DenseMatrix identity(3, 3);
    identity.SetIdentity();
    const auto templateRotation = [&]() {
        double yaw = 0, pitch = 0, roll = 0;
        RotationToYawPitchRoll(templ->rotation, yaw, pitch, roll);
        return RotationFromYawPitchRoll(0.0, pitch, roll);
    };
    if (rectilinear) {
        if (warpMode == 0 || warpMode == 1 || (warpMode == 2 && templ)) {
            if (warpMode == 0)
                src.f = 35.0 * pixelsPerMm / s;
            else if (warpMode == 1)
                src.f = src.f / s;
            else
                src.f = templ->f / s;
            setProjection(src, warpMode == 2 ? ScaleMatrix(src.f) * templateRotation() : ScaleMatrix(src.f));
        }
    } else if (warpMode == 0) {
        src.f = groupHasFisheye ? M_PI : 35.0 * pixelsPerMm / s;
        setProjection(src, identity);
    } else if (warpMode == 1) {
        setProjection(src, identity);
    } else if (warpMode == 2 && templ) {
        src.f = templ->f;
        setProjection(src, templateRotation());
    }
    if (groupHasFisheye) {
        src.fisheye_radius = picture.fisheyeRadius / s;
        src.cx = picture.fisheyeCoffX / s + gw / 2;
        src.cy = picture.fisheyeCoffY / s + gh / 2;
    } else {
        src.cx = gw / 2;
        src.cy = gh / 2;
    }
    src.offset_x = src.offset_y = 0.0;

    const int C = rectilinear || warpMode == 2 ? 700 : groupHasFisheye ? 1400 : 2800;
    for (Camera *c : {&cams.a, &cams.b}) {
        c->lens = LensModel_equirectangular;
        c->cy = 350.0;
        c->cx = rectilinear || warpMode == 2 ? C / 2.0 : C / 4.0;
        setProjection(*c, identity);
    }
    if (!rectilinear)
        setProjection(cams.b, RotationFromYawPitchRoll(0.0, 0.0, M_PI / 2.0));

    canvas.Create(C, 700, ZImage::Grey, 8, true);
    for (int i = 0; i < 700; ++i) {
        for (int j = 0; j < C; ++j) {
            double u = j, v = i;
            const Camera *p = &cams.a;
            if (rectilinear) {
                u = p->cx + (j - p->cx) / 6.0;
                v = p->cy + (i - p->cy) / 3.0;
            } else {
                if (warpMode != 2 && j / (C / 2) == 1)
                    p = &cams.b;
                if (groupHasFisheye)
                    u = p == &cams.a ? p->cx + (j - p->cx) * 0.5 : 3.0 * p->cx + (j - 3.0 * p->cx) * 0.5;
            }
            double x = 0, y = 0, z = 0, sx = 0, sy = 0;
            p->EquirectImageToPoint(u, v, x, y, z);
            if (rectilinear)
                src.RectilinearPointToImage(x, y, z, sx, sy);
            else if (groupHasFisheye)
                src.FisheyePointToImage(x, y, z, sx, sy);
            else
                src.EquirectPointToImage(x, y, z, sx, sy);
            if (sx >= 0 && sx < gw && sy >= 0 && sy < gh)
                *canvas.PixelAddress(j, i) = *grey.PixelAddress(int(sx), int(sy));
        }
    }
}

void UnwarpKeypoints(bool groupHasFisheye, bool groupHasEquirect, const WarpCameras &cams, FeaturePoint *chain,
                     int warpMode)
{
    const bool rectilinear = !groupHasFisheye && !groupHasEquirect;
    const double cxA = cams.a.cx, cyA = cams.a.cy, cxB = cams.b.cx;
    for (FeaturePoint *p = chain; p; p = p->next) {
        const double r = p->row, c = p->column;
        double x = 0, y = 0, z = 0, sx = 0, sy = 0;
        if (rectilinear) {
            cams.a.EquirectImageToPoint(cxA + (c - cxA) / 6.0, cyA + (r - cyA) / 3.0, x, y, z);
            cams.source.RectilinearPointToImage(x, y, z, sx, sy);
        } else {
            const bool onA = c < 2.0 * cxA || warpMode == 2;
            double u = c;
            if (groupHasFisheye)
                u = onA ? cxA + (c - cxA) * 0.5 : 3.0 * cxB + (c - 3.0 * cxB) * 0.5;
            (onA ? cams.a : cams.b).EquirectImageToPoint(u, r, x, y, z);
            if (groupHasFisheye)
                cams.source.FisheyePointToImage(x, y, z, sx, sy);
            else
                cams.source.EquirectPointToImage(x, y, z, sx, sy);
        }
        p->row = sy;
        p->column = sx;
    }
}

int FindPanorama::SiftImage(int index, const DetectionSize &size, bool groupHasFisheye, PictureKeypoints &out,
                            bool groupHasEquirect)
{
    if (abortFlag.load())
        return Aborted;
    ImageDef *picture = pictures[index];
    const QSharedPointer<ZFeatureDetector> detector = ZFeatureDetector::Create(-1);
    const bool floatFlag = picture->GetBitsPerComponent() == 32;
    const int w = size.width, h = size.height;
    const double s = std::ldexp(1.0, size.exponent);

    ZImage *pixels = nullptr;
    Profiler::begin(QStringLiteral("READ"));
    try {
        // The cache may still hold bitmaps of a file since overwritten: the
        // file is checked against its description before they are used.
        picture->CheckUnchangedOnDisk();
        pixels = picture->Lock(w, h, floatFlag);
    } catch (const ZImageFileError &e) {
        Profiler::end(QStringLiteral("READ"));
        readFailed(picture, e.reason(), e.reason());
        return ReadError;
    } catch (const ZException &e) {
        Profiler::end(QStringLiteral("READ"));
        readFailed(picture, e.message(), e.message());
        return ReadError;
    } catch (const std::bad_alloc &) {
        Profiler::end(QStringLiteral("READ"));
        readFailed(picture, QStringLiteral("out of memory"), tr("not enough memory to read it"));
        return NoMemory;
    } catch (const std::exception &e) {
        Profiler::end(QStringLiteral("READ"));
        readFailed(picture, QString::fromLocal8Bit(e.what()), QString::fromLocal8Bit(e.what()));
        return ReadError;
    }
    Profiler::end(QStringLiteral("READ"));
    if (!pixels) {
        readFailed(picture, QString(), QString());
        return NoMemory;
    }
    struct Unlocker
    {
        ImageDef *p;
        int w, h;
        bool f;
        ~Unlocker() { p->Unlock(w, h, f); }
    } unlocker{picture, w, h, floatFlag};
    if (abortFlag.load())
        return Aborted;
    QString text = size.text + QStringLiteral(" %1x%2 ->").arg(w, 3).arg(h, 3);

    Profiler::begin(QStringLiteral("SIFTDIV3"));
    ZImage grey;
    if (floatFlag) {
        ZImage copy(*pixels);
        copy.NormalizeFloat(3);
        copy.ConvertTo(grey, ZImage::Grey, 8);
    } else {
        pixels->ConvertTo(grey, ZImage::Grey, 8);
    }
    if (groupHasFisheye) {
        QMutexLocker lock(&CircleFieldsMutex());
        if (picture->fisheyeRadius / s < 1.0) {
            double radius = 0.0, ox = 0.0, oy = 0.0;
            const double confidence = grey.DetectCircle(radius, ox, oy);
            picture->fisheyeRadius = s * radius;
            picture->fisheyeCoffX = s * ox;
            picture->fisheyeCoffY = s * oy;
            picture->fisheyeFactor = confidence;
        }
    }
    const bool warp = group->warpForDetection;
    WarpCameras cams;
    if (warp) {
        log(QStringLiteral("  Warping image %1 for detection (mode = %2)\n").arg(index).arg(group->warpMode));
        const Camera *templ = index < group->templateCameras.size() ? &group->templateCameras[index] : nullptr;
        ZImage canvas;
        WarpForDetection(grey, canvas, *picture, templ, groupHasFisheye, groupHasEquirect, s, group->warpMode, cams);
        grey = canvas;
    }
    const int dw = grey.Width(), dh = grey.Height();
    Profiler::end(QStringLiteral("SIFTDIV3"));

    FeaturePoint *chain = nullptr;
    Profiler::begin(QStringLiteral("SIFT"));
    try {
        chain = detector->Detect(grey, 5000);
    } catch (const std::bad_alloc &) {
        Profiler::end(QStringLiteral("SIFT"));
        return NoMemory;
    }
    Profiler::end(QStringLiteral("SIFT"));
    grey.Free();
    if (warp)
        UnwarpKeypoints(groupHasFisheye, groupHasEquirect, cams, chain, group->warpMode);

    Profiler::begin(QStringLiteral("SIFTDIV4"));
    if (abortFlag.load()) {
        Profiler::end(QStringLiteral("SIFTDIV4"));
        return Aborted;
    }
    double radius, offX, offY;
    {
        QMutexLocker lock(&CircleFieldsMutex());
        radius = picture->fisheyeRadius;
        offX = picture->fisheyeCoffX;
        offY = picture->fisheyeCoffY;
    }
    const int fullW = picture->GetWidth(), fullH = picture->GetHeight();
    // The alpha component is the fourth one whatever the depth: 8-bit, 16-bit
    // or float pixels keep it at 3 components' width from the pixel's start.
    const bool hasAlpha = picture->GetComponents() == 4 && pixels->ComponentsPerPixel() == 4;
    const int componentBytes = hasAlpha ? pixels->BytesPerPixel() / 4 : 1;
    std::vector<FeaturePoint *> kept;
    for (FeaturePoint *p = chain; p; p = p->next) {
        p->picture = index;
        if (p->row < 0 || p->column < 0)
            continue;
        if (picture->lensModel == LensModel_fisheye) {
            const float dx = float(s * p->column - fullW / 2.0 - offX);
            const float dy = float(s * p->row - fullH / 2.0 - offY);
            if (!(radius > std::sqrt(double(dx * dx + dy * dy))))
                continue;
        }
        if (hasAlpha) {
            const int x = int(p->column + 0.5), y = int(p->row + 0.5);
            if (x < pixels->Width() && y < pixels->Height()) {
                const uint8_t *alpha = pixels->PixelAddress(x, y) + 3 * componentBytes;
                bool zero = true;
                for (int b = 0; b < componentBytes; ++b)
                    zero = zero && alpha[b] == 0;
                if (zero)
                    continue;
            }
        }
        kept.push_back(p);
    }
    Profiler::end(QStringLiteral("SIFTDIV4"));

    Profiler::begin(QStringLiteral("SIFTDIV5"));
    const int count = int(kept.size());
    const int length = detector->DescriptorLength();
    try {
        out.records.resize(size_t(count));
        out.descriptors.resize(size_t(count) * size_t(length));
    } catch (const std::bad_alloc &) {
        out.records.clear();
        out.descriptors.clear();
        Profiler::end(QStringLiteral("SIFTDIV5"));
        return NoMemory;
    }
    for (int j = 0; j < count; ++j) {
        FeaturePoint &r = out.records[size_t(j)];
        r = *kept[size_t(j)];
        r.next = nullptr;
        r.nodeNext = nullptr;
        r.neighbours = nullptr;
        r.neighbourDistances = nullptr;
        r.neighbourRatios = nullptr;
        r.neighbourCount = 0;
        r.descriptor = out.descriptors.data() + size_t(j) * size_t(length);
        if (kept[size_t(j)]->descriptor)
            std::memcpy(r.descriptor, kept[size_t(j)]->descriptor, size_t(length));
        r.descriptorLength = length;
    }
    const float density = dw > 0 && dh > 0 ? float(count) * 1000.0f / (float(dw) * float(dh)) : 0.0f;
    text += QStringLiteral("%1 Keys (d=%2)").arg(count).arg(double(density), 6, 'g');
    Profiler::end(QStringLiteral("SIFTDIV5"));
    log(text + QStringLiteral("\n"));
    emit ProgressStep();
    return Success;
}

// ---- Kd-tree matching of one set ----

void FindPanorama::KdTreeMatchSet(const std::vector<PictureKeypoints> &lists, const PictureSet &set, int threads)
{
    const int P = set.index.size();
    const int n = pictures.size();
    Profiler::begin(QStringLiteral("KDTREE_INIT"));
    const QSharedPointer<ZFeatureMatcher> matcher =
        ZSiftMatcher_Impl::Create(uint32_t(ZFeatureDetector::DefaultDescriptorLength()), 512.0f);
    const QSharedPointer<PoolMemoryManager> pool = matcher->PoolManager();
    QString text = QStringLiteral("  Matching (");
    for (int p : set.index)
        text += QStringLiteral("%1,").arg(p);
    text.chop(1);
    text += QStringLiteral(") ");

    const KernelParameters params = KernelParametersSnapshot();
    const int quality = group->detection_quality;
    int m = quality == 1 ? 7 : quality == 2 ? 10 : params.kdtree_nMatchesPerFeature;
    m = std::max(0, std::min(m, P - 1));
    const int k = std::max(m + 1, params.kdtree_nOverlap);
    const double outlierFactor = params.kdtree_outlierDist;

    // Working copies, chained picture by picture in the set's order.
    std::vector<FeaturePoint *> copies;
    int empty = 0;
    FeaturePoint *first = nullptr, *last = nullptr;
    for (int p : set.index) {
        if (p < 0 || p >= n || size_t(p) >= lists.size()) {
            ++empty;
            continue;
        }
        const PictureKeypoints &src = lists[size_t(p)];
        if (src.records.empty())
            ++empty;
        for (const FeaturePoint &r : src.records) {
            auto *c = static_cast<FeaturePoint *>(pool->MallocPool(sizeof(FeaturePoint), 4));
            *c = r;
            c->next = nullptr;
            c->nodeNext = nullptr;
            c->neighbours = nullptr;
            c->neighbourCount = 0;
            if (last)
                last->next = c;
            else
                first = c;
            last = c;
            copies.push_back(c);
        }
    }
    const int N = int(copies.size());
    if (empty >= P - 1) {
        Profiler::end(QStringLiteral("KDTREE_INIT"));
        log(text + QStringLiteral("Neighbours 0\n"));
        emit ProgressStep();
        return;
    }
    Profiler::end(QStringLiteral("KDTREE_INIT"));
    text += QStringLiteral(" kdTree : Features %1, ").arg(N);

    Profiler::begin(QStringLiteral("KDTREE_CREATE"));
    matcher->Build(first);
    matcher->SetThreadCount(threads);
    Profiler::end(QStringLiteral("KDTREE_CREATE"));

    // Counts of this set, by position of the pictures in the picture list.
    std::vector<int32_t> setCounts(size_t(n) * size_t(n), 0);
    std::atomic<int> processed{0}, steps{0};
    ZOmpExceptionTrap trap("FindPanorama::KdTreeMTMatch");
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int q = 0; q < N; ++q) {
        trap.run([&] {
            if (abortFlag.load())
                return;
            FeaturePoint *point = copies[size_t(q)];
            const int t = threads > 1 ? omp_get_thread_num() : 0;
            auto **neighbours =
                static_cast<FeaturePoint **>(pool->MallocPool(sizeof(FeaturePoint *) * size_t(k), uint32_t(4 + t)));
            auto *distances = static_cast<double *>(pool->MallocPool(sizeof(double) * size_t(k), uint32_t(4 + t)));
            std::fill(distances, distances + k, 0.0);
            point->neighbours = neighbours;
            point->neighbourDistances = distances;
            matcher->Neighbours(neighbours, k, point, t);
            int kept = 0;
            if (matcher->FoundCount(t) >= k) {
                const double outlier = double(float(distances[k - 1]));
                const double threshold = outlier * outlierFactor;
                while (kept < m && distances[kept] < threshold)
                    ++kept;
                auto *ratios = static_cast<double *>(
                    pool->MallocPool(sizeof(double) * size_t(std::max(kept, 1)), uint32_t(4 + t)));
                for (int j = 0; j < kept; ++j)
                    ratios[j] = distances[j] / distances[k - 1];
                point->neighbourRatios = ratios;
                for (int j = 0; j < kept; ++j) {
                    const size_t cell = size_t(point->picture) * size_t(n) + size_t(neighbours[j]->picture);
#pragma omp atomic
                    setCounts[cell] += 1;
                }
            }
            point->neighbourCount = kept;
            const int v = ++processed;
            const int g = steps.load();
            if (float(v) > float(N) * float(g) / 100.0f) {
                ++steps;
                emit ProgressStep();
            }
        });
    }
    trap.rethrow();
    if (abortFlag.load())
        return;

    Profiler::begin(QStringLiteral("KDTREE_MATCHES"));
    // The matches of this set, written into fresh records per pair, then
    // added behind what earlier sets found for the same pair.
    std::map<std::pair<int, int>, CMatch2D> found;
    std::map<std::pair<int, int>, int> fill;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            const int c = setCounts[size_t(a) * size_t(n) + size_t(b)];
            if (c > 0 && a != b)
                found.emplace(std::make_pair(a, b), CMatch2D(c));
        }
    int total = 0;
    for (FeaturePoint *q : copies) {
        const int a = q->picture;
        const float sa = std::ldexp(1.0f, reductionExponents[size_t(a)]);
        for (int j = 0; j < q->neighbourCount; ++j) {
            const FeaturePoint *r = q->neighbours[j];
            const int b = r->picture;
            const float sb = std::ldexp(1.0f, reductionExponents[size_t(b)]);
            auto it = found.find(std::make_pair(a, b));
            if (it == found.end())
                continue;
            int &c = fill[it->first];
            CMatch2D &rec = it->second;
            *rec.points1.At(0, c) = double(float(q->row) * sa);
            *rec.points1.At(1, c) = double(float(q->column) * sa);
            *rec.points2.At(0, c) = double(float(r->row) * sb);
            *rec.points2.At(1, c) = double(float(r->column) * sb);
            *rec.scores.Data(c) = q->neighbourRatios[j];
            ++c;
            ++total;
        }
    }
    for (auto &entry : found) {
        const int a = entry.first.first, b = entry.first.second;
        pairMatchCounts[size_t(a)][size_t(b)] += entry.second.Count();
        CMatch2D &stored = pairMatches.Ref(a, b);
        if (stored.IsEmpty())
            stored = std::move(entry.second);
        else
            stored.Append(entry.second, false);
    }
    text += QStringLiteral("Neighbours %1").arg(total);
    Profiler::end(QStringLiteral("KDTREE_MATCHES"));
    log(text + QStringLiteral("\n"));
    emit ProgressStep();
}

// ---- Pair validation ----

void FindPanorama::PointValidationDo()
{
    const int n = pictures.size();
    const int partnerLimit = std::min(n - 1, group->detection_quality == 2 ? 15 : 10);
    bool anyFisheye = false;
    for (const ImageDef *p : pictures)
        anyFisheye = anyFisheye || p->lensModel == LensModel_fisheye;
    const KernelParameters params = KernelParametersSnapshot();
    const int minPts = params.validation_minpts;

    log(QStringLiteral("PICTURE PAIRS VALIDATION\n"));
    Profiler::begin(QStringLiteral("VALIDATIONALL"));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            pairMatches.Ref(i, j).initialNbPoints = pairMatchCounts[size_t(i)][size_t(j)];

    if (!anyFisheye) {
        const float overlap = group->panoDatas.optimOptions.matLGOverlapping;
        for (const PictureSet &set : pictureSets) {
            if (set.mode <= 0)
                continue;
            // A link from a file may name fewer than two pictures or pictures
            // this detection does not have.
            if (set.index.size() < 2 || set.index[0] < 0 || set.index[0] >= n || set.index[1] < 0
                || set.index[1] >= n) {
                log(QStringLiteral("  Template link skipped: it names no picture pair of the group\n"));
                continue;
            }
            const int i = set.index[0], j = set.index[1];
            if (i == j || (pairMatchCounts[size_t(i)][size_t(j)] == 0 && pairMatchCounts[size_t(j)][size_t(i)] == 0))
                continue;
            Zone a{}, b{};
            TemplateZones(set.mode, overlap, pictures[i]->GetWidth(), pictures[i]->GetHeight(), pictures[j]->GetWidth(),
                          pictures[j]->GetHeight(), a, b);
            const CMatch2D forward = pairMatches.GetCopy(i, j);
            const int count = std::min(pairMatchCounts[size_t(i)][size_t(j)], forward.Count());
            std::vector<int> keep;
            for (int c = 0; c < count; ++c)
                if (a.Contains(*forward.points1.At(1, c), *forward.points1.At(0, c))
                    && b.Contains(*forward.points2.At(1, c), *forward.points2.At(0, c)))
                    keep.push_back(c);
            const int M = int(keep.size());
            if (M < minPts) {
                pairMatchCounts[size_t(i)][size_t(j)] = pairMatchCounts[size_t(j)][size_t(i)] = 0;
                pairMatches.Remove(i, j);
                pairMatches.Remove(j, i);
                continue;
            }
            CMatch2D record(M);
            for (int c = 0; c < M; ++c) {
                for (int r = 0; r < 2; ++r) {
                    *record.points1.At(r, c) = *forward.points1.At(r, keep[size_t(c)]);
                    *record.points2.At(r, c) = *forward.points2.At(r, keep[size_t(c)]);
                }
            }
            record.initialNbPoints = pairMatchCounts[size_t(i)][size_t(j)];
            pairMatchCounts[size_t(i)][size_t(j)] = M;
            pairMatches.Set(i, j, record);
            pairMatchCounts[size_t(j)][size_t(i)] = M;
            CMatch2D &mirror = pairMatches.Ref(j, i);
            mirror.Clear();
            mirror.Append(record, true);
        }
    }

    std::vector<std::pair<int, int>> queue;
    for (int l = 0; l < n; ++l) {
        std::vector<std::pair<int, int>> ranked;
        for (int p = 0; p < n; ++p)
            ranked.emplace_back(pairMatches.Ref(l, p).initialNbPoints + pairMatches.Ref(p, l).initialNbPoints, p);
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const std::pair<int, int> &x, const std::pair<int, int> &y) { return x.first > y.first; });
        for (int r = 0; r < int(ranked.size()); ++r) {
            const int s = ranked[size_t(r)].first, p = ranked[size_t(r)].second;
            if (r < partnerLimit) {
                if (p <= l)
                    continue;
                if (s < minPts) {
                    pairMatchCounts[size_t(l)][size_t(p)] = pairMatchCounts[size_t(p)][size_t(l)] = 0;
                    pairMatches.Remove(l, p);
                    pairMatches.Remove(p, l);
                } else if (std::find(queue.begin(), queue.end(), std::make_pair(l, p)) == queue.end()) {
                    queue.emplace_back(l, p);
                }
            } else {
                pairMatchCounts[size_t(l)][size_t(p)] = 0;
                pairMatches.Remove(l, p);
            }
        }
        if (abortFlag.load())
            return;
    }

    const int limit = params.limit_to_keep_initialMatches;
    const int queued = int(queue.size());
    log(QStringLiteral("  Geom analysis: %1 image pairs (limit=%2) and keepInitialMatches=%3 => ")
            .arg(queued)
            .arg(limit)
            .arg(group->keepInitialMatches ? 1 : 0));
    if (group->keepInitialMatches && limit >= queued) {
        log(QStringLiteral("keep initial matches\n"));
        initialMatches.reset(new MatchMatrix(size_t(n), std::vector<CMatch2D>(size_t(n))));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (pairMatchCounts[size_t(i)][size_t(j)] != 0)
                    (*initialMatches)[size_t(i)][size_t(j)] = pairMatches.GetCopy(i, j);
    } else {
        log(QStringLiteral("don't keep initial matches\n"));
        initialMatches.reset();
    }

    std::atomic<bool> complete{true};
    ZOmpExceptionTrap trap("FindPanorama::PointValidationDo");
    const int threads = std::max(1, ZTools::threadCount());
    const int keys = group->validation_keys;
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int q = 0; q < queued; ++q) {
        trap.run([&] {
            if (!ValidatePair(queue[size_t(q)].first, queue[size_t(q)].second, minPts, keys, anyFisheye))
                complete.store(false);
        });
    }
    trap.rethrow();
    if (!complete.load())
        return;

    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            pairMatchCounts[size_t(i)][size_t(j)] = 0;
            pairMatches.Remove(i, j);
        }
    Profiler::end(QStringLiteral("VALIDATIONALL"));
    const auto callLine = [](const QString &label, const QString &section) {
        return QStringLiteral("    Timing %1: %2 ( %3 calls ) @ %4\n")
            .arg(label, Profiler::durationText(Profiler::totalTicks(section)))
            .arg(Profiler::callCount(section))
            .arg(Profiler::threadCount(section, true));
    };
    log(QStringLiteral("    Timing TOTAL       : %1 @ %2\n")
            .arg(Profiler::durationText(Profiler::totalTicks(QStringLiteral("VALIDATIONALL"))))
            .arg(Profiler::threadCount(QStringLiteral("VALIDATIONALL"), true)));
    log(callLine(QStringLiteral("PVThread    "), QStringLiteral("PairValidationThread")));
    log(callLine(QStringLiteral("RANSAC      "), QStringLiteral("RANSAC")));
    log(callLine(QStringLiteral("ISO         "), QStringLiteral("ISOPOINT")));
    validationTicks = Profiler::totalTicks(QStringLiteral("VALIDATIONALL"));
    const int64_t other = validationTicks - perThread(QStringLiteral("RANSAC")) - perThread(QStringLiteral("ISOPOINT"));
    for (const char *section : {"VALIDATIONALL", "PairValidationThread", "RANSAC", "ISOPOINT"})
        Profiler::reset(QLatin1String(section));
    log(QStringLiteral("    Timing AUTRE       : %1\n").arg(Profiler::durationText(other)));
    log(QStringLiteral("\n"));
}

bool FindPanorama::ValidatePair(int i, int j, int minPoints, int keys, bool anyFisheye)
{
    if (abortFlag.load())
        return false;
    Profiler::begin(QStringLiteral("PairValidationThread"));
    const int model = group->ransac_model;
    CMatch2D set = pairMatches.GetCopy(i, j);
    if (model != 6 && pairMatchCounts[size_t(j)][size_t(i)] != 0)
        set.Append(pairMatches.GetCopy(j, i), true);
    const int count = set.Count();
    QString line = QStringLiteral("  Pair (%1,%2) %3 pts").arg(i, 3).arg(j, 3).arg(count, 4);
    std::vector<int> candidates(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c)
        candidates[size_t(c)] = c;
    const int quality = group->detection_quality;
    if (model == -1)
        line += QStringLiteral(", Ransac %1=%2 (%3) ")
                    .arg(model)
                    .arg(ChooseCleaningMode(*pictures[i], *pictures[j], group->freeNodalPoint))
                    .arg(quality);
    else
        line += QStringLiteral(", Ransac %1 (%2) ").arg(model).arg(quality);
    const int need = anyFisheye ? 50 : minPoints;
    Profiler::begin(QStringLiteral("RANSAC"));
    DenseMatrix scratch(3, 3);
    std::vector<int> kept =
        CleanMatches(model, candidates, need, MatchPoints(set), count, scratch, quality, pictures[0]->lensModel,
                     *pictures[i], *pictures[j], group->freeNodalPoint, nullptr, nullptr, 0.0f);
    Profiler::end(QStringLiteral("RANSAC"));
    const int R = int(kept.size());
    line += QStringLiteral("%1").arg(R, 4);
    if (R < need) {
        pairMatchCounts[size_t(i)][size_t(j)] = pairMatchCounts[size_t(j)][size_t(i)] = 0;
        pairMatches.Remove(i, j);
        pairMatches.Remove(j, i);
        line += QStringLiteral(" REMOVED");
    } else {
        Profiler::begin(QStringLiteral("ISOPOINT"));
        if (model != 6)
            GridSubsampleMatches(MatchPoints(set), kept, keys);
        Profiler::end(QStringLiteral("ISOPOINT"));
        const int G = int(kept.size());
        line += QStringLiteral(", Iso %1").arg(G, 4);
        CMatch2D record = set;
        record.KeepIndices(kept);
        record.initialNbPoints = R;
        pairMatchCounts[size_t(i)][size_t(j)] = G;
        pairMatches.Insert(i, j, record);
        pairMatchCounts[size_t(j)][size_t(i)] = G;
        CMatch2D &mirror = pairMatches.Ref(j, i);
        mirror.Clear();
        mirror.Append(record, true);
    }
    log(line + QStringLiteral("\n"));
    emit ProgressStep();
    Profiler::end(QStringLiteral("PairValidationThread"));
    return true;
}

// ---- Independent panoramas ----

void FindPanorama::FindIndependentPanoramas()
{
    const int n = pictures.size();
    log(QStringLiteral("FINDING INDEPENDANT PANORAMAS\n"));
    independentPanoramas.clear();
    if (group->isolate_allinone == 1) {
        QList<int> all;
        for (int i = 0; i < n; ++i)
            all.append(i);
        independentPanoramas.append(all);
    } else {
        if (group->stack_linkMode == 0) {
            for (const QList<int> &stack : stackPictureIndices) {
                for (int m = 1; m < stack.size(); ++m) {
                    const int f = stack[0], o = stack[m];
                    if (f < 0 || f >= n || o < 0 || o >= n)
                        continue;
                    pairMatchCounts[size_t(f)][size_t(o)] = pairMatchCounts[size_t(o)][size_t(f)] = -1;
                }
            }
        }
        independentPanoramas = LinkedPictureSets(pairMatchCounts, n);
    }
    log(QStringLiteral("  Found %1 panoramas\n").arg(independentPanoramas.size()));
    for (int p = 0; p < independentPanoramas.size(); ++p) {
        log(QStringLiteral("    Panorama %1: %2 pictures : \n").arg(p).arg(independentPanoramas[p].size()));
        for (int i : independentPanoramas[p])
            log(QStringLiteral("%1 ").arg(i));
        log(QStringLiteral("\n"));
    }
    log(QStringLiteral("\n"));
}

PanoDef *FindPanorama::buildPanoDefFromComponent(QList<int> list)
{
    auto *def = new PanoDef(group->number);
    static_cast<PanoDatas &>(*def) = group->panoDatas;
    def->benchDetectionImages = extractionPictureCount;
    def->benchSiftExtraction = extractionTicks;
    def->benchKdtreeMatching = matchingTicks;
    def->benchValidation = validationTicks;
    def->benchDetectionTotal = detectionTicks;
    def->dirty = true;
    def->panoID = detectedPanoramas();
    const int n = list.size();
    if (initialMatches)
        def->matchMatrix.reset(new MatchMatrix());
    QMap<int, int> local;
    for (int i = 0; i < n; ++i) {
        const int g = list[i];
        def->images.append(QSharedPointer<ImageDef>(pictures[g], [](ImageDef *) {}));
        local.insert(g, i);
        if (def->matchMatrix)
            def->matchMatrix->push_back(std::vector<CMatch2D>(size_t(n)));
        for (int k = 0; k < n; ++k) {
            const int h = list[k];
            const int count = pairMatchCounts.empty() ? 0 : pairMatchCounts[size_t(g)][size_t(h)];
            if (count <= 0)
                continue;
            def->nbPoints.Insert(i, k, count);
            def->matches.Insert(i, k, pairMatches.Ref(g, h));
            if (def->matchMatrix)
                (*def->matchMatrix)[size_t(i)][size_t(k)] = (*initialMatches)[size_t(g)][size_t(h)];
        }
    }
    QVector<QVector<int>> stacks;
    for (StackDef *stack : group->stacks) {
        if (!stack)
            continue;
        QVector<int> indices;
        for (const QPointer<ImageDef> &p : stack->images) {
            if (!p)
                continue;
            for (int i = 0; i < n; ++i)
                if (def->images[i].data() == p.data()) {
                    indices.append(i);
                    break;
                }
        }
        if (!indices.isEmpty())
            stacks.append(indices);
    }
    def->stacks.clear();
    for (const QVector<int> &stack : stacks)
        def->stacks.append(stack);
    BlendedLayerDef layer;
    for (int i = 0; i < n; ++i) {
        BlendedLayerImage entry;
        entry.index = i;
        entry.preview = 1;
        entry.output = 1;
        entry.fourth = 1;
        layer.images.append(entry);
    }
    def->layers = {layer};
    if (!group->outputFolder.isEmpty()) {
        def->render_folderTpl = group->outputFolder;
        def->project_folderTpl = group->outputFolder;
    }
    def->siftQuality() = group->detection_quality;
    def->siftCpNumber() = group->validation_keys;
    def->ransacModel = group->ransac_model;
    OptimOptions &options = def->optimOptions;
    if (group->stack_linkMode == 0) {
        options.hardlink = true;
        options.hardlinkGroups.clear();
        for (const QVector<int> &stack : stacks)
            options.hardlinkGroups.append(stack);
    }
    for (const PictureSet &set : pictureSets) {
        QVector<int> translated;
        for (int g : set.index)
            if (local.contains(g))
                translated.append(local.value(g));
        if (translated.size() >= 2)
            options.matLGLink.append(qMakePair(int(set.mode), translated));
    }
    if (options.automaticSettings)
        options.ApplyAutomaticSettings(pictures, group->stacks, options.hardlink);
    return def;
}
VOX_QT_CONTAINER_COPY_END
