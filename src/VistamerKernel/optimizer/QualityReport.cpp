// The stitching-quality report of a panorama definition.
#include "VistamerKernel/optimizer/QualityReport.h"

#include "VistamerKernel/optimizer/OptimizePanorama.h"
#include "VistamerKernel/panodef/PanoDef.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Texts of the report are translated in the optimiser's context.
QString reportText(const char *text) { return QCoreApplication::translate("OptimizePanorama", text); }
} // namespace

// Reads the two picture numbers out of a link written by GetQualityReport and turns them into
// indexes. With 10 pictures, a link ending in 3 and 7 gives a = 2 and b = 6. On false, a and b
// keep their old values.
bool QualityReport::ParseControlPointEditorLink(const QString &link, int pictureCount, int &a, int &b)
{
    // At most nine digits are accepted, so the largest number, 999999999, still fits an int and
    // toInt can't overflow.
    static const QRegularExpression re(QStringLiteral("^<opencontrolpointeditor_([0-9]{1,9})_([0-9]{1,9})>$"));
    const QRegularExpressionMatch m = re.match(link);
    if (!m.hasMatch())
        return false;
    const int first = m.captured(1).toInt();
    const int second = m.captured(2).toInt();
    if (first < 1 || first > pictureCount || second < 1 || second > pictureCount)
        return false;
    a = first - 1;
    b = second - 1;
    return true;
}

