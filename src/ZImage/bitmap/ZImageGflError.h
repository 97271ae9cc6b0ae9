#pragma once
// The one place where a result code of an image-library file operation becomes
// a readable ZException.
#include <QString>

#include <cstdint>

// Returns at once for 0; otherwise throws ZException with `location` and the
// message  Error GFL : "<code name>"  followed, when `path` is not empty, by a
// line break and  File : "<absolute path>".
void CheckGflError(int code, const QString &path, const QString &location);

// ZException::checkWritable(path, needed, location) after a failed save: it
// creates a missing file to test it, and that empty file must not stay under
// the final name (the writers leave nothing there when they fail).
void CheckWritableLeavingNothing(const QString &path, int64_t needed, const QString &location);
