// The numbers of both project forms checked when a project is opened, and a
// tag-text project that lost its end at a section's end refused as cut.
#include "ProjectFixtures.h"
#include "common/DamagedFiles.h"
#include "common/DamagedProjects.h"
#include "fuzz/FuzzProjectChecks.h"

#include "VistamerKernel/project/FactoryFrom.h"
#include "VistamerKernel/project/PanoDefFactory.h"
#include "VistamerKernel/project/ProjectValueChecks.h"
#include "ZMath/projections/ZProjection.h"
#include "ZTools/ZException.h"

#include <QDomDocument>
#include <QRegularExpression>

#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <iterator>

namespace {

struct ProjectValueChecksTest : ProjectFileTest
{
};

// The project opened as the program opens it: its pictures located, then
// built by the factory. Returns the definition (null when refused) and the
// refusal.
std::unique_ptr<PanoDef> open(const QString &path, QString &refusal)
{
    QStringList stored, located;
    ReadProjectImages(path, stored, located);
    PanoDefFactory factory;
    FactoryFromAppFile source(path, located, false, 0);
    PanoDef *def = nullptr;
    try {
        factory.CreatePanoDef(&source, def);
        refusal = factory.lastErrorText();
    } catch (const ZException &e) {
        refusal = e.message();
    }
    return std::unique_ptr<PanoDef>(def);
}

// What every opened project holds (shared with the fuzz targets).
std::string unsound(const PanoDef &d) { return VoxFuzz::unsoundOpened(d); }

const char *const kSweepValues[] = {"nan", "inf", "-inf", "1e308", "-1e308", "0", "-1", "2147483648"};

// The rule the sweep holds every value to: refused with the value's name
// (a camera's lens value by its picture, as the camera check names it), or
// opened sound.
void expectRefusedByNameOrSound(const QString &path, const QString &name, const char *value, const QString &what)
{
    QString refusal;
    const auto d = open(path, refusal);
    if (d) {
        EXPECT_EQ(unsound(*d), "") << what.toStdString() << " = " << value;
        return;
    }
    // The reader's own format error of a link names its values only.
    if (!refusal.startsWith("Pano File Format Error : ")) {
        EXPECT_TRUE(refusal.contains(path)) << refusal.toStdString();
    }
    EXPECT_TRUE(refusal.contains(name + " = ") || refusal.contains(name + "=")
                || refusal.contains("the camera of the picture"))
        << what.toStdString() << " = " << value << ": " << refusal.toStdString();
}

// The growth of the resident size a sweep may cause: a few hundred MB; the
// address checker keeps freed blocks in its quarantine (256 MB) and their
// shadow besides.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kSweepGrowthKiB = (300L + 512L) * 1024;
#else
constexpr long kSweepGrowthKiB = 300L * 1024;
#endif

long maxResidentKiB()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss;
}

// A project of two real pictures with a Panini projection (four parameters),
// saved in either form; returns the path.
QString savedPanini(const QTemporaryDir &dir, bool tagText)
{
    const QString project = dir.filePath(tagText ? "sweep-tag.pano" : "sweep.pano");
    const QStringList paths = savedProjectWithPictures(dir, project);
    QString refusal;
    auto d = open(project, refusal);
    EXPECT_TRUE(d) << refusal.toStdString();
    if (!d)
        return project;
    d->SetProjection(PROJECTION_PANINI);
    d->panoWidth = 1200;
    d->panoHeight = 600;
    EXPECT_TRUE(d->SaveProject(project, tagText));
    return project;
}

// One edit of a saved project and what opening it gives: `from` and `to` are
// texts of the file, "@" parting several edits; an empty fault: opened sound.
struct EditCase
{
    const char *from, *to;
    QString fault;
};

