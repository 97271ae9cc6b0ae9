// The progress protocol as the bar and the progress window receive it.
#include "ViewsTestSupport.h"
#include "Vistamer2/views/WProgressBar.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Stands for a long run: declares the protocol's signals under their names.
class Emitter : public QObject
{
    Q_OBJECT
public:
    // These connections are matched by text at run time. A receiver whose slot name or parameter
    // types differ compiles all the same, then just prints a warning and gets no calls, so the
    // strings must follow the signals below exactly.
    void connectTo(QObject *receiver)
    {
        connect(this, SIGNAL(ProgressOpen(QString, QString)), receiver, SLOT(OnOpen(QString, QString)));
        connect(this, SIGNAL(ProgressNextStage(int, int, QString)), receiver, SLOT(OnNextStage(int, int, QString)));
        connect(this, SIGNAL(ProgressStep()), receiver, SLOT(OnStep()));
        connect(this, SIGNAL(ProgressClose()), receiver, SLOT(OnClose()));
    }
signals:
    void ProgressOpen(QString weights, QString title);
    void ProgressNextStage(int mini, int maxi, QString text);
    void ProgressStep();
    void ProgressClose();
};

struct Bar
{
    Bar()
    {
        // The range is set before any run opens, since stage sizes are shares of it. With 10000
        // units, a value of 2500 means 25 percent.
        bar.setRange(0, 10000);
        emitter.connectTo(&bar);
    }
    WProgressBar bar;
    Emitter emitter;
};

} // namespace

TEST(ViewsProgress, OneEqualStageStepsByTenths)
{
    Bar b;
    b.emitter.ProgressOpen(QStringLiteral("1x"), QString());
    b.emitter.ProgressNextStage(0, 10, QString());
    QList<int> values;
    for (int i = 0; i < 10; ++i) {
        b.emitter.ProgressStep();
        values.append(b.bar.value());
    }
    // One stage owns the full 10000, and its bounds 0 to 10 split that into ten steps of 1000.
    EXPECT_EQ(values, QList<int>({1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}));
    EXPECT_TRUE(b.bar.isVisible() || !b.bar.isHidden());
}

TEST(ViewsProgress, WeightsTextSharesTheBar)
{
    struct Case
    {
        const char *weights;
        QList<float> shares; // of 10000
    };
    // A leading count with x or X means that many equal stages, and what follows it is ignored:
    // "2x 99 99" gives two halves. Otherwise each entry is a weight divided by the sum, so "10 100
    // 100 100" starts with 10/310 of the bar, about 323. A word counts as weight 0 but still takes
    // a stage.
    const Case cases[] = {
        {"100 100 100", {10000.f / 3, 10000.f / 3, 10000.f / 3}},
        {"10 100 100 100", {10000.f * 10 / 310, 10000.f * 100 / 310, 10000.f * 100 / 310, 10000.f * 100 / 310}},
        {"3X", {10000.f / 3, 10000.f / 3, 10000.f / 3}},
        {" ,10;30.", {2500.f, 7500.f}}, // any separator run; leading and trailing ignored
        {"1.5", {10000.f / 6, 10000.f * 5 / 6}}, // a point separates too
        {"100 ", {10000.f}},
        {"2x 99 99", {5000.f, 5000.f}},
        {"abc 1", {0.f, 10000.f}},
        // Naming no stage: the bar runs without stages.
        {"", {}},
        {"0x", {}},
        {"0 0", {}},
    };
    for (const Case &c : cases) {
        const QList<float> got = WProgressBar::StageSizes(QLatin1String(c.weights), 10000);
        // The sizes must agree before the loop indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.shares.size()) << c.weights;
        for (int i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.shares[i], 0.01) << c.weights << " stage " << i;
    }
}

TEST(ViewsProgress, SecondStageStartsAfterTheFirst)
{
    Bar b;
    b.emitter.ProgressOpen(QStringLiteral("100 100 100"), QString());
    // This stage gets no steps. The next one still starts at its own offset of 3333.3, not where
    // the bar stood, and one step of 333.3 brings it to 3666.7, shown as 3666.
    b.emitter.ProgressNextStage(0, 5, QString());
    b.emitter.ProgressNextStage(0, 10, QString());
    b.emitter.ProgressStep();
    EXPECT_EQ(b.bar.value(), 3666);
    // More stages than named repeat the last from its start.
    b.emitter.ProgressNextStage(0, 10, QString());
    // This is the fourth start for three stages. The index stays at 2 and the position returns to
    // 6666.7, so one step gives 7000; the tolerance allows for float rounding.
    b.emitter.ProgressNextStage(0, 10, QString());
    b.emitter.ProgressStep();
    EXPECT_EQ(b.bar.m_currentStage, 2);
    EXPECT_NEAR(b.bar.value(), 7000, 1);
}

TEST(ViewsProgress, StageTextAndClose)
{
    Bar b;
    b.emitter.ProgressOpen(QStringLiteral("1x"), QString());
    // %p is the percent placeholder of QProgressBar. One step of four puts the bar at 2500 of
    // 10000, hence 25.
    b.emitter.ProgressNextStage(0, 4, QStringLiteral("Detecting %p%"));
    b.emitter.ProgressStep();
    EXPECT_EQ(b.bar.text(), QStringLiteral("Detecting 25%"));
    b.emitter.ProgressClose();
    EXPECT_EQ(b.bar.value(), 0);
    EXPECT_TRUE(b.bar.format().isEmpty());
    EXPECT_TRUE(b.bar.isHidden());

    // A close without an open only resets and hides.
    WProgressBar idle;
    idle.setRange(0, 100);
    idle.setValue(40);
    idle.show();
    idle.OnClose();
    EXPECT_EQ(idle.value(), 0);
    EXPECT_TRUE(idle.isHidden());
    EXPECT_TRUE(idle.m_stages.isEmpty());
}

