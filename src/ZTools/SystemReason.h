#pragma once
// The system's words for an error number, in the user's locale, and a
// descriptor closed on every path out of the scope that opened it.
#include <QString>

#include <cstring>
#include <unistd.h>

namespace ZTools {

inline QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct ClosedDescriptor
{
    int fd;
    explicit ClosedDescriptor(int descriptor) : fd(descriptor) {}
    ClosedDescriptor(const ClosedDescriptor &) = delete;
    ClosedDescriptor &operator=(const ClosedDescriptor &) = delete;
    ~ClosedDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace ZTools
