#pragma once
// What the next preview run must redo: built by the controller's edit slots
// and handed to the renderer whole (CRenderPreview::SetFlags).
#include <QString>
#include <QVector>

struct PreviewRenderFlags
{
    PreviewRenderFlags();
    PreviewRenderFlags(const PreviewRenderFlags &other);
    PreviewRenderFlags &operator=(const PreviewRenderFlags &other);
    ~PreviewRenderFlags();

    bool SkipAll = false;        // run no step
    bool AutoLevel = false;      // level the horizon automatically
    bool AutoTheta = false;      // centre the panorama horizontally
    bool Verticales = false;     // straighten from the drawn lines
    QVector<float> vertVertexes; // drawn vertical lines
    QVector<float> horiVertexes; // drawn horizontal lines
    bool RenderPieces = false;   // render the pieces again
    QVector<int> pictureIndexes; // pictures to render again; empty: all
    bool ColorEq = false;        // recompute the colour correction
    bool Blend = true;           // recolour, re-blend and rebuild the layers
    bool LevelsAuto = false;     // levels from the histogram
    int levelsType = 0;
    float clipW = 0.0f;
    float clipB = 0.0f;
    bool HistoDarkPoint = false;  // dark point from the colour at (pointX, pointY)
    bool HistoWhitePoint = false; // white point likewise
    int pointX = 0;
    int pointY = 0;
    bool RTP = false; // interactive update: current levels only

    // The set flags for the log: " SkipAll AutoLevel ..." in field order.
    QString ToText() const;
};
