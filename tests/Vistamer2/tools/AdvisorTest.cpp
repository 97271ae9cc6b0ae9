// The advisor layer: the quality report in its panel, its command links.
#include "../views/ViewsTestSupport.h"
#include "Vistamer2/tools/WHAdvisor.h"
#include "Vistamer2/views/WLabel.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/ControllerFixture.h"

#include <QAction>
#include <QBoxLayout>
#include <QTextBlock>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

namespace {

// Both reports live on the panorama: generalText is the full one and qualityText the short one.
// The label follows them only through two triggers, an Updated() signal after SetPano, or a
// SetToolLayout call that switches the report. A test therefore edits the text on pano first and
// then fires one of the two.
struct AdvisorTest : VoxTest::PanoFixture
{
    ViewsTest::TempSettings viewSettings;
    std::unique_ptr<WPano5> view;
    // Created on the view in SetUp and not deleted by the fixture, so it is not to be touched once
    // the view has been reset.
    WHAdvisor *advisor = nullptr;
    void SetUp() override
    {
        PanoFixture::SetUp();
        ViewsTest::useBuiltInPictures();
        make(QString(), 3, false);
        // The two reports carry different link targets on purpose, so that targets() tells which
        // of them the label is showing. The #XXXXXX is a placeholder that the advisor swaps for
        // the label's own text colour.
        pano->generalText = QStringLiteral(
            "<p style='color:#XXXXXX'>RMS 3.1</p><a href='<panorama_optimize>'><img src='UI:links_optimize.png'/></a>"
            " You need to optimize the panorama again because control points have changed.");
        pano->qualityText = QStringLiteral(
            "RMS 3.1 (40 points) <a style='color:#F0F0F0' href='<opencontrolpointeditor_3_7>'>(3,7)</a> ");
        view = std::make_unique<WPano5>(nullptr);
        advisor = new WHAdvisor(view.get());
    }
    void TearDown() override
    {
        // The view goes before the base fixture cleans up, so it is not left standing on a
        // panorama that is being taken down.
        view.reset();
        PanoFixture::TearDown();
    }
    // The targets of the links the label shows, in order.
    QStringList targets() const
    {
        QStringList out;
        // The label text is parsed as HTML rather than searched as a string, so a target counts
        // only if it ends up as a real anchor.
        QTextDocument doc;
        doc.setHtml(advisor->Label()->text());
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor())
                    out << it.fragment().charFormat().anchorHref();
        // One link can span several fragments, for example an image followed by text in another
        // format, and each fragment reports the same href. Without this step such a link would be
        // listed more than once.
        out.removeDuplicates();
        return out;
    }
};

} // namespace

