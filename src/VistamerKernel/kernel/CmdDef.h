#pragma once
// CmdDef: an import request into picture groups: a folder to scan, pictures
// given as stacks, ".pano" projects, Panorama Tools projects or plug-in
// applications, with the grouping parameters and the group and panorama
// settings that every group built from it receives.
//
// A request does no import work itself. It is built and filled in the
// caller's thread (with the groups manager's queue mutex held), then only the
// groups thread touches it, runs it once and deletes it. The defaults it
// copies (kernel parameters, group and panorama defaults) are read at
// construction and by the fill operations that name them.
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/panodef/PanoDatas.h"

#include <QDomElement>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

struct ImportGroupDatas;

// One plug-in application.
struct CmdPluginItem
{
    QString name;         // plug-in to apply, looked up through the host
    QDomElement settings; // its settings, handed over when it prepares
    QStringList files;    // the input pictures
};

class CmdDatas
{
public:
    // A first stack whose first entry is this word is a marker, not a
    // picture: the given stacks are used as they are.
    static QString ManualStackingMarker() { return QStringLiteral("manualstacking"); }

    float forcedFocal35mm = -1.0f; // > 0: every picture of `stacks` gets this focal length
    int forcedLensModel = -1;      // not -1: every picture of `stacks` gets this lens model
    int autoStart = 0;             // non-zero: created groups start detection by themselves
    int minSeparatingDelay = 120;  // grouping of the folder step
    int sizeMin = 1;               // smallest group the folder step creates
    int sizeGoal = 20;
    bool recursive = true; // the folder step scans subfolders
    bool dontMixHV = false;
    bool groupByFocal = false;
    bool groupByCameraLens = false;
    int panotoolsOption = 0;      // scriptMode of groups built from Panorama Tools files
    QList<AuthorizedLink> links;  // links of the group built from `stacks`
    // Detection state the group built from `stacks` comes back with when every
    // one of its pictures is found (a reopened workspace): 0 or more, the
    // panoramas its last detection found; -2 (any other value) not detected.
    int detectionState = -2;
    GroupDatas groupDatas;        // group settings of every created group
    PanoDatas panoDatas;          // panorama settings of every created group
    QString folder;               // folder step
    QList<QStringList> stacks;    // stacks step
    QStringList projectFiles;     // ".pano" projects to load
    QStringList panotoolsFiles;   // one group each
    QList<CmdPluginItem> plugins; // their outputs become one group
};

class CmdDef : public QObject, public CmdDatas
{
    Q_OBJECT
public:
    // Grouping values from the kernel parameters, group and panorama
    // settings from their defaults, everything else empty.
    CmdDef();
    ~CmdDef() override;

    void SetFolder(const QString &path);
    // One stack per file, in order; no automatic detection start.
    void AddPictures(const QStringList &files);
    void AddStacks(const QList<QStringList> &stackList);
    void AddProjectFile(const QString &path);
    // The file becomes one group, detected at once with the strong preset.
    void AddPanotoolsFile(const QString &path, int option);
    void SetPlugins(const QList<CmdPluginItem> &items);
    // Grouping, optimiser and render settings from a plug-in's record; the
    // stacks are put in shot-time order unless it asks to keep them.
    void FromImportGroupDatas(ImportGroupDatas record);

    // Other names of the same operations.
    void SetPictures(const QStringList &files) { AddPictures(files); }
    void SetStacks(const QList<QStringList> &stackList) { AddStacks(stackList); }
    void AddPanoToolsFile(const QString &path, int option) { AddPanotoolsFile(path, option); }
    void AddPaths(const ImportGroupDatas &record);

private:
    void copyPanoDefaults();
};

// Puts `stacks` in the shot-time order of their first pictures when every
// first picture can be described, reports EXIF data and has a time no other
// has; otherwise leaves the order unchanged.
void OrderStacksByShotTime(QList<QStringList> &stacks);
