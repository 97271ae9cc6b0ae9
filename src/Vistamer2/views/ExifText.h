#pragma once
// The EXIF date text of a picture, as the views name it.
#include "ZImage/picture/ImageDef.h"

inline QString GetExifDateText(const ImageExifDatas &exif) { return exif.GetDateText(); }