TEST(ViewsProgress, RunsWithoutUsableStagesStayPut)
{
    // No stage named, weights summing to 0, a stage of no steps or of
    // reversed bounds: nothing indexes a missing stage, nothing divides by 0.
    struct Case
    {
        const char *weights;
        int mini, maxi;
    };
    const Case cases[] = {{"", 0, 10}, {"0x", 0, 10}, {"0 0 0", 0, 10}, {"1x", 5, 5}, {"1x", 10, 0}};
    for (const Case &c : cases) {
        Bar b;
        b.emitter.ProgressOpen(QLatin1String(c.weights), QString());
        // A step may arrive before any stage has begun; it must not move the bar either.
        b.emitter.ProgressStep();
        b.emitter.ProgressNextStage(c.mini, c.maxi, QString());
        for (int i = 0; i < 3; ++i)
            b.emitter.ProgressStep();
        EXPECT_EQ(b.bar.value(), 0) << c.weights << " " << c.mini << ".." << c.maxi;
        // The bar's value is an integer and cannot show a NaN, so the float position behind it is
        // checked directly.
        EXPECT_FALSE(std::isnan(b.bar.m_position)) << c.weights;
    }
}

TEST(ViewsProgress, CopyStateFullUpdateAddStage)
{
    Bar source;
    source.emitter.ProgressOpen(QStringLiteral("1 1"), QString());
    source.emitter.ProgressNextStage(0, 10, QString());
    for (int i = 0; i < 4; ++i)
        source.emitter.ProgressStep();
    // Two equal stages have 5000 units each, so a step is 500 and four steps make 2000.
    ASSERT_EQ(source.bar.value(), 2000);

    WProgressBar copy;
    copy.setRange(0, 10000);
    copy.CopyState(&source.bar);
    EXPECT_EQ(copy.value(), 0); // the display follows at the next step
    // The copy took over the position and step size, so its own step continues from 2000 to 2500
    // rather than starting at 0.
    copy.OnStep();
    EXPECT_EQ(copy.value(), 2500);
    EXPECT_EQ(copy.m_stages, source.bar.m_stages);

    // A full update sets text, range and value directly, without going through the stages. %v is
    // the placeholder for the plain value, here 20.
    copy.OnFullUpdate(QStringLiteral("Rendering %v"), 0, 50, 20, false);
    EXPECT_EQ(copy.maximum(), 50);
    EXPECT_EQ(copy.value(), 20);
    EXPECT_EQ(copy.text(), QStringLiteral("Rendering 20"));
    EXPECT_TRUE(copy.isHidden());
    EXPECT_EQ(copy.m_currentStage, 0); // stages untouched

    WProgressBar added;
    added.setRange(0, 100);
    added.OnAddStage(0.5f); // 0.5 * 100 / 1
    added.OnAddStage(1.f);  // 1 * 100 / 2, earlier stages not rescaled
    // Each new stage is divided by the stage count at that moment. Rescaling the first one for two
    // stages would have made it 25.
    EXPECT_EQ(added.m_stages, QList<float>({50.f, 50.f}));
    EXPECT_FALSE(added.isHidden());
}

TEST(ViewsProgress, ProgressWindow)
{
    UIProgress dlg;
    Emitter emitter;
    emitter.connectTo(&dlg);
    QSignalSpy aborts(&dlg, SIGNAL(Abort()));
    EXPECT_EQ(dlg.objectName(), QStringLiteral("UIProgressClass"));
    EXPECT_TRUE(dlg.windowTitle().isEmpty());
    // The children are looked up by object name, so renaming one of them in the window breaks this
    // test.
    auto *bar = dlg.findChild<WProgressBar *>(QStringLiteral("m_wProgressBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(dlg.findChild<QLabel *>(QStringLiteral("m_message")), nullptr);
    auto *box = dlg.findChild<QDialogButtonBox *>(QStringLiteral("m_buttonBox"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->button(QDialogButtonBox::Abort), nullptr);
    EXPECT_EQ(bar->maximum(), 10000);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_TRUE(bar->font().bold());

    // An empty title falls back to "Progress"; a given one, as in the second run below, is used as
    // it is.
    emitter.ProgressOpen(QStringLiteral("1x"), QString());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Progress"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.isModal());
    emitter.ProgressNextStage(0, 4, QString());
    emitter.ProgressStep();
    EXPECT_EQ(bar->value(), 2500);
    ViewsTest::screenshot(&dlg, QStringLiteral("UIProgress"));

    // Escape: hidden at once, one Abort; the run goes on until closed.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(aborts.count(), 1);
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_FALSE(dlg.m_showHideAction->isChecked());
    // The hidden window goes on receiving the protocol, so the bar moves from 2500 to 5000 while
    // nothing is on screen.
    emitter.ProgressStep();
    EXPECT_EQ(bar->value(), 5000);
    emitter.ProgressClose();
    EXPECT_EQ(aborts.count(), 1); // closing is no rejection

    // An earlier abort does not carry over: opening a new run shows the window again.
    emitter.ProgressOpen(QStringLiteral("1x"), QStringLiteral("Import"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Import"));
    QTest::mouseClick(box->button(QDialogButtonBox::Abort), Qt::LeftButton);
    EXPECT_EQ(aborts.count(), 2);
    // The click above hid the window through a rejection. This run ends by a normal close instead,
    // which must hide it without adding a third Abort.
    emitter.ProgressOpen(QStringLiteral("1x"), QString());
    emitter.ProgressClose();
    EXPECT_TRUE(dlg.isHidden());
    EXPECT_EQ(aborts.count(), 2);
}

#include "ProgressTest.moc"
