#pragma once
// LayerDef: the preview layer of one picture, one per picture in the preview
// renderer (and in the final render, which reads only the box and the
// render scale). Copied by value; the bitmap and the picture are shared
// between copies.
#include "ZImage/bitmap/ZImage.h"

#include <QImage>
#include <QRectF>
#include <QSharedPointer>
#include <QVector>

struct LayerRect
{
    float x0 = 0.0f; // output rectangle of one piece, inclusive pixel bounds
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

struct LayerDef
{
    int width = 0;                 // bounding box of the picture's pieces in output pixels: right - left + 1
    int height = 0;                // bottom - top + 1
    int x = 0;                     // left column of the box
    int y = 0;                     // top row of the box
    float centreX = 0.0f;          // output x of the picture's optical centre
    float centreY = 0.0f;          // output y of the optical centre
    QVector<LayerRect> rects;      // output rectangles of the picture's pieces
    float renderScale = 0.0f;      // the picture's render scale (copied from its camera)
    QSharedPointer<ZImage> bitmap; // 8-bit RGBA, width x height: the picture's finished pieces
    float textureScale = 0.0f;     // level of detail: power-of-two texture reduction, 1 to 32
    // The bitmap ready to draw (premultiplied ARGB), made by the renderer's
    // thread with each blend: the window only wraps it in a pixmap. A new
    // image each run, never written afterwards.
    QImage picture;

    // The final render's name for the render scale: the picture's resolution weight.
    float &resolution() { return renderScale; }
    float resolution() const { return renderScale; }
};