void expectEdits(const QString &project, const QString &saved, const EditCase *cases, size_t count)
{
    for (size_t n = 0; n < count; ++n) {
        const EditCase &c = cases[n];
        QString text = saved;
        const QStringList from = QString::fromLatin1(c.from).split('@'), to = QString::fromLatin1(c.to).split('@');
        for (int k = 0; k < from.size(); ++k) {
            ASSERT_TRUE(text.contains(from[k])) << c.from;
            text.replace(text.indexOf(from[k]), from[k].size(), to[k]);
        }
        writeFile(project, text.toUtf8());
        QString refusal;
        const auto d = open(project, refusal);
        if (c.fault.isEmpty()) {
            ASSERT_TRUE(d) << c.to << ": " << refusal.toStdString();
            EXPECT_EQ(unsound(*d), "") << c.to;
        } else {
            EXPECT_FALSE(d) << c.to;
            EXPECT_EQ(refusal.toStdString(),
                      QStringLiteral("The project %1 cannot be read: %2.").arg(project, c.fault).toStdString());
        }
    }
}

} // namespace

// Every numeric attribute of the XML form, set in turn to each sweep value.
TEST_F(ProjectValueChecksTest, XmlSweepRefusesByNameOrOpensSound)
{
    const QString project = savedPanini(dir, false);
    const QByteArray original = readAll(project);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(original));
    // Every element with its attributes, in document order.
    QVector<QDomElement> elements;
    std::function<void(const QDomElement &)> collect = [&](const QDomElement &e) {
        elements.append(e);
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            collect(c);
    };
    collect(doc.documentElement());
    const long before = maxResidentKiB();
    int swept = 0;
    for (QDomElement &e : elements) {
        for (const QString &name : VoxTest::numericAttributes(e)) {
            const QString kept = e.attribute(name);
            ++swept;
            for (const char *value : kSweepValues) {
                e.setAttribute(name, QLatin1String(value));
                writeFile(project, doc.toByteArray());
                expectRefusedByNameOrSound(project, name, value, e.tagName() + "/" + name);
            }
            e.setAttribute(name, kept);
        }
    }
    EXPECT_GT(swept, 150);
    EXPECT_LT(maxResidentKiB() - before, kSweepGrowthKiB);
}

// Every numeric tag of the tag-text form, set in turn to each sweep value.
TEST_F(ProjectValueChecksTest, TagTextSweepRefusesByNameOrOpensSound)
{
    const QString project = savedPanini(dir, true);
    const QByteArray original = readAll(project);
    const QList<QByteArray> lines = original.split('\n');
    const QRegularExpression valueLine(QStringLiteral("^(\\s*<(\\w+)>) (\\S+) (</\\w+ ?>\\r?)$"));
    const long before = maxResidentKiB();
    int swept = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = valueLine.match(QString::fromUtf8(lines[i]));
        bool numeric = false;
        if (!m.hasMatch())
            continue;
        m.captured(3).toDouble(&numeric);
        const QString tag = m.captured(2);
        // The thumbnail is written and never read.
        if (!numeric || tag == "Width" || tag == "Height" || tag == "Depth")
            continue;
        ++swept;
        for (const char *value : kSweepValues) {
            QList<QByteArray> changed = lines;
            changed[i] = (m.captured(1) + " " + value + " " + m.captured(4)).toUtf8();
            writeFile(project, changed.join('\n'));
            expectRefusedByNameOrSound(project, tag, value, QStringLiteral("line %1 %2").arg(i + 1).arg(tag));
        }
    }
    EXPECT_GT(swept, 100);
    EXPECT_LT(maxResidentKiB() - before, kSweepGrowthKiB);
}

