/*
 * Groups pictures, in their given order, one to a stack (mode 0), in runs of `count` (mode 2), or,
 * for any other mode, in runs without a repeated exposure bias. The stacks are made with new and
 * nothing here deletes them.
 */
#include "ZImage/picture/StackDef.h"
#include "ZImage/picture/ImageDef.h"

StackDef::StackDef(const QList<QPointer<ImageDef>> &pictures) : images(pictures) {}

StackDef::StackDef(ImageDef *picture) { images.append(QPointer<ImageDef>(picture)); }

QPointer<ImageDef> StackDef::FindImage(const QString &path) const
{
    for (const QPointer<ImageDef> &p : images) {
        const ImageDef *picture = p.data();
        // A QPointer turns null when its object is deleted, so such pictures are skipped.
        if (picture && picture->GetPath() == path)
            return p;
    }
    return QPointer<ImageDef>();
}

std::vector<StackDef *> StackDef::CreateStacks(const QList<ImageDef *> &pictures, int, int mode, int count)
{
    std::vector<StackDef *> stacks;
    const int n = pictures.size();
    if (mode == 0) {
        for (ImageDef *p : pictures)
            stacks.push_back(new StackDef(p));
        return stacks;
    }
    if (mode == 2) {
        const int c = count < 1 ? 1 : count; // every count below 1 counts as 1: no picture is lost
        for (int start = 0; start < n; start += c) {
            QList<QPointer<ImageDef>> list;
            // The last stack takes what remains: 7 pictures by 3 give 3, 3 and 1.
            for (int i = start; i < n && i < start + c; ++i)
                list.append(QPointer<ImageDef>(pictures[i]));
            stacks.push_back(new StackDef(list));
        }
        return stacks;
    }
    int i = 0;
    while (i < n) {
        QList<QPointer<ImageDef>> list;
        std::vector<double> biases;
        while (i < n) {
            const double bias = pictures[i] ? double(pictures[i]->exif.exposureBias) : 0.0;
            // The repeat is not consumed: it opens the next stack, whose empty list accepts it.
            // Biases 0, -1, 1, 0, -1, 1 give two stacks of three.
            if (std::find(biases.begin(), biases.end(), bias) != biases.end())
                break;
            list.append(QPointer<ImageDef>(pictures[i]));
            biases.push_back(bias);
            ++i;
        }
        stacks.push_back(new StackDef(list));
    }
    return stacks;
}
