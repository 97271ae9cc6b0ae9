#pragma once
// Metadata of a decoded bitmap: the blocks a decoder read into
// GFL_BITMAP::MetaData (with GFL_LOAD_METADATA), in the forms of
// ZGFL_Metadata.h. Same formats and limits as the path functions.
#include "ZGFL/ZGFL.h"
#include "ZGFL/ZGFL_Metadata.h"

int gflBitmapHasEXIF(const GFL_BITMAP *bitmap);
int gflBitmapHasIPTC(const GFL_BITMAP *bitmap);
int gflBitmapHasXMP(const GFL_BITMAP *bitmap);
int gflBitmapHasICCProfile(const GFL_BITMAP *bitmap);

GFL_EXIF_DATA *gflBitmapGetEXIF(const GFL_BITMAP *bitmap, int flags);
GFL_EXIF_DATAEX *gflBitmapGetEXIF2(const GFL_BITMAP *bitmap);
// Both EXIF forms from one decoding of the block: what gflBitmapGetEXIF and
// gflBitmapGetEXIF2 give (each null when they would be).
void gflBitmapGetEXIFLists(const GFL_BITMAP *bitmap, GFL_EXIF_DATA **list, GFL_EXIF_DATAEX **raw);
GFL_IPTC_DATA *gflBitmapGetIPTC(const GFL_BITMAP *bitmap);
GFL_XMP_DATA *gflBitmapGetXMPEx(const GFL_BITMAP *bitmap);
GFL_ICC_DATA *gflBitmapGetICCProfileEx(const GFL_BITMAP *bitmap);