// The values that went wrong in use and the edges of each rule, by their exact refusal.
TEST_F(ProjectValueChecksTest, OutOfRangeValuesAreRefusedByName)
{
    const QString project = dir.filePath("named.pano");
    savedProjectWithPictures(dir, project);
    const QString xml = QString::fromUtf8(readAll(project));
    const QString noPicture = QStringLiteral("names no picture of the project (it holds 2, numbered from 0)");
    const EditCase cases[] = {
        {"type=\"0\"", "type=\"9\"", ""},
        {"<params/>", "<params param0=\"inf\"/>", ""}, // an equirectangular projection has no parameter
        {"type=\"0\"@<params/>", "type=\"9\"@<params param0=\"inf\"/>",
         "the element projection/params has param0 = inf, which is not a number from 0.02 to 2"},
        {"type=\"0\"@<params/>", "type=\"9\"@<params param0=\"1e308\"/>",
         "the element projection/params has param0 = 1e308, which is not a number from 0.02 to 2"},
        {"type=\"0\"@<params/>", "type=\"2\"@<params param0=\"inf\"/>",
         "the element projection/params has param0 = inf, which is not a number from 0 to 0.99"},
        {"type=\"0\"@<params/>", "type=\"2\"@<params param0=\"0.5\"/>", ""},
        {"type=\"0\"@<params/>", "type=\"4\"@<params param0=\"1\" param1=\"0\" param2=\"-2\" param3=\"1\"/>",
         "the element projection/params has param2 = -2, which is not a number from -1 to 1"},
        {"type=\"0\"@<params/>", "type=\"65535\"@<params param0=\"0.5\" param1=\"9\" param2=\"1\" param3=\"inf\"/>",
         "the element projection/params has param3 = inf, which is not a number from 0.02 to 2"},
        // A bound as the writer writes it (six digits) opens; a value past that is refused.
        {"type=\"0\"@<params/>", "type=\"4\"@<params param0=\"1\" param3=\"1.48353\"/>", ""},
        {"type=\"0\"@<params/>", "type=\"4\"@<params param0=\"1\" param3=\"0.0872665\"/>", ""},
        {"type=\"0\"@<params/>", "type=\"4\"@<params param0=\"1\" param3=\"1.48354\"/>",
         "the element projection/params has param3 = 1.48354, which is not a number from 0.0872664625997 to "
         "1.4835298642"},
        {"type=\"0\"@<params/>", "type=\"4\"@<params param0=\"1\" param3=\"0.0872664\"/>",
         "the element projection/params has param3 = 0.0872664, which is not a number from 0.0872664625997 to "
         "1.4835298642"},
        {"type=\"0\"@<params/>", "type=\"65535\"@<params param1=\"4\" param2=\"1\" param6=\"1.48353\"/>", ""},
        {"type=\"0\"@<params/>", "type=\"65535\"@<params param1=\"12\"/>",
         "the element projection/params has param1 = 12, which is not a whole number from 0 to 10"},
        {"type=\"0\"", "type=\"11\"", "the element projection has type = 11, which is no projection type"},
        {"xnMin=\"0\"", "xnMin=\"nan\"", "the element projection has xnMin = nan, which is not a number from 0 to 1"},
        {"xnMax=\"1\"", "xnMax=\"1e308\"",
         "the element projection has xnMax = 1e308, which is not a number from 0 to 1"},
        {"xnMin=\"0\" xnMax=\"1\"", "xnMin=\"0.9\" xnMax=\"0.1\"",
         "the element projection has xnMin = 0.9 and xnMax = 0.1, a crop whose minimum does not lie below its "
         "maximum"},
        {"ynMin=\"0\" ynMax=\"1\"", "ynMin=\"0.5\" ynMax=\"0.5\"",
         "the element projection has ynMin = 0.5 and ynMax = 0.5, a crop whose minimum does not lie below its "
         "maximum"},
        {"nCols=\"0\"", "nCols=\"2147483648\"",
         "the element finalRender has nCols = 2147483648, which is not a whole number from 0 to 10000000"},
        {"nRows=\"0\"", "nRows=\"-1\"",
         "the element finalRender has nRows = -1, which is not a whole number from 0 to 10000000"},
        {"outputPercent=\"100\"", "outputPercent=\"inf\"",
         "the element finalRender has outputPercent = inf, which is not a number from 0 to 200"},
        {"dpi=\"72\"", "dpi=\"nan\"", "the element finalRender has dpi = nan, which is not a number from 0 to 100000"},
        {"index=\"1\"", "index=\"2\"", "the element layers/layer/images/image[2] has index = 2, which " + noPicture},
        {"image=\"1\"", "image=\"-1\"", "the element mask/point has image = -1, which " + noPicture},
        {"<stack> 0 1 </stack>", "<stack> 0 5 </stack>",
         "the element stacks/stack[1] has member = 5, which " + noPicture},
        {"image2=\"1\"", "image2=\"0\"",
         "the element matches/match has image2 = 0, which is also its image1: a link joins two pictures"},
        {"image1=\"0\"", "image1=\"2147483648\"",
         "the element matches/match has image1 = 2147483648, which " + noPicture},
        {"x1=\"200.25\"", "x1=\"inf\"",
         "the element matches/match/points/point[1] has x1 = inf, which is not a finite number"},
        {"optimizationGroup=\"0\"", "optimizationGroup=\"1e308\"",
         "the element images/image[1]/camera has optimizationGroup = 1e308, which is not a whole number from "
         "-2147483648 to 2147483647"},
        {"speed=\"0.004\"", "speed=\"-inf\"",
         "the element images/image[1]/def has speed = -inf, which is not a finite number"},
        {"cbpThreshold=\"5\"", "cbpThreshold=\"nan\"",
         "the element optim/options has cbpThreshold = nan, which is not a number from -2147483648 to 2147483647"},
        {"hgamma=\"1\"", "hgamma=\"inf\"", "the element colorHisto has hgamma = inf, which is not a finite number"},
    };
    expectEdits(project, xml, cases, std::size(cases));
}

