#pragma once
// Texts of a picture's EXIF record shared by the views and the cards.
#include <QString>

struct ImageExifDatas;

// The capture time in the system locale's date format.
QString GetExifDateText(const ImageExifDatas &exif);
