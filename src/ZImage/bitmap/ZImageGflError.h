#pragma once
// The one place where a result code of an image-library file operation becomes
// a readable ZException.
#include "ZTools/ZException.h"

#include <QString>

#include <cstdint>

// A failed image-library file operation. Its message is for people; its
// reason alone ("truncated JPEG", "the file cannot be written") is what a
// caller that names the file itself puts beside the name.
class ZImageFileError : public ZException
{
public:
    ZImageFileError(const QString &message, const QString &location, const QString &reason)
        : ZException(message, location), m_reason(reason)
    {
    }
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// Plain words for a result code of the image library ("the file cannot be
// opened", "damaged or truncated file" ...); never the code's own name.
QString GflErrorWords(int code);

// Returns at once for 0; otherwise throws ZImageFileError with `location` and
// the message  <reason>  followed, when `path` is not empty, by a line break
// and  File : "<absolute path>".  The reason is `reason` when the library gave
// one (gflGetLastErrorReason after a load), else GflErrorWords(code).
void CheckGflError(int code, const QString &path, const QString &location, const QString &reason = QString());

// ZException::checkWritable(path, needed, location) after a failed save: it
// creates a missing file to test it, and that empty file must not stay under
// the final name (the writers leave nothing there when they fail).
void CheckWritableLeavingNothing(const QString &path, int64_t needed, const QString &location);