// The tag-text form names its sections and tags the same way.
TEST_F(ProjectValueChecksTest, OutOfRangeTagTextValuesAreRefusedByName)
{
    const QString project = dir.filePath("named.pano");
    savedProjectWithPictures(dir, project);
    QString refusal;
    auto d = open(project, refusal);
    ASSERT_TRUE(d) << refusal.toStdString();
    d->SetProjection(PROJECTION_STEREO);
    ASSERT_TRUE(d->SaveProject(project, true));
    const QString saved = QString::fromUtf8(readAll(project));
    const EditCase cases[] = {
        {"<Param1> 0.1 </Param1 >", "<Param1> inf </Param1 >",
         "the element Projection has Param1 = inf, which is not a number from 0.01 to 0.99"},
        // The switch of the little planet, 1, read as a planar squeeze.
        {"<Type> 8 </Type>", "<Type> 2 </Type>",
         "the element Projection has Param0 = 1, which is not a number from 0 to 0.99"},
        {"<XnMin> 0 </XnMin>", "<XnMin> -inf </XnMin>",
         "the element Projection has XnMin = -inf, which is not a number from 0 to 1"},
        {"<YnMax> 1 </YnMax>", "<YnMax> 0 </YnMax>",
         "the element Projection has YnMin = 0 and YnMax = 0, a crop whose minimum does not lie below its maximum"},
        // A bound the writer always writes, missing, reads as 0.
        {"<XnMax> 1 </XnMax>", "",
         "the element Projection has XnMin = 0 and XnMax = 0, a crop whose minimum does not lie below its maximum"},
        {"<NCols> 0 </NCols>", "<NCols> 1e308 </NCols>",
         "the element FinalRender has NCols = 1e308, which is not a whole number from 0 to 10000000"},
        {"<LImage> 1 1 0 </LImage>", "<LImage> nan 1 0 </LImage>",
         "the element BlendedLayers has LImage = nan, which names no picture of the project (it holds 2, numbered "
         "from 0)"},
        {"<FisheyeRadius> 0 </FisheyeRadius>", "<FisheyeRadius> nan </FisheyeRadius>",
         "the element Image[1] has FisheyeRadius = nan, which is not a finite number"},
        {"<RMS> 1.5 </RMS>", "<RMS> inf </RMS>", "the element Match[1] has RMS = inf, which is not a finite number"},
    };
    expectEdits(project, saved, cases, std::size(cases));
}

