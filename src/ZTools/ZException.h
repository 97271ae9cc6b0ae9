#pragma once
// The one exception value of the system: a message for people and a location
// text that says where the failure was detected (see ZLocation.h).
// Thrown by value, caught by reference; holds no shared state.
#include "ZTools/ZLocation.h"
#include <QCoreApplication>
#include <QString>
#include <cstdint>
#include <exception>

class ZException
{
    Q_DECLARE_TR_FUNCTIONS(ZException)
public:
    ZException() = default;
    ZException(const QString &message, const QString &location) : m_message(message), m_location(location) {}

    QString message() const { return m_message; }
    QString location() const { return m_location; }
    // The system's own words for the failure when it came from the system
    // ("Permission denied", "No such file or directory"); not part of the
    // message, so that messages stay as they are, but shown to the user
    // after it (userFailureText). Empty when there is none.
    QString reason() const { return m_reason; }
    ZException &withReason(const QString &reason)
    {
        m_reason = reason;
        return *this;
    }
    // "Exception %1 in %2": how catchers log a caught exception.
    QString logText() const { return QStringLiteral("Exception %1 in %2").arg(m_message, m_location); }

    // The report of a failure caught by a catch-all: "Exception %1 in %2"
    // with the message and location of a ZException, or with the text of
    // another standard exception and `location`; "Unknown exception in %1"
    // with `location` for anything else (a thrown int, a foreign type).
    static QString failureText(const std::exception_ptr &failure, const QString &location);

    // Throws unless the file can be opened for writing (it is created when
    // missing) and its volume has at least `needed` free bytes. A volume whose
    // free space cannot be measured counts as having enough.
    static void checkWritable(const QString &path, int64_t needed, const QString &location);
    // Throws unless a file or folder exists at `path`.
    static void checkExists(const QString &path, const QString &location);

private:
    QString m_message;
    QString m_location;
    QString m_reason;
};

// The one place where a caught failure becomes what the user reads: what
// failed (`whatFailed`, a phrase that names the file, such as "The render of
// /photos/pano.tif failed"), then the failure's own words: a ZException's
// message and the system's reason, a standard exception's description, or
// "an unexpected internal error" for anything else. Never a location or the
// name of the code that caught it. Without `whatFailed` the words stand
// alone, as a sentence of their own ("An unexpected internal error.").
QString userFailureText(const QString &whatFailed, const std::exception_ptr &failure);

// Inside a catch block: the report of the exception being handled, "Exception
// %1 in %2" (a ZException's message and location; a standard exception's
// description and `location`) or "Unknown exception in %1" (`location`).
inline QString currentExceptionText(const QString &location)
{
    return ZException::failureText(std::current_exception(), location);
}

// Inside a catch block: what the user reads of the exception being handled,
// its words alone (userFailureText with nothing named before them).
inline QString currentFailureWords() { return userFailureText(QString(), std::current_exception()); }

// Free bytes of the whole volume that holds `folder` (not only the caller's
// share), or -1 when the query fails.
int64_t freeDiskSpace(const QString &folder);
