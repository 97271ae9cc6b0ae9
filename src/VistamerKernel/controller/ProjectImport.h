#pragma once
// Runs an import request at once in the calling thread through the import
// command and hands back what it read: the group definitions and the panorama
// definitions (the caller owns both). Every error the command reports is set
// as an error of `reporter` (when given).
#include <QList>

class CmdDef;
class GroupDef;
class PanoDef;
class ZMessageProvider;

void ExecuteImport(CmdDef &request, QList<GroupDef *> &groups, QList<PanoDef *> &panoramas,
                   ZMessageProvider *reporter);
