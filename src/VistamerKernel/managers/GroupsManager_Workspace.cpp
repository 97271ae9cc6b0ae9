// The groups part of the workspace file: every open group with its
// detection settings, links, stacks and optimiser options; read back as
// import requests.
#include "VistamerKernel/managers/GroupsManager.h"

#include "VistamerKernel/detection/Group.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/OptimOptions.h"
#include "VistamerKernel/managers/WorkspaceFile.h"
#include "ZImage/picture/ImageDef.h"
#include "ZImage/picture/StackDef.h"

#include <QDomElement>
#include <QXmlStreamWriter>
#include <algorithm>

namespace {

QString number(int value) { return QString::number(value); }

// Non-empty "Filename" attributes of the "Picture" children of `parent`.
QStringList pictureFiles(const QDomElement &parent)
{
    return WorkspaceFile::ChildAttributes(parent, QStringLiteral("Picture"), QStringLiteral("Filename"));
}

// toInt gives 0 for an attribute that is absent or not a number, so a missing "RANSAC" reads as 0
// and not as the default setting.
int intAttribute(const QDomElement &e, const char *name) { return e.attribute(QLatin1String(name)).toInt(nullptr, 10); }

} // namespace

// The attributes of an element have to be written before its first child, since the stream writer
// accepts them only while the start tag is open. LoadWorkspace looks everything up by these names,
// so a name changed here has to change there too.
void GroupsManager::SaveWorkspace(QXmlStreamWriter &writer)
{
    writer.writeStartElement(QStringLiteral("Groups"));
    for (Group *group : groups) {
        const GroupDef *gd = group->Definition();
        // Tested before the start tag is written, so a group without a definition leaves no
        // half-open element behind.
        if (!gd)
            continue;
        writer.writeStartElement(QStringLiteral("Group"));
        writer.writeAttribute(QStringLiteral("templateMode"), number(gd->detection_templateMode));
        writer.writeAttribute(QStringLiteral("linkReference"), gd->detection_linkReference);
        writer.writeAttribute(QStringLiteral("detectionQuality"), number(gd->detection_quality));
        writer.writeAttribute(QStringLiteral("detectionAuto"), number(gd->detection_auto ? 1 : 0));
        writer.writeAttribute(QStringLiteral("RANSAC"), number(gd->ransac_model));
        writer.writeAttribute(QStringLiteral("validationKeys"), number(gd->validation_keys));
        writer.writeAttribute(QStringLiteral("isolate_allinone"), number(gd->isolate_allinone));
        writer.writeAttribute(QStringLiteral("stackLinkMode"), number(gd->stack_linkMode));
        writer.writeAttribute(QStringLiteral("levelLinkMode"), number(gd->level_linkMode));
        // What the group's card says of its detection, so that it says the
        // same beside the panoramas reopened with it.
        writer.writeAttribute(QStringLiteral("detectionState"), number(gd->detectionState.load()));
        if (!gd->autorizedLinks.isEmpty()) {
            writer.writeStartElement(QStringLiteral("autorizedLinks"));
            for (const AuthorizedLink &link : gd->autorizedLinks) {
                writer.writeStartElement(QStringLiteral("link"));
                writer.writeAttribute(QStringLiteral("mode"), number(link.mode));
                for (int32_t index : link.index) {
                    writer.writeStartElement(QStringLiteral("index"));
                    writer.writeAttribute(QStringLiteral("id"), number(index));
                    writer.writeEndElement();
                }
                writer.writeEndElement();
            }
            writer.writeEndElement();
        }
        for (const StackDef *stack : gd->stacks) {
            writer.writeStartElement(QStringLiteral("Stack"));
            // The stack holds guarded pointers, so a picture deleted meanwhile reads as null and
            // is left out. A stack that lost all its pictures is written as an empty element,
            // which LoadWorkspace drops.
            for (const QPointer<ImageDef> &member : stack->images) {
                const ImageDef *picture = member.data();
                if (!picture)
                    continue;
                writer.writeStartElement(QStringLiteral("Picture"));
                writer.writeAttribute(QStringLiteral("Filename"), picture->GetPath());
                writer.writeEndElement();
            }
            writer.writeEndElement();
        }
        writer.writeStartElement(QStringLiteral("Optim"));
        gd->panoDatas.optimOptions.WriteXml(writer);
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// Opens nothing itself: each Group element becomes queued requests, so the groups appear later,
// once the worker has run them. A file without a Groups element queues nothing.
void GroupsManager::LoadWorkspace(const QDomNode &root)
{
    const QDomElement list = root.firstChildElement(QStringLiteral("Groups"));
    if (list.isNull())
        return;
    for (QDomElement g = list.firstChildElement(QStringLiteral("Group")); !g.isNull();
         g = g.nextSiblingElement(QStringLiteral("Group"))) {
        // A fresh copy for each group, so nothing read for one carries over to the next. Settings
        // not read below keep the default's value; the numeric ones read below are overwritten
        // even when their attribute is absent.
        GroupDatas settings = defaultGroupDatas ? *defaultGroupDatas : GroupDatas();
        settings.detection_templateMode = intAttribute(g, "templateMode");
        settings.detection_linkReference = g.attribute(QStringLiteral("linkReference"));
        settings.detection_quality = intAttribute(g, "detectionQuality");
        settings.detection_auto = intAttribute(g, "detectionAuto") != 0;
        settings.ransac_model = intAttribute(g, "RANSAC");
        settings.validation_keys = intAttribute(g, "validationKeys");
        settings.isolate_allinone = intAttribute(g, "isolate_allinone");
        settings.stack_linkMode = intAttribute(g, "stackLinkMode");
        settings.level_linkMode = intAttribute(g, "levelLinkMode");
        const QDomElement links = g.firstChildElement(QStringLiteral("autorizedLinks"));
        // An element that is present replaces the default links as a whole, even with no link
        // inside; without it the links copied from the defaults stay.
        if (!links.isNull()) {
            QList<AuthorizedLink> read;
            for (QDomElement l = links.firstChildElement(QStringLiteral("link")); !l.isNull();
                 l = l.nextSiblingElement(QStringLiteral("link"))) {
                AuthorizedLink link;
                link.mode = intAttribute(l, "mode");
                for (QDomElement i = l.firstChildElement(QStringLiteral("index")); !i.isNull();
                     i = i.nextSiblingElement(QStringLiteral("index")))
                    link.index.append(intAttribute(i, "id"));
                read.append(link);
            }
            settings.autorizedLinks = read;
        }

        // Pictures directly under the Group element, outside a stack; SaveWorkspace writes none
        // there. They go out as a request of their own, without the settings read above.
        QStringList loose = pictureFiles(g);
        if (!loose.isEmpty()) {
            // Plain string order, by character code: IMG_10 comes before IMG_9.
            std::sort(loose.begin(), loose.end());
            OpenPictures(loose);
        }
        // The first entry is the marker and no list of files, so the stacks read start at index 1:
        // stacks of a, b and of c give marker, (a, b), (c).
        QList<QStringList> stacks{{CmdDatas::ManualStackingMarker()}};
        for (QDomElement s = g.firstChildElement(QStringLiteral("Stack")); !s.isNull();
             s = s.nextSiblingElement(QStringLiteral("Stack"))) {
            const QStringList files = pictureFiles(s);
            if (!files.isEmpty())
                stacks.append(files);
        }
        OptimOptions options = defaultPanoDatas ? defaultPanoDatas->optimOptions : OptimOptions();
        const QDomElement optim = g.firstChildElement(QStringLiteral("Optim"));
        if (!optim.isNull())
            options.ReadXml(optim);
        // A detection that was running when the workspace was saved did not
        // end; files without the attribute come from before it was written.
        bool stateRead = false;
        // A missing or unreadable attribute leaves stateRead false. So "2" is passed on as 2,
        // while "-1", "abc" and no attribute at all become NotDetected.
        const int state = g.attribute(QStringLiteral("detectionState")).toInt(&stateRead, 10);
        // Both pointers lead to locals of this pass and are valid only during the call.
        OpenStacks(stacks, &settings, &options, stateRead && state >= 0 ? state : GroupDef::NotDetected);
    }
}
