#pragma once
// XDG_RUNTIME_DIR in a private folder of its own (readable by the user only)
// for the single-instance sockets made while it lives, as it was afterwards.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace VoxTest {

struct PrivateRuntime
{
    PrivateRuntime()
    {
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    }
    ~PrivateRuntime() { qputenv("XDG_RUNTIME_DIR", old); }
    PrivateRuntime(const PrivateRuntime &) = delete;
    PrivateRuntime &operator=(const PrivateRuntime &) = delete;
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
};

} // namespace VoxTest