// A tag-text project of three pictures saved by the program, cut after each
// of its lines in turn: from the second picture on, every cut is refused as
// cut short, where the file ends; the whole file reads as it did.
TEST_F(ProjectValueChecksTest, ATagTextProjectCutAfterAnyLineIsRefusedAsCut)
{
    auto d = smallProject(dir.filePath("real"));
    QStringList paths;
    QDir().mkpath(dir.filePath("real"));
    for (int k = 0; k < 3; ++k) {
        paths << dir.filePath(QStringLiteral("real/IMG_%1.jpg").arg(k));
        ASSERT_TRUE(writeExifJpeg(paths.last(), "2021:06:01 10:00:00", 35));
    }
    VoxTest::ImageDefValues third;
    third.path = paths[2];
    third.focal35mm = 28;
    d->images.append(VoxTest::makeImageDef(third));
    d->cameras.append(VoxTest::makeCamera(4000, 3000, 1.0, 1.0, 0.125, 0));
    d->colorTrfs.append(ColorTrf());
    d->layers[0].images.append(BlendedLayerImage(2, 1, 1, 1));
    d->stacks = {{0}, {1}, {2}};
    // Links both ways, as the program keeps them.
    for (const auto &[i, j] : {std::pair<int, int>{1, 0}, {1, 2}, {2, 1}}) {
        d->matches.Insert(i, j, d->matches.Value(0, 1));
        d->nbPoints.Set(i, j, 2);
    }
    const QString whole = dir.filePath("whole.pano");
    ASSERT_TRUE(d->SaveProject(whole, true));
    const QByteArray bytes = readAll(whole);

    QString refusal;
    const auto read = open(whole, refusal);
    ASSERT_TRUE(read) << refusal.toStdString();
    EXPECT_EQ(read->images.size(), 3);
    EXPECT_EQ(read->layers[0].images.size(), 3);
    EXPECT_EQ(read->nbPoints.Value(2, 1), 2);

    // The line ends of the file, and the line where the second picture starts.
    QVector<int> ends;
    for (int at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1))
        ends.append(at + 1);
    const int secondPicture = bytes.indexOf("<Image>", bytes.indexOf("<Image>") + 1);
    ASSERT_GT(secondPicture, 0);
    int cuts = 0;
    const QString cut = dir.filePath("cut.pano");
    for (int end : ends) {
        if (end <= secondPicture || end == bytes.size())
            continue;
        // Only a blank line is missing after the last section's end.
        if (bytes.mid(end).trimmed().isEmpty())
            continue;
        const QByteArray part = bytes.left(end);
        writeFile(cut, part);
        const int line = part.count('\n') + 1;
        const auto opened = open(cut, refusal);
        EXPECT_FALSE(opened) << "cut after line " << line - 1;
        EXPECT_EQ(refusal.toStdString(),
                  QStringLiteral("The project %1 cannot be read: the file is cut short (line %2, column 1).")
                      .arg(cut)
                      .arg(line)
                      .toStdString());
        ++cuts;
    }
    EXPECT_GT(cuts, 60);
}

