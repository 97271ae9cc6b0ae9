#pragma once
// The one place where a result code of an image-library file operation becomes
// a readable ZException.
#include <QString>

// Returns at once for 0; otherwise throws ZException with `location` and the
// message  Error GFL : "<code name>"  followed, when `path` is not empty, by a
// line break and  File : "<absolute path>".
void CheckGflError(int code, const QString &path, const QString &location);