TEST_F(AdvisorTest, ShowsTheFullReportUntilTheShortLayoutIsChosen)
{
    EXPECT_EQ(advisor->GetAction()->text(), "Info");
    EXPECT_EQ(advisor->GetAction()->toolTip(), "Info");
    advisor->SetPano(pano.get());
    EXPECT_TRUE(advisor->Label()->text().isEmpty()); // nothing before the first update
    emit pano->Updated();
    // QColor::name() gives the #rrggbb form, the same form the advisor must have put in place of
    // the placeholder.
    const QString colour = advisor->Label()->palette().color(QPalette::WindowText).name();
    EXPECT_TRUE(advisor->Label()->text().contains(QStringLiteral("color:") + colour));
    EXPECT_FALSE(advisor->Label()->text().contains(QStringLiteral("#XXXXXX")));

    // The spy stays alive across the layout change below, so it gathers the commands of both
    // reports in the order they were activated.
    QSignalSpy commands(advisor, &WHAdvisor::ControlPointCommand);
    EXPECT_EQ(targets(), QStringList({"<panorama_optimize>"}));
    // Emitting the label's signal stands in for a mouse click, which keeps the test independent of
    // where the link is drawn.
    emit advisor->Label()->linkActivated(targets().first());

    // Layout 0 is the horizontal, short form. The label changes at once, with no Updated() in
    // between.
    advisor->SetToolLayout(0);
    auto *box = qobject_cast<QBoxLayout *>(advisor->GetToolWidget()->layout());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->direction(), QBoxLayout::LeftToRight);
    EXPECT_EQ(targets(), QStringList({"<opencontrolpointeditor_3_7>"}));
    emit advisor->Label()->linkActivated(targets().first());
    // An assertion rather than an expectation, because commands[1] below would be out of range
    // with fewer than two entries.
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands[0][0].toString(), "<panorama_optimize>");
    EXPECT_EQ(commands[1][0].toString(), "<opencontrolpointeditor_3_7>");

    advisor->SetToolLayout(5); // any other value is the vertical, full form
    EXPECT_EQ(qobject_cast<QBoxLayout *>(advisor->GetToolWidget()->layout())->direction(), QBoxLayout::TopToBottom);
    EXPECT_EQ(targets(), QStringList({"<panorama_optimize>"}));

    // The registered key word becomes an image link of its own.
    pano->generalText = QStringLiteral("Optimize: <panoramaoptimize>");
    emit pano->Updated();
    EXPECT_TRUE(advisor->Label()->text().contains(QStringLiteral("<img src='UI:links_optimize.png'/>")));
    // An empty report must clear the label; the previous text may not linger.
    pano->generalText.clear();
    emit pano->Updated();
    EXPECT_TRUE(advisor->Label()->text().isEmpty());

    QWidget *panel = advisor->GetToolWidget();
    pano->generalText = QStringLiteral("<b>Global RMS</b> 1.2 (320 points)");
    emit pano->Updated();
    panel->resize(320, 200);
    panel->show();
    // The screenshot needs a window that is really on screen, so the test stops here if it does
    // not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_TRUE(panel->findChild<QWidget *>(QStringLiteral("advisorLabel")));
    ViewsTest::screenshot(panel, QStringLiteral("AdvisorPanel"));
    panel->hide();
}

TEST(AdvisorText, ColourAndDoubleResolutionIcons)
{
    const QString text = QStringLiteral("<span style='color:#XXXXXX'><img src='UI:rms_warning.png'/></span>");
    const QColor c(10, 20, 30);
    EXPECT_EQ(WHAdvisor::ForScreen(text, c, 2),
              "<span style='color:#0a141e'><img src='UI:rms_warning@2x.png'/></span>");
    // Only ratio 2 selects the larger icons; a ratio of 3 falls back to the plain name just as 1
    // does.
    for (int ratio : {1, 3})
        EXPECT_EQ(WHAdvisor::ForScreen(text, c, ratio), "<span style='color:#0a141e'><img src='UI:rms_warning.png'/></span>");
}

// On a screen of pixel ratio 2 (the Vistamer2_tests_ratio2 run), the report
// shown at a panorama update names the "@2x" icons whichever report it is;
// a change of layout shows its report with the icons as written.
TEST_F(AdvisorTest, PixelRatioTwoIconsOnUpdateOnly)
{
    if (advisor->Label()->devicePixelRatio() != 2)
        GTEST_SKIP() << "needs a screen of pixel ratio 2 (QT_SCALE_FACTOR=2)";
    pano->generalText = QStringLiteral("<img src='UI:rms_warning.png'/> RMS 3.1");
    pano->qualityText = QStringLiteral("<img src='UI:rms_ok.png'/> RMS 1.2");
    advisor->SetPano(pano.get());
    struct Step
    {
        const char *what;
        int layout; // -1: a panorama update
        const char *text;
    } steps[] = {
        {"update, full report", -1, "<img src='UI:rms_warning@2x.png'/> RMS 3.1"},
        {"short layout", 0, "<img src='UI:rms_ok.png'/> RMS 1.2"},
        {"update, short report", -1, "<img src='UI:rms_ok@2x.png'/> RMS 1.2"},
        {"full layout", 1, "<img src='UI:rms_warning.png'/> RMS 3.1"},
    };
    // The steps depend on their order, because the layout chosen in one stays in force for the
    // next. The third step expects the short report only since the second set layout 0.
    for (const Step &s : steps) {
        if (s.layout < 0)
            emit pano->Updated();
        else
            advisor->SetToolLayout(s.layout);
        EXPECT_EQ(advisor->Label()->text(), QString::fromLatin1(s.text)) << s.what;
    }
}