// A whole tag-text project of the program with one section taken out opens.
// A section that carries the panorama's own settings reads as a new
// panorama has them: each of its fields, which the saved project held at
// another value, is the one of a new panorama. The other sections (mask,
// stacks, layers, thumbnail) read as the same section left empty; the
// exposure weighting's curve is switched off with its default shape. Taken
// out with the blank line the writer puts after it, or its lines only, as a
// hand edit may leave it; only the thumbnail, the last section, taken out
// with its blank line leaves the very text of a file cut before it, and is
// refused as cut.
TEST_F(ProjectValueChecksTest, AWholeTagTextProjectWithoutOneSectionOpensWithItsDefaults)
{
    const QString whole = dir.filePath("whole.pano");
    savedProjectWithPictures(dir, whole);
    auto d = smallProject(dir.filePath("real"));
    d->exposureWeighting.Set(0.25f, 0.75f, 0.125f);
    d->exposureWeighting.SetEnabled(true);
    d->render_percent = 50;
    d->render_fileDPI = 300;
    d->render_fileCompression = 5;
    d->render_interpolation = 1;
    d->color_initialAnchors = 1;
    d->color_autoCCUpdate = 0;
    d->color_autoCCAutoLevel = 0;
    d->color_crossStayActivated = 0;
    d->colorHisto.SetHLevels(0.125f, 0.875f, 2.0f);
    d->colorHisto.SetRLevels(0.0f, 1.0f, 0.5f);
    d->colorEqMode = 1;
    d->colorEqPerLayer = 0;
    d->x_nMin = 0.25;
    d->y_nMax = 0.75;
    d->geo_fitMode = 0;
    d->SetProjectionObject(CreateProjectionForType(PROJECTION_PANINI));
    d->projectionObject->SetParameter(0, 0.5);
    d->optim_sift_quality = 2;
    d->optim_sift_cpnumber = 80;
    ASSERT_TRUE(d->SaveProject(whole, true));
    const QByteArray bytes = readAll(whole);
    ASSERT_TRUE(bytes.contains("<ApplicationName>"));

    // The definition opened from `text`; null when refused.
    const auto openText = [this](const QByteArray &text, QString &refusal) {
        const QString path = dir.filePath("edited.pano");
        writeFile(path, text);
        auto def = open(path, refusal);
        if (def) {
            EXPECT_EQ(unsound(*def), "");
        }
        return def;
    };
    // The same, saved in the XML form; empty when refused.
    const auto opened = [this, &openText](const QByteArray &text, QString &refusal) {
        const auto def = openText(text, refusal);
        if (!def)
            return QByteArray();
        const QString saved = dir.filePath("saved.pano");
        EXPECT_TRUE(def->SaveProject(saved, false));
        return readAll(saved);
    };
    const auto without = [&bytes](const char *section, bool withBlankLine) {
        const QByteArray open = "<" + QByteArray(section) + ">\r\n";
        const QByteArray close = "</" + QByteArray(section) + ">\r\n" + (withBlankLine ? "\r\n" : "");
        const int from = bytes.indexOf(open);
        const int to = bytes.indexOf(close, from) + close.size();
        EXPECT_TRUE(from >= 0 && to > from + close.size()) << section;
        return std::make_pair(from, to);
    };

    // The settings' sections, field by field against a new panorama.
    using Field = std::pair<const char *, std::function<double(const PanoDef &)>>;
    const struct
    {
        const char *section;
        std::vector<Field> fields;
    } settings[] = {
        {"FinalRender",
         {{"render_percent", [](const PanoDef &p) { return p.render_percent; }},
          {"render_fileDPI", [](const PanoDef &p) { return p.render_fileDPI; }},
          {"render_fileCompression", [](const PanoDef &p) { return p.render_fileCompression; }},
          {"render_interpolation", [](const PanoDef &p) { return p.render_interpolation; }}}},
        {"EditorOptions",
         {{"color_initialAnchors", [](const PanoDef &p) { return p.color_initialAnchors; }},
          {"color_autoCCUpdate", [](const PanoDef &p) { return p.color_autoCCUpdate; }},
          {"color_autoCCAutoLevel", [](const PanoDef &p) { return p.color_autoCCAutoLevel; }},
          {"color_crossStayActivated", [](const PanoDef &p) { return p.color_crossStayActivated; }}}},
        {"ColorHisto",
         {{"hgamma", [](const PanoDef &p) { return p.colorHisto.hgamma; }},
          {"husermin", [](const PanoDef &p) { return p.colorHisto.husermin; }},
          {"rgamma", [](const PanoDef &p) { return p.colorHisto.rgamma; }}}},
        {"ColorCorrection",
         {{"colorEqMode", [](const PanoDef &p) { return p.colorEqMode; }},
          {"colorEqPerLayer", [](const PanoDef &p) { return p.colorEqPerLayer; }}}},
        {"Projection",
         {{"x_nMin", [](const PanoDef &p) { return p.x_nMin; }},
          {"y_nMax", [](const PanoDef &p) { return p.y_nMax; }},
          {"geo_fitMode", [](const PanoDef &p) { return p.geo_fitMode; }},
          {"projection type", [](const PanoDef &p) { return p.projectionObject->Type(); }},
          {"projection parameter 0",
           [](const PanoDef &p) { return ProjectionParameters(p.projectionObject.get()).value(0, -1.0); }}}},
        {"Optim",
         {{"optim_sift_quality", [](const PanoDef &p) { return p.optim_sift_quality; }},
          {"optim_sift_cpnumber", [](const PanoDef &p) { return p.optim_sift_cpnumber; }}}},
    };
    const PanoDef fresh(-1);
    QString refusal;
    const auto read = openText(bytes, refusal);
    ASSERT_TRUE(read) << refusal.toStdString();
    for (const auto &c : settings) {
        for (bool withBlankLine : {true, false}) {
            SCOPED_TRACE(std::string(c.section) + (withBlankLine ? " with its blank line" : " alone"));
            const auto [from, to] = without(c.section, withBlankLine);
            const auto def = openText(bytes.left(from) + bytes.mid(to), refusal);
            ASSERT_TRUE(def) << refusal.toStdString();
            for (const Field &f : c.fields) {
                ASSERT_NE(f.second(*read), f.second(fresh)) << f.first << ": the saved value tells nothing";
                EXPECT_EQ(f.second(*def), f.second(fresh)) << f.first;
            }
        }
    }

    const struct
    {
        const char *section;
        bool withBlankLine;
        bool opens;
    } cases[] = {
        {"ExposureWeighting", true, true}, {"Mask", true, true},          {"Mask", false, true},
        {"Stacks", false, true},           {"BlendedLayers", true, true}, {"Thumbnail", false, true},
        {"Thumbnail", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + (c.withBlankLine ? " with its blank line" : " alone"));
        const auto [from, to] = without(c.section, c.withBlankLine);
        const QByteArray removed = bytes.left(from) + bytes.mid(to);
        const QByteArray text = opened(removed, refusal);
        if (!c.opens) {
            EXPECT_TRUE(text.isEmpty());
            EXPECT_EQ(refusal.toStdString(),
                      QStringLiteral("The project %1 cannot be read: the file is cut short (line %2, column 1).")
                          .arg(dir.filePath("edited.pano"))
                          .arg(removed.count('\n') + 1)
                          .toStdString());
            continue;
        }
        if (text.isEmpty()) {
            ADD_FAILURE() << refusal.toStdString();
            continue;
        }
        if (QByteArray(c.section) == "Mask") {
            EXPECT_FALSE(text.contains("<mask")) << text.toStdString();
        }
        if (QByteArray(c.section) == "ExposureWeighting") {
            EXPECT_TRUE(text.contains("<exposureWeighting enabled=\"0\" tone=\"0.5\" dark=\"0.5\" light=\"0.5\"/>"))
                << text.toStdString();
            continue;
        }
        const QByteArray emptied =
            bytes.left(from) + "<" + c.section + ">\r\n</" + c.section + ">\r\n" + bytes.mid(to);
        EXPECT_EQ(text.toStdString(), opened(emptied, refusal).toStdString()) << refusal.toStdString();
    }
    // A file without its mask, then cut at a section's end before its
    // matches, is still cut.
    const int mask = bytes.indexOf("<Mask>\r\n");
    const QByteArray noMask = bytes.left(mask) + bytes.mid(bytes.indexOf("</Mask>\r\n\r\n") + 11);
    const QByteArray cut = noMask.left(noMask.indexOf("<Match>"));
    ASSERT_TRUE(cut.endsWith("</Color>\r\n\r\n"));
    EXPECT_TRUE(opened(cut, refusal).isEmpty());
    EXPECT_EQ(refusal.toStdString(),
              QStringLiteral("The project %1 cannot be read: the file is cut short (line %2, column 1).")
                  .arg(dir.filePath("edited.pano"))
                  .arg(cut.count('\n') + 1)
                  .toStdString());
}

