#pragma once
// The texture manager's record of one picture file: which levels each user
// was handed (fast mode; one use of the texture cache is held per entry),
// each user's current level, the users of each level and the texture of each
// level (4096: the one made from the picture's preview). Guarded by the
// manager's mutex.
#include <QHash>
#include <QMap>
#include <QString>

class QObject;
class ZGLTexture;

struct ZGLTexFile
{
    QMultiHash<const QObject *, int> delivered;
    QMap<const QObject *, int> levelOfUser; // a user not in it is at level 0
    QMap<int, int> usersOfLevel;
    QMap<int, ZGLTexture *> textures; // a slot may hold null
    QString fullFilename;
};
