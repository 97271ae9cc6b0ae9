/*
 * Turns stack links into sets of picture numbers to compare, and derives the reduced size and the
 * overlap zones used for detection. Once matches exist, the pair merge makes table and counts
 * symmetric, and the search for independent panoramas grows sets of linked pictures from those
 * counts. Camera grouping stands apart: it rewrites the circle fields of the picture descriptions
 * in place, under one mutex shared by the whole process.
 */
#include "VistamerKernel/detection/DetectionSteps.h"

#include "VistamerKernel/project/FactoryFrom.h"
#include "ZImage/picture/ImageDef.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <map>

// ---- Candidate sets ----

QList<PictureSet> TemplateLinks(int templateMode, int stackCount, const QString &referenceProject,
                                const QList<AuthorizedLink> &ownLinks, QStringList *notes)
{
    QList<PictureSet> out;
    switch (templateMode) {
    case 0: {
        PictureSet all;
        for (int s = 0; s < stackCount; ++s)
            all.index.append(s);
        // With no stacks this is one link without numbers, which BuildCandidateSets later drops
        // for having fewer than two pictures.
        out.append(all);
        break;
    }
    case 1:
        // For two stacks the ring formula would give 0-1 and 1-0, the same pair twice, hence the
        // single link. Three stacks give 0-1, 1-2 and 2-0, the modulo closing the ring.
        if (stackCount == 2) {
            PictureSet link;
            link.index = {0, 1};
            out.append(link);
        } else {
            for (int s = 0; s < stackCount; ++s) {
                PictureSet link;
                link.index = {s, (s + 1) % stackCount};
                out.append(link);
            }
        }
        break;
    case 2: {
        QString error;
        for (const TemplateGroup &g : ReadProjectStacks(referenceProject, &error)) {
            PictureSet link;
            link.mode = 0;
            link.index = g.pictures;
            out.append(link);
        }
        if (!error.isEmpty() && notes)
            notes->append(QStringLiteral("  Reference project not read: %1\n").arg(error));
        break;
    }
    case 3: out = ownLinks; break;
    default: break;
    }
    return out;
}

QList<PictureSet> BuildCandidateSets(const QList<PictureSet> &templ, const QList<QList<int>> &stackPictures,
                                     int levelLinkMode, int stackLinkMode, QStringList *skipped)
{
    QList<PictureSet> sets;
    // With levelLinkMode 0 only level 0 is used, that is the first picture of each stack.
    int levels = 1;
    if (levelLinkMode != 0) {
        for (const QList<int> &stack : stackPictures)
            levels = std::max(levels, int(stack.size()));
    }
    // A link naming a stack the group does not have (a reference project or
    // a link list of another group) would read outside the stack list.
    if (skipped) {
        // Noted in a pass of its own, outside the level loop, so that a wrong stack number is not
        // reported again for each level.
        for (const PictureSet &link : templ)
            for (int s : link.index)
                if (s < 0 || s >= stackPictures.size())
                    skipped->append(QStringLiteral("  Link to stack %1 skipped: the group has %2 stacks\n")
                                        .arg(s)
                                        .arg(stackPictures.size()));
    }
    for (int level = 0; level < levels; ++level) {
        for (const PictureSet &link : templ) {
            PictureSet set;
            set.mode = link.mode;
            for (int s : link.index) {
                if (s < 0 || s >= stackPictures.size())
                    continue;
                // A stack too shallow for this level adds nothing. Stacks {0,1,2} and {3,4} linked
                // as 0-1 give {0,3}, then {1,4}, and at level 2 only {2}, which the size test
                // below drops.
                if (stackPictures[s].size() > level)
                    set.index.append(stackPictures[s][level]);
            }
            if (set.index.size() >= 2)
                sets.append(set);
        }
    }
    if (stackLinkMode == 1) {
        for (const QList<int> &stack : stackPictures) {
            if (stack.size() >= 2) {
                PictureSet set;
                set.index = stack;
                sets.append(set);
            }
        }
    }
    return sets;
}

QStringList CandidateSetLines(const QList<PictureSet> &sets)
{
    QStringList lines{QStringLiteral("TEMPLATING\n")};
    for (int k = 0; k < sets.size(); ++k) {
        QString numbers;
        for (int p : sets[k].index)
            numbers += QString::number(p) + QLatin1Char(' ');
        lines.append(QStringLiteral("   group[%1] : %2Mode %3\n").arg(k).arg(numbers).arg(sets[k].mode));
    }
    return lines;
}

// ---- Detection size ----

int SiftOrderForQuality(int quality) { return quality == 2 ? 1 : quality == 3 ? 0 : 2; }

