#pragma once
// A group: a set of imported pictures, sorted into stacks, in which
// panoramas are detected.
//
// GroupDatas holds the detection settings of a group; the process-wide
// `defaultGroupDatas` holds the group defaults ("group/" keys), copied into
// every new GroupDef and import request. GroupDef adds the panorama settings
// that every panorama detected in the group starts from, the stacks (owned),
// the group number and the detection state.
//
// Threads: a GroupDef has no lock. It is built by the import on the groups
// thread, read and written by its detection thread while detection runs, and
// edited by the GUI thread; only the detection state, which the group card and
// the scheduler poll, is atomic.
#include "VistamerKernel/panodef/PanoDatas.h"
#include "ZMath/Camera.h"
#include "ZImage/ZImageModule.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <cstdint>

class KernelSettingsReader;
class KernelSettingsWriter;
class StackDef;
class ZSettingsManager;

// Pictures that may be linked (detection mode 3).
struct AuthorizedLink
{
    int32_t mode = 0;
    QList<int32_t> index; // picture indexes
};

class GroupDatas
{
public:
    // Kinds of groupKind.
    enum Kind { KindPictures = 0, KindPanotoolsScript = 2 };
    // Bit of autoTools: detection starts as soon as the group is added.
    static constexpr int32_t AutoStartDetection = 0x100;

    GroupDatas() = default;
    GroupDatas(const GroupDatas &other);
    GroupDatas &operator=(const GroupDatas &other);
    ~GroupDatas();

    // Copies the group defaults, then reads the ten "group/" keys with the
    // current values as defaults.
    void ReadSettings(const KernelSettingsReader &reader);
    void ReadSettings(ZSettingsManager *settings);
    // The ten keys' members brought into the values a read lets in (a real
    // that is not a number, a text XML cannot hold: the built-in default),
    // and the links into what the workspace reader takes: a mode from 0 to
    // 4, no negative picture index.
    void BringIntoRange();
    static void BringIntoRange(QList<AuthorizedLink> &links);
    // Writes the ten keys in the same order.
    void WriteSettings(KernelSettingsWriter &writer) const;
    void WriteSettings(KernelSettingsWriter *writer) const { WriteSettings(*writer); }

    // True when the eight detection fields hold their factory values (the
    // usage statistics report whether users change them).
    bool detectionAtFactoryValues() const
    {
        return detection_auto && detection_quality == 1 && detection_templateMode == 0 && stack_linkMode == 1
            && level_linkMode == 0 && validation_keys == 50 && ransac_model == -1 && isolate_allinone == 0;
    }


    int32_t groupKind = KindPictures;   // 2: built from a Panorama Tools script
    int32_t autoTools = 0;              // bit set ("group/autoTools")
    bool detection_auto = true;         // detection chooses quality and keypoint count itself
    int32_t detection_quality = 1;      // 1 standard, 2 high (3 understood)
    int32_t detection_templateMode = 0; // links: 0 free, 1 one row or column, 2 like a template, 3 only autorizedLinks
    QString detection_linkReference;    // template project of mode 2 (absolute path)
    QList<AuthorizedLink> autorizedLinks; // the links of mode 3 (no key)
    int32_t stack_linkMode = 1;           // 0 or 1
    int32_t level_linkMode = 0;           // 0 or 1
    int32_t validation_keys = 50;         // keypoints for pair validation
    int32_t ransac_model = -1;            // pair filtering: -1 auto, 0 similarity, 1 homography, 2 rotation, 3 sphere
    int32_t isolate_allinone = 0;         // 0 or 1
    bool freeNodalPoint = false;          // (no key)
    bool warpForDetection = false;        // detection with a template (no key)
    QString detectionTemplate;            // template project of the warp (no key)
    QList<Camera> templateCameras;        // its cameras, in file order (no key)
    int32_t warpMode = 0;                 // 0 nothing, 1 EXIF, 2 template (no key)
    bool keepInitialMatches = true;       // keep initial matches of small groups (no key)

    // Other names of the same members.
    QList<AuthorizedLink> &authorizedLinks() { return autorizedLinks; }
    int32_t &detectionMode() { return detection_templateMode; }
};

// The group defaults (null before kernelInit and after kernelExit).
extern GroupDatas *defaultGroupDatas;

class GroupDef : public QObject, public GroupDatas
{
    Q_OBJECT
public:
    // Detection states other than a panorama count.
    enum DetectionState { NotDetected = -2, Detecting = -1 };

    // A group without parent whose settings copy the group and panorama
    // defaults (both must exist).
    explicit GroupDef(int32_t groupNumber);
    // Deletes every stack.
    ~GroupDef() override;

    // HTML help of the project file-name and folder placeholders.
    static QString ProjectFilenameTemplateHelp();
    static QString ProjectFolderTemplateHelp();
    static QString FilenameTplHelp() { return ProjectFilenameTemplateHelp(); }
    static QString FolderTplHelp() { return ProjectFolderTemplateHelp(); }

    PanoDatas panoDatas;                              // settings every detected panorama starts from
    QList<StackDef *> stacks;                         // owned
    int32_t number;                                   // group number ("%b")
    std::atomic<int32_t> detectionState{NotDetected}; // -2, -1, or panoramas found
    int32_t scriptMode = 0;                           // Panorama Tools import option (used modulo 4)
    QString scriptFile;                               // Panorama Tools script the group was built from
    QString outputFolder;                             // folder of the detection log "outputs.log"; empty: none
    QString leftOutNote; // one line naming the pictures left out of the group (LeaveOut); empty: none; not saved
    QVector<ImageReadFailure> leftOut; // those pictures, each once, in the order they were left out; not saved

    // Adds `failures` (the import's or a detection's) to the pictures left
    // out, a picture already named not again, and remakes the note: one line
    // for all of them ("2 pictures left out: a.jpg (truncated JPEG), b.jpg
    // (not a picture)").
    void LeaveOut(const QVector<ImageReadFailure> &failures);

    // Other names of the same members.
    int32_t &importMode() { return scriptMode; }
    QString &projectPath() { return scriptFile; }
};

// Stack order of a group: by the full path of each stack's first picture,
// code unit by code unit. Stacks without a picture sort after all others.
bool stackLessThan(const StackDef *a, const StackDef *b);
