#pragma once
// The steps of a panorama detection that work on plain data: candidate
// picture sets, detection sizes, the template zone filter, the pair merge,
// the search for independent panoramas over the pair counts and the grouping
// of fisheye pictures into cameras. FindPanorama chains them.
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/panodef/CMatch2D.h"
#include "VistamerKernel/panodef/MatchTable.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class ImageDef;

// A candidate picture set: mode (0 match with each other, 1..4 place of the
// second picture) and picture numbers.
using PictureSet = AuthorizedLink;
// Match count of every ordered picture pair, [first][second].
using PairCounts = std::vector<std::vector<int32_t>>;

// ---- Candidate sets ----
// The template links over stack numbers for a template mode: 0 every stack,
// 1 a ring (one link for two stacks), 2 the reference project's linked
// stacks, 3 the group's own links, anything else none. A reference project
// that cannot be read gives no links and one line in `notes` saying why.
QList<PictureSet> TemplateLinks(int templateMode, int stackCount, const QString &referenceProject,
                                const QList<AuthorizedLink> &ownLinks, QStringList *notes = nullptr);
// The candidate sets: one per template link and level (levels 0..L-1, L = 1
// when levelLinkMode is 0, else the deepest stack), kept with two pictures or
// more, then with stackLinkMode 1 one set per stack of two pictures or more.
// Stack numbers that name no stack are skipped, each noted in `skipped`.
QList<PictureSet> BuildCandidateSets(const QList<PictureSet> &templ, const QList<QList<int>> &stackPictures,
                                     int levelLinkMode, int stackLinkMode, QStringList *skipped = nullptr);
// The log lines of the sets: "TEMPLATING\n", then one per set.
QStringList CandidateSetLines(const QList<PictureSet> &sets);

// ---- Detection size ----
struct DetectionSize
{
    int width = 0;
    int height = 0;
    int exponent = 0; // the picture is reduced by 2^exponent
    QString text;     // "  Image   i( WxH )..." up to the halvings
};
// Halvings of a W x H picture at a sift order (0..2) under a pixel limit;
// `circleRadius` > 0 in a group with a fisheye picture raises the limit by
// the share of the picture the circle covers.
DetectionSize ComputeDetectionSize(int index, int width, int height, int siftOrder, int pixelLimit,
                                   bool groupHasFisheye, double circleRadius);
// Sift order of a detection quality: 2 gives 1, 3 gives 0, others 2.
int SiftOrderForQuality(int quality);

// ---- Template zones ----
// Half-open zones [x0, x1) x [y0, y1) of the two pictures of a template link
// of `mode` (1 below, 2 right, 3 below right, 4 above right) for an overlap
// share of `overlapPercent`.
struct Zone
{
    int x0, x1, y0, y1;
    bool Contains(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
void TemplateZones(int mode, float overlapPercent, int wi, int hi, int wj, int hj, Zone &a, Zone &b);

// ---- Pair merge and independent panoramas ----
// Both directions of every pair with matches merged into (c, k), c < k, a
// reverse match within 2 pixels of an earlier forward match in both
// pictures dropped; the mirror (k, c) written and both counts set.
void MergePairMatches(int n, MatchTable<CMatch2D> &table, PairCounts &counts);

// Bit vectors of n bits, 32 to a word.
struct BitVector
{
    int size = 0;
    std::vector<uint32_t> words;
    explicit BitVector(int n = 0) : size(n), words(size_t((n + 31) / 32), 0u) {}
    bool Test(int i) const { return (words[size_t(i / 32)] >> (i % 32)) & 1u; }
    void Set(int i) { words[size_t(i / 32)] |= 1u << (i % 32); }
    bool operator==(const BitVector &o) const { return size == o.size && words == o.words; }
    bool operator!=(const BitVector &o) const { return !(*this == o); }
};
void BitsAssign(BitVector &bits, bool value);
bool BitsAnyNot(const BitVector &bits, bool value);
int BitsFirstSet(const BitVector &bits);
QList<int> BitsSetIndexes(const BitVector &bits);
void BitsSubtract(BitVector &bits, const BitVector &other);
BitVector BitsAddLinked(const BitVector &bits, const PairCounts &counts, int n);

// The sets of linked pictures of two pictures or more, largest first (equal
// sizes in the order of their lowest picture), indices increasing.
QList<QList<int>> LinkedPictureSets(const PairCounts &counts, int n);

// ---- Camera grouping ----
// Sorts the fisheye pictures into cameras (same EXIF focal length and size,
// or the size turned), numbers them in cameraIndex (negative: turned) and
// writes one circle per camera into every picture whose circle the user did
// not set. The fields are written under CircleFieldsMutex().
void groupCameras(const QList<ImageDef *> &pictures);
// Guards the circle fields and camera number of the picture descriptions
// while the detection reads or writes them.
QMutex &CircleFieldsMutex();
