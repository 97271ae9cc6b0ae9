#include "VistamerKernel/optimizer/PairAnalysis.h"

#include "VistamerKernel/panodef/CMatch2D.h"

void UnavailablePairAnalysis::Analyse(const ImageDef *, const QRect &, const ImageDef *, const QRect &, int, int, int,
                                      CMatch2D &result, const Camera &, const Camera &, bool, float)
{
    result = CMatch2D();
    setError(QStringLiteral("Picture-pair analysis is not available: no control point was searched."));
}