// Whole files are not called cut. The program's own file without its colour
// records (it ends with its whole thumbnail) opens with a new panorama's
// records; without a picture's camera it is refused by the section's name.
// Hand-made files that go on after their last section (CR LF three times)
// are refused by their bad value: an infinite focal length, a link naming
// pictures 7 and 9 of three.
TEST_F(ProjectValueChecksTest, WholeFilesAreRefusedForWhatTheyLackOrHoldNotAsCut)
{
    const QString whole = dir.filePath("whole.pano");
    const QStringList pictures = savedProjectWithPictures(dir, whole);
    auto d = smallProject(dir.filePath("real"));
    ColorTrf warm;
    warm.SetType(2);
    warm.SetGammas(1.5, 0.5);
    d->colorTrfs = {warm, warm};
    ASSERT_TRUE(d->SaveProject(whole, true));
    const QByteArray bytes = readAll(whole);
    const QString edited = dir.filePath("edited.pano");
    const auto refusalOf = [&](const QByteArray &text, std::unique_ptr<PanoDef> *def = nullptr) {
        writeFile(edited, text);
        QString refusal;
        auto opened = open(edited, refusal);
        if (def)
            *def = std::move(opened);
        return refusal.toStdString();
    };
    using VoxTest::withoutSections;
    ASSERT_TRUE(bytes.endsWith("</Thumbnail>\r\n\r\n"));

    std::unique_ptr<PanoDef> def;
    EXPECT_EQ(refusalOf(withoutSections(bytes, "Color"), &def), "");
    ASSERT_TRUE(def);
    ASSERT_EQ(def->colorTrfs.size(), 2);
    for (const ColorTrf &trf : def->colorTrfs)
        EXPECT_NE(trf.ToString().toStdString(), warm.ToString().toStdString());

    EXPECT_EQ(refusalOf(withoutSections(bytes, "Camera", 1)),
              QStringLiteral("The project %1 cannot be read: the file has no Camera section for picture 1 (%2).")
                  .arg(edited, pictures[1])
                  .toStdString());
    EXPECT_EQ(refusalOf(withoutSections(bytes, "Camera")),
              QStringLiteral("The project %1 cannot be read: the file has no Camera section for picture 0 (%2).")
                  .arg(edited, pictures[0])
                  .toStdString());

    // Hand-made: no application named, three pictures, CR LF three times at the end.
    QByteArray hand = withoutSections(bytes, "Thumbnail");
    hand.replace(hand.indexOf("<ApplicationName>"), hand.indexOf("</ApplicationName>\r\n") + 20 - hand.indexOf("<ApplicationName>"), "");
    const int lastColor = hand.lastIndexOf("</Color>\r\n\r\n") + 12;
    const int firstImage = hand.indexOf("<Image>");
    const QByteArray second = hand.mid(hand.indexOf("<Image>", firstImage + 1), lastColor - hand.indexOf("<Image>", firstImage + 1));
    hand.insert(lastColor, second);
    hand = hand.trimmed() + "\r\n\r\n\r\n";
    ASSERT_TRUE(hand.endsWith("</Match>\r\n\r\n\r\n"));
    QByteArray infinite = hand;
    const int f = infinite.indexOf("<F>");
    infinite.replace(f, infinite.indexOf("</F>", f) - f, "<F> inf ");
    EXPECT_EQ(refusalOf(infinite),
              QStringLiteral("The project %1 cannot be rendered: the camera of the picture %2 has the unusable value f = inf.")
                  .arg(edited, pictures[0])
                  .toStdString());
    QByteArray beyond = hand;
    beyond.replace("<Image1> 0 </Image1>", "<Image1> 7 </Image1>").replace("<Image2> 1 </Image2>", "<Image2> 9 </Image2>");
    ASSERT_NE(beyond, hand);
    EXPECT_EQ(refusalOf(beyond),
              QStringLiteral("The project %1 cannot be read: the element Match has Image1 = 7, which names no picture of "
                             "the project (it holds 3, numbered from 0).")
                  .arg(edited)
                  .toStdString());
    // The same files cut at a section's end, before the last camera, are still cut.
    for (const QByteArray &text : {infinite, beyond}) {
        const QByteArray cut = text.left(text.lastIndexOf("<Camera>"));
        EXPECT_EQ(refusalOf(cut),
                  QStringLiteral("The project %1 cannot be read: the file is cut short (line %2, column 1).")
                      .arg(edited)
                      .arg(cut.count('\n') + 1)
                      .toStdString());
    }
}

