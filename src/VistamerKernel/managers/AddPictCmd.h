#pragma once
// AddPictCmd: the ready-made command that adds picture files to an open
// group, run by the groups manager's worker thread. Pictures described
// before an abort are still added.
#include "VistamerKernel/managers/Cmd.h"

#include <QStringList>

class Group;

class AddPictCmd : public Cmd
{
    Q_OBJECT
public:
    AddPictCmd(Group *group, const QStringList &files);
    ~AddPictCmd() override;

    void run() override;

    Group *group; // not owned
    QStringList files;
};
