#pragma once
// A queued texture request of the texture manager, and the texture it
// delivered (not owned by the item). Two items are equal when file, scale and
// user are; the texture is not compared.
#include <QString>

class QObject;
class ZGLTexture;

struct ZGLTexItemNew
{
    QString fullFilename;
    int scale = 1;
    const QObject *user = nullptr; // only compared and passed on, never used
    ZGLTexture *texture = nullptr;

    bool operator==(const ZGLTexItemNew &other) const
    {
        return fullFilename == other.fullFilename && scale == other.scale && user == other.user;
    }
};
