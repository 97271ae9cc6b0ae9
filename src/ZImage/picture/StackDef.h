#pragma once
// StackDef: the pictures taken at one camera position (an exposure bracket or
// a fixed number of consecutive shots), as guarded pointers in shot order.
#include <QList>
#include <QObject>
#include <QPointer>
#include <vector>

class ImageDef;

class StackDef : public QObject
{
    Q_OBJECT
public:
    explicit StackDef(const QList<QPointer<ImageDef>> &pictures);
    explicit StackDef(ImageDef *picture);

    // Cuts `pictures` into new stacks (owned by the caller), in picture order:
    // mode 0 one stack per picture; mode 2 consecutive stacks of `count`
    // pictures (a count below 1 counts as 1, so no picture is lost); any other mode by bracketing (a
    // stack ends before the first exposure bias it already holds).
    // `bracketTimelaps` has no effect.
    static std::vector<StackDef *> CreateStacks(const QList<ImageDef *> &pictures, int bracketTimelaps, int mode,
                                                int count);

    // A copy of the list of pictures.
    QList<QPointer<ImageDef>> Images() const { return images; }
    // The first picture whose path is exactly `path` (case-sensitive); null
    // when none is (a destroyed picture is skipped).
    QPointer<ImageDef> FindImage(const QString &path) const;

    QList<QPointer<ImageDef>> images;
};
