/*
 * Builds the description of one import: which files to take, how to group them and which panorama
 * settings to use. The constructor fills it from the kernel parameters and the shared defaults,
 * and the Add methods append sources. SetFolder and several Add methods copy the default panorama
 * settings again, so changes to panoDatas have to come after them. FromImportGroupDatas translates
 * a whole import record: it orders the stacks, picks an optimiser preset, overrides single
 * options, brings the values into range and sets the render options last.
 */
#include "VistamerKernel/kernel/CmdDef.h"

#include "VistamerKernel/kernel/ImportGroupDatas.h"
#include "VistamerKernel/kernel/KernelParameters.h"
#include "ZImage/picture/ImageDef.h"

#include <QDir>
#include <QFileInfo>
#include <map>

CmdDef::CmdDef()
{
    const KernelParameters k = KernelParametersSnapshot();
    autoStart = k.autoStart;
    minSeparatingDelay = k.minSeparatingDelay;
    sizeMin = k.sizeMin;
    sizeGoal = k.sizeGoal;
    recursive = k.recursive;
    dontMixHV = k.dontMixHV;
    groupByFocal = k.groupByFocal;
    groupByCameraLens = k.groupByCameraLens;
    // The shared defaults are optional; without them groupDatas and panoDatas keep the values they
    // were constructed with.
    if (defaultGroupDatas)
        groupDatas = *defaultGroupDatas;
    copyPanoDefaults();
}

CmdDef::~CmdDef() = default;

void CmdDef::copyPanoDefaults()
{
    if (defaultPanoDatas)
        panoDatas = *defaultPanoDatas;
}

void CmdDef::SetFolder(const QString &path)
{
    folder = path;
    copyPanoDefaults();
}

void CmdDef::AddPictures(const QStringList &files)
{
    for (const QString &f : files)
        stacks.append(QStringList{f});
    autoStart = 0;
    copyPanoDefaults();
}

void CmdDef::AddStacks(const QList<QStringList> &stackList)
{
    stacks.append(stackList);
    autoStart = 0;
    copyPanoDefaults();
}

void CmdDef::AddProjectFile(const QString &path)
{
    projectFiles.append(path);
    copyPanoDefaults();
}

void CmdDef::AddPanotoolsFile(const QString &path, int option)
{
    panotoolsFiles.append(path);
    panotoolsOption = option;
    autoStart = 1;
    // The preset goes on top of the current panorama settings, which are not reset to the defaults
    // first as in the methods above.
    panoDatas.optimOptions.ApplyPreset(OptimOptions::PresetStrong, false);
}

void CmdDef::SetPlugins(const QList<CmdPluginItem> &items) { plugins = items; }

void OrderStacksByShotTime(QList<QStringList> &stacks)
{
    // The map sorts by time and holds one stack per time, dated by the stack's first picture.
    // Three stacks of which two share a time leave 2 entries, and since 2 is not 3 the given order
    // stays. The list is rewritten only after all stacks have been dated, so an early return
    // changes nothing.
    std::map<int64_t, QStringList> byTime;
    for (const QStringList &stack : stacks) {
        // An empty stack has no picture to date: the order stays.
        if (stack.isEmpty())
            return;
        ImageDef *picture = nullptr;
        if (!ImageDef::Get(stack.first(), picture, false) || !picture || !picture->HasExif())
            return;
        byTime[picture->GetDateTime()] = stack;
    }
    if (static_cast<int>(byTime.size()) != stacks.size())
        return;
    stacks.clear();
    for (const auto &entry : byTime)
        stacks.append(entry.second);
}

namespace {

// The name of the folder that holds `file`, or empty when the path has no
// folder above the file's own.
QString parentFolderName(const QString &file)
{
    // The path "/a/b/c.jpg" splits into "", "a", "b" and "c.jpg", which gives "b". "/c.jpg" has
    // only two parts and gives an empty name.
    const QStringList parts = QDir::cleanPath(QFileInfo(file).absoluteFilePath()).split(QLatin1Char('/'));
    return parts.size() > 2 ? parts.at(parts.size() - 2) : QString();
}

void setRenderPreset(PanoDatas &p, bool exposureWeights, bool bracketedGhost)
{
    p.render_blendAlgo = 2;
    p.render_multiband_level = -2;
    p.render_alpha_diamond = false;
    p.render_exposure_weights = exposureWeights;
    p.render_cut_mode = 1;
    p.render_graphcut_ghost_focal = 0;
    p.render_bracketed_ghost = bracketedGhost;
}

} // namespace

void CmdDef::AddPaths(const ImportGroupDatas &record) { FromImportGroupDatas(record); }