// Writes two HTML texts from the stored state: the full report and a short summary, both replacing
// what the caller passed. Nothing is optimised here; the RMS values are those already held.
// Orphans and lens distortion are checked even when no picture is linked.
void PanoDef::GetQualityReport(QString &report, QString &summary) const
{
    const int n = images.size();
    const int stackCount = stacks.size();
    auto count = [this](int i, int j) { return nbPoints.Value(i, j); };
    report = QStringLiteral("<h2>") + reportText("General information") + QStringLiteral("</h2>");
    summary.clear();
    // Only pairs with i below j are visited, so a pair counts once as a link and its points are
    // added once.
    long long links = 0, points = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const int c = count(i, j);
            if (c > 0)
                ++links;
            points += c;
        }
    report += QStringLiteral("<ul><li>%1 ").arg(n) + reportText("images");
    if (n != stackCount)
        report +=
            QStringLiteral(" ") + reportText("in") + QStringLiteral(" %1 ").arg(stackCount) + reportText("stacks");
    report += QStringLiteral("</li>");
    report += QStringLiteral("<li>%1 ").arg(links) + reportText("links between images") + QStringLiteral("</li>");
    report += QStringLiteral("<li>%1 ").arg(points) + reportText("control points") + QStringLiteral("</li>");
    report += QStringLiteral("<li>%1 ").arg(double(ComputeOverlapRatio()), 6, 'f', 1, QLatin1Char(' '))
        + reportText("% average overlapping") + QStringLiteral("</li></ul>");
    report += QStringLiteral("<h2>") + reportText("Stitching quality") + QStringLiteral("</h2>");

    // Components of linked pictures.
    std::vector<int> label(size_t(n), -1);
    // Labels are handed out in rising order and never reused. With links 0-3, 1-2 and 2-3, the
    // first two make labels 0 and 1; then 2-3 joins them, and pictures 1 and 2 take label 0. Label
    // 1 is left without members.
    int next = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (count(i, j) == 0)
                continue;
            const int l = label[size_t(i)], r = label[size_t(j)];
            if (l == -1 && r == -1) {
                label[size_t(i)] = label[size_t(j)] = next++;
            } else if (l == -1) {
                label[size_t(i)] = r;
            } else if (r == -1) {
                label[size_t(j)] = l;
            } else if (l != r) {
                // The relabelling must go through the whole array, because pictures seen earlier
                // may carry the higher label too.
                const int hi = std::max(l, r), lo = std::min(l, r);
                for (int &v : label)
                    if (v == hi)
                        v = lo;
            }
        }
    std::vector<std::vector<int>> components;
    for (int v = 0; v < next; ++v) {
        std::vector<int> members;
        for (int p = 0; p < n; ++p)
            if (label[size_t(p)] == v)
                members.push_back(p);
        // This drops labels emptied by a merge, and also a picture whose only points are with
        // itself.
        if (members.size() >= 2)
            components.push_back(members);
    }
    // Largest group first: the code below takes the front one as the main panorama. Groups of
    // equal size keep their label order.
    std::stable_sort(components.begin(), components.end(),
                     [](const std::vector<int> &x, const std::vector<int> &y) { return x.size() > y.size(); });
    const int C = int(components.size());

    // Kept apart from the components because a hard-linked picture may have no control points: it
    // is then in no component, yet must not be listed as an orphan.
    std::vector<char> linked(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            if (count(i, j) > 0)
                linked[size_t(i)] = linked[size_t(j)] = 1;
    if (optimOptions.hardlink)
        for (const QVector<int> &group : optimOptions.hardlinkGroups)
            for (int p : group)
                if (p >= 0 && p < n)
                    linked[size_t(p)] = 1;

    const double m = totalRMS;
    if (C == 0) {
        report += reportText("No link at all !");
        summary += reportText("No link at all !") + QStringLiteral("<br>");
    } else {
        QString value = QStringLiteral("<span style='font-size:x-large; font-weight:bold'>%1</span>&nbsp;&nbsp;")
                            .arg(m, 6, 'f', 2, QLatin1Char(' '));
        // A negative RMS counts as no valid result, so it asks for optimisation even when the flag
        // is not set.
        const bool needs = needsOptimization || m < 0;
        if (needs)
            value += QStringLiteral("<img src='UI:rms_warning.png' width='32'>");
        else if (m < 5)
            value += QStringLiteral("<img src='UI:rms_flag-green.png' width='32'>");
        else if (m < 10)
            value += QStringLiteral("<img src='UI:rms_flag-orange.png' width='32'>");
        else
            value += QStringLiteral("<img src='UI:rms_flag-red.png' width='32'>");
        // The wording has finer steps than the icon, and their limits differ: an RMS of 5.5 reads
        // as good but carries the orange flag, which starts at 5.
        QString verdict;
        if (needs)
            verdict = reportText("Panorama needs to be optimized : %1");
        else if (m < 3)
            verdict = reportText("Global RMS is excellent : %1");
        else if (m < 4)
            verdict = reportText("Global RMS is very good : %1");
        else if (m < 6)
            verdict = reportText("Global RMS is good : %1");
        else if (m < 8)
            verdict = reportText("Global RMS is not so good. Some links could be bad : %1");
        else if (m < 10)
            verdict = reportText("Global RMS is poor. You should review this panorama : %1");
        else
            verdict = reportText("Global RMS is very poor. Something is wrong with this panorama : %1");
        report += QStringLiteral("<p>%1</p>").arg(verdict.arg(value));
        summary += QStringLiteral("RMS : %1 ").arg(value) + reportText("with")
            + QStringLiteral(" <span style='font-size:x-large; font-weight:bold'>%1</span> ").arg(points)
            + reportText("control points") + QStringLiteral("<br>");
        // Tests the flag alone, since this text blames changed control points; a negative RMS by
        // itself gets just the warning above.
        if (needsOptimization)
            report += QStringLiteral("<p><a href='<panorama_optimize>'><img src='UI:links_optimize.png' "
                                     "width='32'></a> : ")
                + reportText("You need to optimize the panorama again because control points have changed.")
                + QStringLiteral("</p>");
        struct BadLink
        {
            double rms;
            int a, b;
        };
        // Only links inside the main panorama are examined. Skipping a > b takes a pair once, and
        // an RMS of exactly 10 is not yet bad.
        std::vector<BadLink> bad;
        const std::vector<int> &main = components.front();
        for (int a : main)
            for (int b : main) {
                if (a > b || count(a, b) <= 0)
                    continue;
                // Reading never creates a set: a pair without one has RMS 0.
                const double r = matches.Contains(a, b) ? matches.Value(a, b).rms : 0.0;
                if (r > 10.0)
                    bad.push_back({r, a, b});
            }
        std::stable_sort(bad.begin(), bad.end(), [](const BadLink &x, const BadLink &y) { return x.rms > y.rms; });
        if (!bad.empty()) {
            QString items, shortList;
            // The sort put the worst first, so the 20 links shown are those with the highest RMS.
            for (size_t k = 0; k < bad.size() && k < 20; ++k) {
                // Shown numbers and links count from 1; ParseControlPointEditorLink takes the one
                // off again, so both must change together.
                const int a1 = bad[k].a + 1, b1 = bad[k].b + 1;
                // Each arg call fills the lowest placeholder left, so the order of the calls
                // matters. The last three values go in together, so a percent sign in a translated
                // word is not taken for a placeholder.
                items += QStringLiteral("<li>%3 : <a style='color:#F0F0F0' href='<opencontrolpointeditor_%1_%2>'>%4 "
                                        "%1 %5 %2</a></li>")
                             .arg(a1)
                             .arg(b1)
                             .arg(QString::number(bad[k].rms, 'g', 6), reportText("images"), reportText("and"));
                shortList +=
                    QStringLiteral("<a style='color:#F0F0F0' href='<opencontrolpointeditor_%1_%2>'>(%1,%2)</a> ")
                        .arg(a1)
                        .arg(b1);
            }
            if (bad.size() > 20) {
                // With 23 bad links, 20 are listed and this adds a note of 3 more.
                const QString more =
                    QStringLiteral("... %1").arg(reportText("%1 more links").arg(int(bad.size()) - 20));
                items += more;
                shortList += more;
            }
            report += QStringLiteral("<p>")
                + reportText("Some bad links are present in the panorama. You should have a look at them :")
                + QStringLiteral("</p>");
            report += QStringLiteral("<ul>%1</ul>").arg(items);
            summary += reportText("Bad links") + QStringLiteral(" : %1<br>").arg(shortList);
        }
    }
    QString orphans;
    for (int p = 0; p < n; ++p)
        if (!linked[size_t(p)])
            orphans += QStringLiteral("%1 ").arg(p + 1);
    if (!orphans.isEmpty()) {
        // The tags are part of the text looked up for translation, so editing them here loses the
        // existing translations.
        report +=
            reportText("<p>Some images have no link: <span style='font-size:x-large; font-weight:bold'>%1</span></p>")
                .arg(orphans);
        summary += reportText("Orphan") + QStringLiteral(" : %1<br>").arg(orphans);
    }
    if (C > 1) {
        report += reportText("<p>This panorama has sub-panoramas without any link between them and the main panorama. "
                             "Here's the detail:</p><ul>");
        // Starts with the main panorama, as the sort left it.
        for (int k = 0; k < C; ++k) {
            report += reportText("<li>Panorama %1 :<br/>").arg(k);
            for (int p : components[size_t(k)])
                report += QStringLiteral(" %1").arg(p + 1);
            report += QStringLiteral("</li>");
        }
        report += QStringLiteral("</ul>");
        summary += reportText("Sub-panoramas");
    }
    // Largest size of k1, k2 or k3 over the cameras with the standard lens model; other models are
    // left out. The sign is ignored, so -0.3 warns just as 0.3 does, while exactly 0.25 does not.
    float maxK = 0.0f;
    for (const Camera &c : cameras)
        if (c.lens == LensModel_standard)
            for (double k : {c.k1, c.k2, c.k3})
                if (std::fabs(k) > double(maxK))
                    maxK = float(std::fabs(k));
    if (maxK > 0.25f) {
        const QString warning = QStringLiteral("<br><img src='UI:rms_warning.png' width='32'> Some estimated "
                                               "distortion coefficients are high. Please make sure you set the "
                                               "right lens type.");
        report += warning;
        // Cuts the four characters of the leading line break, so the 4 must follow any change to
        // the start of the warning.
        summary += warning.mid(4);
    }
}
