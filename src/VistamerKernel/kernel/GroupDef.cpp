/*
 * Reads, writes and repairs a group's detection settings through one table of keys, and gives the
 * group object its defaults, help texts, stack order and list of left-out pictures. A table row
 * ties a key to a member and, for numbers, the accepted range, so ReadSettings, WriteSettings and
 * BringIntoRange go through the same rows and cannot drift apart. Members without a row pass
 * between records by copying alone. A new group copies the process-wide defaults, so later changes
 * to them reach it only when ReadSettings copies them again.
 */
#include "VistamerKernel/kernel/GroupDef.h"
#include "ZTools/QtContainerCopy.h"

#include "ZTools/SettingsField.h"
#include "ZImage/picture/StackDef.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZSettingsManager.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

GroupDatas *defaultGroupDatas = nullptr;

namespace {

using G = GroupDatas;

// The ten keys of the record, in reading and writing order, with the values
// the workspace reader takes for each (a group is saved in workspaces); the
// automation flags hold bits 0 to 8, of which bit 8 starts the detection.
const SettingsField<G> kKeys[] = {
    {"group/autoTools", &G::autoTools, SettingsRange{0, 0x1ff}},
    {"group/detection_auto", &G::detection_auto},
    {"group/detection_quality", &G::detection_quality, SettingsRange{0, 3}},
    {"group/detection_templateMode", &G::detection_templateMode, SettingsRange{0, 3}},
    {"group/detection_linkReference", &G::detection_linkReference},
    {"group/stack_linkMode", &G::stack_linkMode, SettingsRange{0, 1}},
    {"group/level_linkMode", &G::level_linkMode, SettingsRange{0, 1}},
    {"group/validation_keys", &G::validation_keys, SettingsRange{0, 200}},
    {"group/ransac_model", &G::ransac_model, SettingsRange{-1, 3}},
    {"group/isolate_allinone", &G::isolate_allinone, SettingsRange{0, 1}},
};

// The help frame around rows of (placeholder cell, description).
QString helpTable(const std::initializer_list<std::pair<const char *, const char *>> &rows)
{
    // Cells and descriptions go into the HTML unescaped, so a literal "<" or "&" in a row must
    // already be written as markup. Each cell brings its own opening TD tag.
    QString html = QStringLiteral("<html><body><TABLE width='100%' cellpadding='1' border='1'>");
    for (const auto &[cell, description] : rows)
        html += QStringLiteral("<TR>") + QLatin1String(cell) + QStringLiteral("<TD>")
            + QCoreApplication::translate("GroupDef", description) + QStringLiteral("</TD></TR>");
    return html + QStringLiteral("</TABLE></html></body>");
}

} // namespace

VOX_QT_CONTAINER_COPY_BEGIN
GroupDatas::GroupDatas(const GroupDatas &other) = default;
GroupDatas &GroupDatas::operator=(const GroupDatas &other) = default;
VOX_QT_CONTAINER_COPY_END
GroupDatas::~GroupDatas() = default;

void GroupDatas::ReadSettings(const KernelSettingsReader &reader)
{
    // This replaces the whole record, members without a key included: links or template cameras
    // set earlier are lost. The defaults record itself skips the copy and keeps its current values
    // where a key is missing.
    if (defaultGroupDatas && defaultGroupDatas != this)
        *this = *defaultGroupDatas;
    for (const SettingsField<G> &f : kKeys)
        f.read(*this, reader, QLatin1String(f.key));
}

void GroupDatas::BringIntoRange()
{
    // The fallback is a freshly built record, not the process-wide defaults, so the defaults
    // record can itself be repaired this way.
    const GroupDatas fallback;
    for (const SettingsField<G> &f : kKeys)
        f.bring(*this, fallback);
    // The links have no table row, hence their own pass.
    BringIntoRange(autorizedLinks);
}

void GroupDatas::BringIntoRange(QList<AuthorizedLink> &links)
{
    // For example, mode 7 becomes 4 and indexes 3, -1, 5 become 3, 5. A link left without indexes
    // stays in the list, and no upper bound is checked here.
    for (AuthorizedLink &link : links) {
        link.mode = std::clamp(link.mode, 0, 4);
        link.index.erase(std::remove_if(link.index.begin(), link.index.end(), [](int32_t i) { return i < 0; }),
                         link.index.end());
    }
}

