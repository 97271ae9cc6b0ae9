/*
 * Describes the listed files one after another, in list order, and hands those that could be read
 * to the group in one call.
 */
#include "VistamerKernel/managers/AddPictCmd.h"

#include "VistamerKernel/detection/Group.h"
#include "ZImage/picture/ImageDef.h"

AddPictCmd::AddPictCmd(Group *g, const QStringList &f) : Cmd(nullptr), group(g), files(f) {}

AddPictCmd::~AddPictCmd() = default;

void AddPictCmd::run()
{
    emit ProgressOpen(QStringLiteral("1"), tr("Adding images to group"));
    emit ProgressNextStage(0, files.size() - 1, QString());
    QList<ImageDef *> pictures;
    for (const QString &file : files) {
        // Skipping instead of returning keeps the closing ProgressClose after an abort.
        if (abort)
            continue;
        ImageDef *picture = nullptr;
        if (ImageDef::Get(file, picture, true) && picture)
            pictures.append(picture);
        emit ProgressStep();
    }
    if (!pictures.isEmpty())
        group->AddImages(pictures);
    emit ProgressClose();
}