void CmdDef::FromImportGroupDatas(ImportGroupDatas record)
{
    OptimOptions &options = panoDatas.optimOptions;
    autoStart = record.autoStart ? 1 : 0;
    groupDatas.stack_linkMode = record.stackLinkMode;
    groupDatas.level_linkMode = record.levelLinkMode != 0 ? 1 : 0; // any other value: every level
    groupDatas.isolate_allinone = 1;
    stacks = record.stacks;
    if (!record.keepStackOrder)
        OrderStacksByShotTime(stacks);
    links = record.links;
    // The links are brought into range before the test below, so template mode 3 is set only if
    // some are left after that.
    GroupDatas::BringIntoRange(links);
    if (!links.isEmpty())
        groupDatas.detection_templateMode = 3;

    // Positions shorter lists leave out read as 0.
    auto appendPositions = [&]() {
        // The yaw list sets the number of positions, each stored as yaw, pitch, roll. Yaws {0, 90}
        // with pitches {10} and no rolls append 0, 10, 0, 90, 0, 0.
        for (int k = 0; k < record.yaws.size(); ++k) {
            options.cam_positions.append(record.yaws.at(k));
            options.cam_positions.append(record.pitches.value(k, 0.0f));
            options.cam_positions.append(record.rolls.value(k, 0.0f));
        }
    };
    // Three cases: positions unknown, a grid head (rigMode -1) and a calibrated rig. Each applies
    // its preset first, so that the single values set after it stand.
    if (!record.positionsKnown) {
        options.ApplyPreset(OptimOptions::PresetImportUnknownPositions, false);
        if (defaultPanoDatas) {
            options.temporaryLinksForce = defaultPanoDatas->optimOptions.temporaryLinksForce;
            options.cleanTemporaryLinks = defaultPanoDatas->optimOptions.cleanTemporaryLinks;
        }
        if (record.flagSOH)
            panoDatas.autoFlags &= ~static_cast<uint32_t>(PanoDatas::AutoColor);
    } else if (record.rigMode == -1) {
        options.ApplyPreset(OptimOptions::PresetImportGridHead, false);
        panoDatas.projection = 0;
        if (!record.gridPositionsProvided) {
            options.gridLG = false;
        } else {
            options.cam_positionProvided = true;
            appendPositions();
        }
    } else {
        options.ApplyPreset(OptimOptions::PresetCalibratedRig, false);
        panoDatas.projection = 0;
        options.cam_positionProvided = true;
        options.cam_focalProvided = record.focalProvided;
        options.cam_focal = {record.focal35mm};
        options.cam_distortionProvided = record.distortionProvided;
        options.cam_k1 = record.k1;
        options.cam_k2 = record.k2;
        options.cam_k3 = 0.0f;
        appendPositions();
        if (!record.projectFilenameTpl.isEmpty())
            panoDatas.project_filenameTpl = record.projectFilenameTpl;
    }

    options.flagSOH = record.flagSOH;
    options.cleanLinks = record.cleanLinks;
    options.matLGMode = record.matLGMode;
    options.matLGRow = record.matLGRow;
    options.matLGStack = record.matLGStack;
    options.matLG360 = record.matLG360;
    options.matLGOverlapping = static_cast<float>(record.matLGOverlapping);
    // A plug-in's numbers enter as the settings' do: inside what the files
    // that carry them let in.
    groupDatas.BringIntoRange();
    // Has to follow the last write to the options, or a value from the record would get past the
    // range check.
    options.BringIntoRange();

    if (record.focalProvided)
        forcedFocal35mm = record.focal35mm;
    forcedLensModel = record.lensModel;

    const int kind = record.outputKind;
    // A negative kind asks for no output settings, so the render options stay as they are.
    if (kind < 0)
        return;
    // Kinds 2 to 4 use exposure weights and only kind 3 the bracketed ghost setting; kinds 0 and 1
    // get neither.
    setRenderPreset(panoDatas, kind >= 2 && kind <= 4, kind == 3);
    if (kind == 2 || kind == 3) {
        panoDatas.colorEqMode = 0;
        panoDatas.autoFlags &= ~static_cast<uint32_t>(PanoDatas::AutoColor);
    }
    if (kind == 3) {
        panoDatas.render_fileType = QStringLiteral("exr");
        panoDatas.render_fileDepth = 32;
    }
    if (kind == 4) {
        panoDatas.geo_fitMode = 2;
        panoDatas.render_width = 10000;
        if (!record.renderFolderTpl.isEmpty())
            panoDatas.render_folderTpl = record.renderFolderTpl;
        // The output is named after the folder of the first stack's first picture. The stacks may
        // have been sorted by time above, so this is then the earliest stack, not the first one in
        // the record.
        if (!stacks.isEmpty() && !stacks.first().isEmpty()) {
            const QString name = parentFolderName(stacks.first().first());
            if (!name.isEmpty())
                panoDatas.render_filenameTpl = name;
        }
    }
}