// The sift order is the number of halvings the pixel limit may ask for. A 6000 x 4000 picture at
// order 2 with a limit of 5,000,000 goes to 3000 x 2000, still 6,000,000 pixels, then to 1500 x
// 1000 with exponent 2.
DetectionSize ComputeDetectionSize(int index, int width, int height, int siftOrder, int pixelLimit,
                                   bool groupHasFisheye, double circleRadius)
{
    DetectionSize d;
    d.text = QStringLiteral("  Image %1").arg(index, 3);
    int w = width, h = height, order = siftOrder;
    int limit = pixelLimit;
    const double pixels = double(width) * double(height);
    if (groupHasFisheye) {
        const double a = std::trunc(double(3.1415f) * circleRadius * circleRadius);
        // A circle covering a quarter of the picture raises the limit fourfold, from 5,000,000 to
        // 20,000,000. An area of zero, or one not smaller than the picture, leaves the limit
        // alone, which also avoids a division by zero.
        if (a > 0.0 && a < pixels)
            limit = int(float(limit) * float(pixels / a));
    }
    // A picture under 2,000,000 pixels gives up one order, so it can be halved at most once for
    // the limit when it starts at order 2.
    if (pixels < 2000000.0 && order > 0)
        --order;
    auto halve = [&]() {
        d.text += QStringLiteral("( %1x%2 )").arg(w, 3).arg(h, 3);
        ++d.exponent;
        w /= 2;
        h /= 2;
    };
    while (order > 0 && double(limit) < double(w) * double(h)) {
        halve();
        --order;
    }
    // The side limit holds whatever order is left: 12000 x 3000 at order 0 still goes to 6000 x
    // 1500 and then 3000 x 750.
    while (h > 5000 || w > 5000)
        halve();
    d.width = w;
    d.height = h;
    return d;
}

// ---- Template zones ----

void TemplateZones(int mode, float overlapPercent, int wi, int hi, int wj, int hj, Zone &a, Zone &b)
{
    const float s = overlapPercent / 100.0f;
    const float t = 1.0f - s;
    // Both zones start as the full pictures, and mode 0 leaves them so.
    a = Zone{0, wi, 0, hi};
    b = Zone{0, wj, 0, hj};
    const auto mul = [](int v, float f) { return int(float(v) * f); };
    // 2, 3, 4: j lies to the right; 1, 3: below; 4: above.
    if (mode >= 2 && mode <= 4) {
        // With 25 percent and two pictures 4000 wide, i keeps columns 3000 to 3999 and j keeps 0
        // to 999. Mode 3 also passes the next test, so its zones are corners.
        a.x0 = mul(wi, t);
        b.x1 = mul(wj, s);
    }
    if (mode == 1 || mode == 3) {
        a.y0 = mul(hi, t);
        b.y1 = mul(hj, s);
    }
    // Vertically the roles are swapped here: the top strip of i meets the bottom strip of j.
    if (mode == 4) {
        a.y1 = mul(hi, s);
        b.y0 = mul(hj, t);
    }
}

// ---- Pair merge ----

void MergePairMatches(int n, MatchTable<CMatch2D> &table, PairCounts &counts)
{
    struct Entry
    {
        float xc, yc, xk, yk, score;
    };
    for (int c = 0; c + 1 < n; ++c) {
        for (int k = c + 1; k < n; ++k) {
            if (counts[size_t(c)][size_t(k)] + counts[size_t(k)][size_t(c)] <= 0)
                continue;
            // In the reverse entry picture k comes first, so its points1 and points2 are exchanged
            // below to bring both directions into the same order. Row 0 of a point matrix holds y
            // and row 1 holds x.
            const CMatch2D forward = table.GetCopy(c, k);
            const CMatch2D reverse = table.GetCopy(k, c);
            const int initial = forward.initialNbPoints + reverse.initialNbPoints;
            std::vector<Entry> list;
            for (int m = 0; m < forward.Count(); ++m)
                list.push_back({float(*forward.points1.At(1, m)), float(*forward.points1.At(0, m)),
                                float(*forward.points2.At(1, m)), float(*forward.points2.At(0, m)),
                                float(forward.scores.Value(m))});
            // Fixed before reverse matches are appended, so these are compared with forward
            // matches only, never with each other.
            const size_t forwardCount = list.size();
            for (int m = 0; m < reverse.Count(); ++m) {
                const Entry r{float(*reverse.points2.At(1, m)), float(*reverse.points2.At(0, m)),
                              float(*reverse.points1.At(1, m)), float(*reverse.points1.At(0, m)),
                              float(reverse.scores.Value(m))};
                bool duplicate = false;
                for (size_t e = 0; e < forwardCount; ++e) {
                    const Entry &f = list[e];
                    // The first forward match nearer than 2 pixels in picture c decides alone. If
                    // its point in k is 5 pixels off, the reverse match is kept and no later
                    // forward match is tried.
                    if (std::hypot(f.xc - r.xc, f.yc - r.yc) < 2.0f) {
                        duplicate = std::hypot(f.xk - r.xk, f.yk - r.yk) < 2.0f;
                        break;
                    }
                }
                if (!duplicate)
                    list.push_back(r);
            }
            const int size = int(list.size());
            CMatch2D merged(size), mirror(size);
            for (int m = 0; m < size; ++m) {
                const Entry &e = list[size_t(m)];
                *merged.points1.At(0, m) = e.yc;
                *merged.points1.At(1, m) = e.xc;
                *merged.points2.At(0, m) = e.yk;
                *merged.points2.At(1, m) = e.xk;
                *merged.scores.Data(m) = e.score;
                *mirror.points1.At(0, m) = e.yk;
                *mirror.points1.At(1, m) = e.xk;
                *mirror.points2.At(0, m) = e.yc;
                *mirror.points2.At(1, m) = e.xc;
                *mirror.scores.Data(m) = e.score;
            }
            merged.initialNbPoints = mirror.initialNbPoints = initial;
            // Both directions get the full merged number: 10 forward and 8 reverse matches with 5
            // duplicates give 13 in each. Adding the two afterwards would count every match twice.
            counts[size_t(c)][size_t(k)] = counts[size_t(k)][size_t(c)] = size;
            table.Insert(c, k, std::move(merged));
            table.Insert(k, c, std::move(mirror));
        }
    }
}

