#pragma once
// Private to the writers: the free-space and permission check of an output
// path that leaves no empty file behind when it fails.
#include <QString>

// ZException::checkWritable of `path`; a file the check created is removed
// again whether it passes or throws.
void checkWritableLeavingNothing(const QString &path, const QString &location);