void GroupDatas::ReadSettings(ZSettingsManager *settings) { ReadSettings(KSRFromZSettingsManager(settings)); }

void GroupDatas::WriteSettings(KernelSettingsWriter &writer) const
{
    for (const SettingsField<G> &f : kKeys)
        f.write(*this, writer, QLatin1String(f.key));
}

// Without start-up defaults a group starts from the built-in ones rather than
// reading through a null pointer.
GroupDef::GroupDef(int32_t groupNumber)
    : QObject(nullptr), GroupDatas(defaultGroupDatas ? *defaultGroupDatas : GroupDatas()),
      panoDatas(defaultPanoDatas ? *defaultPanoDatas : PanoDatas()), number(groupNumber)
{
}

GroupDef::~GroupDef()
{
    // qDeleteAll frees the stacks but leaves their pointers in the list. Code that takes a stack
    // over must remove it from the list first, or it is deleted twice.
    qDeleteAll(stacks);
    stacks.clear();
}

QString GroupDef::ProjectFilenameTemplateHelp()
{
    // The translation context named in these rows must match the one helpTable passes to
    // translate, otherwise the lookup finds no translation.
    return helpTable({
        {"<TD width='64'><FONT size='+1' ><b>%i / %I</b></FONT></TD>",
         QT_TRANSLATE_NOOP("GroupDef", "Short/long name of the 1st image of the panorama")},
        {"<TD width='64'><FONT size='+1' ><b>%j / %J</b></FONT></TD>",
         QT_TRANSLATE_NOOP("GroupDef", "Short/long name of the last image of the panorama")},
        {"<TD width='64'><FONT size='+1' ><b>%n</b></FONT></TD>", QT_TRANSLATE_NOOP("GroupDef", "Number of images")},
        {"<TD width='64'><FONT size='+1' ><b>%g</b></FONT></TD>",
         QT_TRANSLATE_NOOP("GroupDef", "Panorama number (auto incremental)")},
        {"<TD width='64'><FONT size='+1' ><b>%b</b></FONT></TD>", QT_TRANSLATE_NOOP("GroupDef", "Group number")},
        {"<TD width='64'><FONT size='+1' ><b>%R0</b></FONT></TD>",
         QT_TRANSLATE_NOOP("GroupDef", "Use image folder name")},
        {"<TD width='64'><FONT size='+1' ><b>%R1</b></FONT></TD>",
         QT_TRANSLATE_NOOP("GroupDef", "Use parent image folder name")},
    });
}

QString GroupDef::ProjectFolderTemplateHelp()
{
    // "%i" means the image folder here, but the first image's short name in the file-name help.
    return helpTable({
        {"<TD width='64'><FONT size='+1' ><b>%l</b></FONT></TD>",
         QT_TRANSLATE_NOOP("GroupDef", "Use last project folder saved as destination folder")},
        {"<TD width='64'><FONT size='+1' ><b>%i</b></FONT></TD>",
         QT_TRANSLATE_NOOP("GroupDef", "Use image folder as destination folder")},
    });
}

namespace {
// The first picture of a stack, or null when it has none (or it was deleted).
const ImageDef *firstPicture(const StackDef *s)
{
    if (!s || s->images.isEmpty())
        return nullptr;
    return s->images.first().data();
}
} // namespace

bool stackLessThan(const StackDef *a, const StackDef *b)
{
    const ImageDef *pa = firstPicture(a);
    const ImageDef *pb = firstPicture(b);
    // With one picture missing, the stack that has one comes first; with both missing, neither is
    // less, which keeps the ordering valid for a sort.
    if (!pa || !pb)
        return pa && !pb;
    // Digits are not compared as numbers: "img10.jpg" sorts before "img2.jpg".
    return pa->GetPath() < pb->GetPath();
}

void GroupDef::LeaveOut(const QVector<ImageReadFailure> &failures)
{
    for (const ImageReadFailure &f : failures) {
        // The list grows during the loop, so a path repeated within one call is also caught. The
        // first failure recorded for a path keeps its reason.
        const bool named = std::any_of(leftOut.cbegin(), leftOut.cend(),
                                       [&f](const ImageReadFailure &known) { return known.path == f.path; });
        if (!named)
            leftOut.append(f);
    }
    leftOutNote = ImageReadSummary(leftOut);
}