// ---- Bit vectors and independent panoramas ----

void BitsAssign(BitVector &bits, bool value)
{
    for (uint32_t &w : bits.words)
        w = value ? ~0u : 0u;
    // Clears the unused high bits of the last word, since operator== compares whole words. For 40
    // bits the second word becomes 255; for 32 bits there is nothing to clear.
    if (value && bits.size % 32 != 0 && !bits.words.empty())
        bits.words.back() = (1u << (bits.size % 32)) - 1u;
}

bool BitsAnyNot(const BitVector &bits, bool value)
{
    // An empty vector answers true for either value, so a loop on this test needs its own check
    // for size zero.
    if (bits.size == 0)
        return true;
    for (int i = 0; i < bits.size; ++i)
        if (bits.Test(i) != value)
            return true;
    return false;
}

int BitsFirstSet(const BitVector &bits)
{
    for (int i = 0; i < bits.size; ++i)
        if (bits.Test(i))
            return i;
    return -1;
}

QList<int> BitsSetIndexes(const BitVector &bits)
{
    QList<int> out;
    for (int i = 0; i < bits.size; ++i)
        if (bits.Test(i))
            out.append(i);
    return out;
}

void BitsSubtract(BitVector &bits, const BitVector &other)
{
    // Exclusive or removes bits only when other is contained in bits: 1110 with 0110 gives 1000. A
    // bit set in other alone would be switched on instead.
    for (size_t w = 0; w < bits.words.size() && w < other.words.size(); ++w)
        bits.words[w] ^= other.words[w];
}

BitVector BitsAddLinked(const BitVector &bits, const PairCounts &counts, int n)
{
    // Links are followed from the original bits, not from those added during this call, so one
    // call grows the set by one step. A count in either direction is enough.
    BitVector out = bits;
    for (int i = 0; i < bits.size && i < n; ++i) {
        if (!bits.Test(i))
            continue;
        for (int j = 0; j < n; ++j)
            if (counts[size_t(i)][size_t(j)] != 0 || counts[size_t(j)][size_t(i)] != 0)
                out.Set(j);
    }
    return out;
}

QList<QList<int>> LinkedPictureSets(const PairCounts &counts, int n)
{
    QList<QList<int>> found;
    BitVector remaining(n);
    BitsAssign(remaining, true);
    // The check of n keeps an empty vector out, for which BitsFirstSet would return -1.
    while (n > 0 && BitsAnyNot(remaining, false)) {
        BitVector set(n);
        set.Set(BitsFirstSet(remaining));
        // Repeats until a step adds nothing, which must happen because bits are only ever added.
        // With links 0-1, 1-2 and 3-4, the set {0} grows to {0,1} and {0,1,2}, and the next round
        // starts from 3.
        for (;;) {
            BitVector grown = BitsAddLinked(set, counts, n);
            if (grown == set)
                break;
            set = grown;
        }
        // Unlinked single pictures are removed too, otherwise the outer loop would find the same
        // one again. The set lies wholly within the remaining pictures, as BitsSubtract needs,
        // because earlier rounds removed complete linked sets.
        BitsSubtract(remaining, set);
        const QList<int> list = BitsSetIndexes(set);
        if (list.size() >= 2)
            found.append(list);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const QList<int> &a, const QList<int> &b) { return a.size() > b.size(); });
    return found;
}

// ---- Camera grouping ----

QMutex &CircleFieldsMutex()
{
    static QMutex mutex;
    return mutex;
}

