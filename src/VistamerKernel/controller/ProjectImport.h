#pragma once
// Runs an import request at once in the calling thread and hands back what
// it read: the groups and the panorama definitions (the caller owns both).
// The controller's reload goes through this one call; for now only the
// request's project files are read, each through the panorama factory, and
// no group is built. A project that cannot be read adds nothing; its reason
// is set as the error of `reporter` (when given).
#include <QList>

class CmdDef;
class Group;
class PanoDef;
class ZMessageProvider;

void ExecuteImport(const CmdDef &request, QList<Group *> &groups, QList<PanoDef *> &panoramas,
                   ZMessageProvider *reporter);
