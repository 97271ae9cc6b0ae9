#include "VistamerKernel/render/RenderFinalZic.h"

int RenderFinalZic::RenderFinal() { return RenderAll(); }

void RenderFinalZic::PrepareReducedPass() {}

int RenderFinalZic::PreviewFactorFor(float, int, int32_t) { return 1; }

float RenderFinalZic::ClippedArea(const RenderPieceList &) { return 0.0f; }

int RenderFinalZic::MaxOverlap(const QVector<RenderPieceList> &, const QVector<uint8_t> &, bool, float *) { return 0; }