// The older files of the tests, which name no application and hold no
// thumbnail, and the program's own files, read as before.
TEST_F(ProjectValueChecksTest, CompleteFilesAreNotTakenForCut)
{
    for (const char *name : {"small.pano", "small_tagtext.pano"}) {
        QFile f(golden(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QDomDocument doc;
        if (bytes.startsWith("<?xml")) {
            ASSERT_TRUE(doc.setContent(bytes));
            EXPECT_EQ(ProjectValueChecks::xmlFault(doc.documentElement()), "") << name;
        } else {
            ASSERT_TRUE(doc.setContent("<Pano>" + bytes + "</Pano>"));
            EXPECT_FALSE(ProjectValueChecks::tagTextIsCut(doc.documentElement())) << name;
            EXPECT_EQ(ProjectValueChecks::tagTextFault(doc.documentElement()), "") << name;
            // Without its thumbnail the program's file is cut; an older file never had one.
            QDomElement root = doc.documentElement();
            root.removeChild(root.firstChildElement("Thumbnail"));
            EXPECT_TRUE(ProjectValueChecks::tagTextIsCut(root));
            root.firstChildElement("Version").removeChild(
                root.firstChildElement("Version").firstChildElement("ApplicationName"));
            EXPECT_FALSE(ProjectValueChecks::tagTextIsCut(root));
        }
    }
}
