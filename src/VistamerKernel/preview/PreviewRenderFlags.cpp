/*
 * Defines the flag set's construction and copying, and turns the flags that are set into readable
 * text.
 */
#include "VistamerKernel/preview/PreviewRenderFlags.h"

#include "ZTools/QtContainerCopy.h"

PreviewRenderFlags::PreviewRenderFlags() = default;
PreviewRenderFlags::~PreviewRenderFlags() = default;

VOX_QT_CONTAINER_COPY_BEGIN
PreviewRenderFlags::PreviewRenderFlags(const PreviewRenderFlags &other) = default;
PreviewRenderFlags &PreviewRenderFlags::operator=(const PreviewRenderFlags &other) = default;
VOX_QT_CONTAINER_COPY_END

QString PreviewRenderFlags::ToText() const
{
    // The order of this table is the order of the names in the text, and a flag absent from it
    // does not show up there.
    const struct
    {
        bool set;
        const char *name;
    } items[] = {
        {SkipAll, " SkipAll"},
        {AutoLevel, " AutoLevel"},
        {AutoTheta, " AutoTheta"},
        {Verticales, " Verticales"},
        {RenderPieces, " RenderPieces"},
        {ColorEq, " ColorEq"},
        {Blend, " Blend"},
        {HistoDarkPoint, " HistoDarkPoint"},
        {HistoWhitePoint, " HistoWhitePoint"},
        {RTP, " RTP"},
    };
    QString text;
    // Each name brings its own leading space: AutoLevel and Blend give " AutoLevel Blend", and no
    // set flag gives an empty string.
    for (const auto &item : items)
        if (item.set)
            text += QLatin1String(item.name);
    return text;
}
