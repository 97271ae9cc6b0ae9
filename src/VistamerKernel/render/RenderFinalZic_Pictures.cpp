#include "VistamerKernel/render/RenderFinalZic.h"

int RenderFinalZic::RenderAll() { return CanContinue() ? RenderFinalCut() : 1; }

int RenderFinalZic::ReadSize(int size, float scale) { return std::max(1, int(float(size) * scale)); }

void RenderFinalZic::JoinWrappedPieces(std::vector<RenderPiece> &, int) {}

void RenderFinalZic::writePictureOutput(int, const QVector<RenderPatch *> &, int, bool &) {}

void RenderFinalZic::keepPatch(RenderPatch *, int, bool, int, uint16_t &, QVector<RenderPatch *> &) {}

RenderPatch *RenderFinalZic::newPatch(int, int) const { return nullptr; }
