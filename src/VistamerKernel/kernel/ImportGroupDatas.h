#pragma once
// ImportGroupDatas: the record with which a plug-in asks the host for a new
// group (one record or a list). CmdDef::FromImportGroupDatas turns it into an
// import request. Plain values, copied member by member.
#include "VistamerKernel/kernel/GroupDef.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ImportGroupDatas
{
    QList<QStringList> stacks;         // stacks of file paths
    QList<AuthorizedLink> links;       // authorised links
    QList<float> yaws, pitches, rolls; // camera orientation per picture; rolls may be empty
    bool positionsKnown = false;       // from a grid head or a calibrated rig
    float focal35mm = 0.0f;            // 35 mm-equivalent focal length
    bool focalProvided = false;        // focal35mm is valid
    int lensModel = -1;                // lens model to force; -1: none
    float k1 = 0.0f, k2 = 0.0f;        // distortion coefficients
    float k3 = 0.0f;                   // not read by the host
    bool distortionProvided = false;   // k1 and k2 are valid
    bool autoStart = false;            // start detection by itself
    int stackLinkMode = 1, levelLinkMode = 0;
    bool gridPositionsProvided = false; // with a grid head: yaws and pitches hold the positions
    bool flagSOH = false, cleanLinks = false;
    int matLGMode = 1, matLGRow = 1, matLGStack = 1;
    bool matLG360 = false;
    double matLGOverlapping = 25.0;
    int rigMode = -1;            // -1: positions from a grid head; otherwise a calibrated rig
    int outputKind = -1;         // render preset; negative: none
    QString renderFolderTpl;     // render folder template of output kind 4
    QString projectFilenameTpl;  // project file-name template of a calibrated rig
    bool keepStackOrder = false; // keep the given stack order
};