namespace {
// A circle in the orientation of the camera's first picture. The values of turned pictures are
// exchanged on the way in and out.
struct Circle
{
    double radius, first, second;
};
} // namespace

void groupCameras(const QList<ImageDef *> &pictures)
{
    // Held for the whole function. The mutex is not recursive, so a caller already holding it
    // would deadlock.
    QMutexLocker lock(&CircleFieldsMutex());
    std::vector<std::vector<ImageDef *>> cameras;
    for (ImageDef *p : pictures) {
        if (!p || p->lensModel != 1)
            continue;
        bool placed = false;
        for (size_t i = 0; i < cameras.size() && !placed; ++i) {
            const ImageDef *o = cameras[i].front();
            // Each picture is compared with the first one of a camera only. Written as a negated
            // equality, so a focal length that is not a number matches no camera.
            if (!(p->exif.focal35mm == o->exif.focal35mm))
                continue;
            if (p->width == o->width && p->height == o->height) {
                // Numbers start at 1 so that the sign can carry the turn; camera 0 could not be
                // negative.
                p->fisheyeFlags = int(i) + 1;
                // Turned pictures are joined only when a focal length is known. At 0, 4000 x 3000
                // and 3000 x 4000 stay separate cameras.
                placed = true;
            } else if (p->width == o->height && p->height == o->width && p->exif.focal35mm != 0.0) {
                p->fisheyeFlags = -(int(i) + 1);
                placed = true;
            }
            if (placed)
                cameras[i].push_back(p);
        }
        if (!placed) {
            cameras.push_back({p});
            p->fisheyeFlags = int(cameras.size());
        }
    }
    // Lies just above the 0.2f written as fallback confidence, so pictures that got the fallback
    // count as weak again in a later run.
    const double weakLimit = double(0.200001f);
    for (const auto &camera : cameras) {
        const int c = int(camera.size());
        int weak = 0;
        for (const ImageDef *p : camera)
            if (p->fisheyeFactor < weakLimit)
                ++weak;
        Circle circle{};
        double confidence = 0.0;
        // The fallback needs more than half weak pictures: of four, three are enough and two are
        // not. It takes half the diagonal, 2500 for 4000 x 3000, and leaves the other two values
        // at 0.
        if (c < 2 * weak) {
            const ImageDef *o = camera.front();
            circle.radius = 0.5 * std::sqrt(double(o->width) * o->width + double(o->height) * o->height);
            confidence = double(0.2f);
        } else {
            // Equal keys: the later picture first.
            std::multimap<double, Circle> byKey;
            for (const ImageDef *p : camera) {
                const Circle entry = p->fisheyeFlags >= 1 ? Circle{p->fisheyeRadius, p->fisheyeCoffX, p->fisheyeCoffY}
                                                          : Circle{p->fisheyeRadius, p->fisheyeCoffY, p->fisheyeCoffX};
                // The highest factor gets the lowest key, so the most reliable circle comes first
                // and serves as the reference.
                const double key = 1.0 - p->fisheyeFactor;
                byKey.emplace_hint(byKey.lower_bound(key), key, entry);
            }
            const double refKey = byKey.begin()->first;
            const Circle ref = byKey.begin()->second;
            double sum = 0.0, r = 0.0, a = 0.0, b = 0.0;
            int count = 0;
            for (const auto &e : byKey) {
                const Circle &x = e.second;
                const double d1 = x.first - ref.first, d2 = x.second - ref.second;
                // Averages only circles close to the reference: key within 0.1, radius within 10
                // and centre within 10. The reference passes its own test, so count is at least 1.
                if (e.first - refKey < 0.1 && std::fabs(x.radius - ref.radius) < 10.0 && d1 * d1 + d2 * d2 < 100.0) {
                    const double w = 1.0 - e.first;
                    sum += w;
                    ++count;
                    r += w * x.radius;
                    a += w * x.first;
                    b += w * x.second;
                }
            }
            // Confidence is the plain mean of the accepted factors, while the circle is weighted
            // by them. Factors 0.9 and 0.85 with radii 1000 and 1007 give 0.875 and a radius of
            // about 1003.4.
            confidence = sum / count;
            circle = Circle{r / sum, a / sum, b / sum};
        }
        for (ImageDef *p : camera) {
            // A picture with factor exactly 1.0 keeps its own circle, yet still takes part in the
            // average above.
            if (p->fisheyeFactor == 1.0)
                continue;
            p->fisheyeRadius = circle.radius;
            if (p->fisheyeFlags >= 1) {
                p->fisheyeCoffX = circle.first;
                p->fisheyeCoffY = circle.second;
            } else {
                p->fisheyeCoffX = circle.second;
                p->fisheyeCoffY = circle.first;
            }
            p->fisheyeFactor = confidence;
        }
    }
}
