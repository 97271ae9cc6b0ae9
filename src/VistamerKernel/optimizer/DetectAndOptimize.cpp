/*
 * Turns pictures into optimised panoramas as one chain on a GroupDef: readable pictures are
 * appended to the group as stacks, the detector searches the group, and each panorama it returns
 * is optimised in place. The two entry points differ in how they fill the group and then meet in
 * one helper that does the rest. Nothing here empties the group, so pictures join whatever stacks
 * it already holds. The panoramas pass to the caller through unique pointers.
 */
#include "VistamerKernel/optimizer/DetectAndOptimize.h"

#include "VistamerKernel/detection/FindPanorama.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/ZImageModule.h"
#include "ZTools/ZInputFile.h"
#include "ZTools/ZMessageProvider.h"

#include <QCoreApplication>
#include <QDir>

namespace {

void addStack(GroupDef &group, ImageDef *picture) { group.stacks.append(new StackDef(picture)); }

// The detected panoramas, each optimised with its own options.
std::vector<std::unique_ptr<PanoDef>> detectAndOptimize(GroupDef &group, ZMessageProvider *messages)
{
    std::vector<std::unique_ptr<PanoDef>> result = DetectPanoramas(group, messages);
    // The RMS each call returns is dropped; a caller that needs it runs the steps apart.
    for (const std::unique_ptr<PanoDef> &def : result)
        OptimizeDetected(*def, messages);
    return result;
}

} // namespace

int AddFolderPictures(GroupDef &group, const QString &folder)
{
    const QDir dir(folder);
    int added = 0;
    // Unreadable files are listed too: the reader names them with its reason.
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        ImageDef *picture = nullptr;
        if (ImageDef::Get(dir.filePath(name), picture, false) && picture) {
            addStack(group, picture);
            ++added;
        }
    }
    // Pictures whose names are not text cannot be opened: named so.
    for (const QString &name : ZTools::undecodableNames(folder))
        if (ImageDef::HasPictureSuffix(name))
            AppendImageReadError(dir.filePath(name), ZTools::undecodableNameReason());
    return added;
}

std::vector<std::unique_ptr<PanoDef>> DetectPanoramas(GroupDef &group, ZMessageProvider *messages)
{
    std::vector<std::unique_ptr<PanoDef>> result;
    FindPanorama detector(&group);
    // Connected before Run, since messages sent during the detection would otherwise have no
    // receiver.
    if (messages) {
        detector.forwardLog(messages);
        detector.forwardError(messages);
    }
    // The detector hands out raw pointers; wrapping each at once gives the result their ownership.
    for (PanoDef *def : detector.Run())
        result.emplace_back(def);
    return result;
}

double OptimizeDetected(PanoDef &def, ZMessageProvider *messages)
{
    OptimizePanorama optimizer(&def);
    if (messages) {
        optimizer.forwardLog(messages);
        optimizer.forwardError(messages);
    }
    // The optimiser's constructor resets its options, so the definition's own must be set before
    // Run or the defaults would apply.
    optimizer.SetOptions(def.optimOptions);
    return optimizer.Run();
}

std::vector<std::unique_ptr<PanoDef>> DetectAndOptimize(GroupDef &group, const QStringList &paths,
                                                        ZMessageProvider *messages)
{
    for (const QString &path : paths) {
        ImageDef *picture = nullptr;
        if (ImageDef::Get(path, picture, false) && picture)
            addStack(group, picture);
        else if (messages)
            messages->setError(QCoreApplication::translate("DetectAndOptimize", "Cannot read the picture %1")
                                   .arg(QDir::toNativeSeparators(path)));
    }
    return detectAndOptimize(group, messages);
}

std::vector<std::unique_ptr<PanoDef>> DetectAndOptimizeFolder(GroupDef &group, const QString &folder,
                                                              ZMessageProvider *messages)
{
    AddFolderPictures(group, folder);
    return detectAndOptimize(group, messages);
}
