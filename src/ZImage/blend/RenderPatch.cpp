/*
 * Frees and replaces a patch's images and picks the patches lying on an output line. The reduced
 * copy may be the image itself, so both methods compare the two pointers before deleting.
 */
#include "ZImage/blend/RenderPatch.h"

#include "ZTools/ZException.h"
#include "ZTools/ZLocation.h"

#include <QObject>

void RenderPatch::SetScale(int factor)
{
    if (factor < 1)
        throw ZException(QObject::tr("Invalid Parameter"), ZLOC("ZImage", 1600));
    if (scaled != image)
        delete scaled;
    // Cleared before the new copy is made: if CreatePreview throws, a later Release finds null
    // here and not the pointer just deleted.
    scaled = nullptr;
    if (factor == 1) {
        scaled = image;
    } else if (image) {
        auto *copy = new ZImageCached;
        try {
            image->CreatePreview(*copy, factor, x % factor, y % factor);
        } catch (...) {
            delete copy;
            throw;
        }
        scaled = copy;
    }
    scaledX = x / factor;
    scaledY = y / factor;
    scale = factor;
}

void RenderPatch::Release()
{
    if (scaled != image)
        delete scaled;
    scaled = nullptr;
    delete image;
    image = nullptr;
    delete mask;
    mask = nullptr;
    delete weights;
    weights = nullptr;
}

QVector<RenderPatch *> ZICRenderAlgorithms::GetPiecesOnLine(const QVector<RenderPatch *> &patches, int line)
{
    QVector<RenderPatch *> onLine;
    for (RenderPatch *p : patches)
        if (p && p->image && p->y <= line && line < p->y + p->image->height())
            onLine.append(p);
    return onLine;
}
