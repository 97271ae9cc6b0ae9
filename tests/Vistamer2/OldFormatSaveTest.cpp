// Saving in the old tag-text project form, from the editor and from the
// card: a projection the form cannot hold (with its parameters) is told
// before anything is written, and the user goes on or cancels.
#include "EditorFixture.h"
#include "panos/PanoCardsFixture.h"
#include "Vistamer2/editor/EditorFileDialogs.h"
#include "Vistamer2/editor/UIProjectionSettings.h"
#include "Vistamer2/views/CardCaption.h"
#include "Vistamer2/views/OldFormatQuestion.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "ZMath/projections/ZProjection.h"
#include "Zui/ZuiTestSupport.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>

namespace {

// The question for a fisheye panorama of a field of view of 135° (its one
// parameter, 0.75), named as the projection panel names it.
const QString kFisheyeQuestion = QStringLiteral(
    "The old project format cannot hold the fisheye projection or its parameters (FOV 135°): opened again, the project "
    "shows the panorama in the spherical projection, and the parameters are lost.\n\n"
    "Save in the old format all the same?");

void makeFisheye(PanoDef *def)
{
    def->SetProjection(PROJECTION_FISHEYE);
    def->projectionObject->SetParameter(0, 0.75);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using OldFormatSaveEditor = VoxTest::EditorSavesAnswered;

using OldFormatSaveCard = VoxTest::PanoCards;

} // namespace

// What the old form loses: nothing for the projections it holds; the type and
// the parameters for the others.
TEST(OldFormatLosses, NameTheProjectionAndItsParameters)
{
    for (int type = 0; type <= 8; ++type) {
        PanoDef def(0);
        def.SetProjection(type);
        ASSERT_EQ(def.projectionObject->Type(), type);
        EXPECT_EQ(oldFormatLosses(def), QString()) << type;
    }
    PanoDef fisheye(0);
    makeFisheye(&fisheye);
    EXPECT_EQ(oldFormatLosses(fisheye),
              QStringLiteral("The old project format cannot hold the fisheye projection or its parameters (FOV 135°): "
                             "opened again, the project shows the panorama in the spherical projection, and the "
                             "parameters are lost."));
    const struct
    {
        int type;
        const char *start;
    } others[] = {
        {PROJECTION_AZIMUTAL,
         "The old project format cannot hold the azimuthal projection or its parameters (FOV 180°): "},
        {65535, "The old project format cannot hold the blend of two projections or its parameters (From Spherical, "
                "to Cylindrical, at 0%): "},
    };
    for (const auto &c : others) {
        PanoDef def(0);
        ZProjection::SetType(def.projectionObject, c.type); // as a project file brings it
        ASSERT_EQ(def.projectionObject->Type(), c.type);
        EXPECT_TRUE(oldFormatLosses(def).startsWith(QString::fromUtf8(c.start))) << qPrintable(oldFormatLosses(def));
    }
    // The panel's own labels are those the question uses.
    UIProjectionSettings panel(nullptr);
    EXPECT_EQ(panel.label_4->text(), QStringLiteral("FOV"));
    EXPECT_EQ(panel.doubleSpinBoxFisheye->suffix(), QStringLiteral("°"));
    EXPECT_EQ(panel.label->text(), QStringLiteral("Maximum H-FOV:"));
}

// The editor's "Save in old format as...": asked first; Cancel writes
// nothing and asks for no file; Save writes the old form as before. A
// projection the form holds is saved without a question.
TEST_F(OldFormatSaveEditor, AFisheyeProjectAsksBeforeItIsWritten)
{
    open();
    {
        PanoLocker lock(pano.get());
        makeFisheye(pano->definition);
    }
    QAction *save = actionNamed(QStringLiteral("Save in old format as..."));
    ASSERT_NE(save, nullptr);
    answer = dir.filePath(QStringLiteral("Fisheye.pano"));
    {
        ZuiTest::MessageBoxAnswer box(QMessageBox::Cancel, QStringLiteral("old_format_question_editor"));
        save->trigger();
        EXPECT_EQ(box.asked, 1);
        EXPECT_EQ(box.title, QStringLiteral("Save in old format"));
        EXPECT_EQ(box.text, kFisheyeQuestion);
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    }
    EXPECT_EQ(asked, 0) << "a file was asked for after Cancel";
    EXPECT_FALSE(QFile::exists(answer));
    {
        ZuiTest::MessageBoxAnswer box(QMessageBox::Save);
        save->trigger();
        EXPECT_EQ(box.asked, 1);
    }
    EXPECT_EQ(asked, 1);
    const QByteArray written = contents(answer);
    EXPECT_TRUE(written.startsWith("<Version>")) << written.left(40).constData();
    EXPECT_TRUE(written.contains("\t<Type> 0 </Type>\r\n"));
    EXPECT_FALSE(written.contains("<Param0>"));
    // An export: the fisheye is in no file, the panorama has none of its own.
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(editor->windowTitle().endsWith(QLatin1Char('*'))) << qPrintable(editor->windowTitle());
    {
        PanoLocker lock(pano.get());
        EXPECT_EQ(pano->definition->projectFile, QString());
    }
    // Save asks for a name: the old file is not rewritten in the new form.
    answer.clear();
    actionNamed(QStringLiteral("&Save"))->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("Fisheye.pano"))), written);
    answer = dir.filePath(QStringLiteral("Fisheye.pano"));

    {
        PanoLocker lock(pano.get());
        pano->definition->SetProjection(PROJECTION_PLANAR);
    }
    answer = dir.filePath(QStringLiteral("Planar.pano"));
    ZuiTest::MessageBoxAnswer none(QMessageBox::Cancel);
    save->trigger();
    EXPECT_EQ(none.asked, 0);
    EXPECT_TRUE(contents(answer).contains("\t<Type> 2 </Type>\r\n"));
}

// The card's "Save in old format as..." asks the same question.
TEST_F(OldFormatSaveCard, AFisheyeProjectAsksBeforeItIsWritten)
{
    UIPano *card = open(path(QStringLiteral("card.pano")), false, makeFisheye);
    ASSERT_NE(card, nullptr);
    QAction *save = cardAction(card, QStringLiteral("Save in old format as..."));
    ASSERT_NE(save, nullptr);
    QString target = path(QStringLiteral("old.pano"));
    VoxTest::ModalAnswer<QFileDialog> files([&](QFileDialog *d) {
        if (target.isEmpty())
            d->reject();
        else
            VoxTest::choose(d, target);
    });
    {
        ZuiTest::MessageBoxAnswer box(QMessageBox::Cancel, QStringLiteral("old_format_question_card"));
        save->trigger();
        EXPECT_EQ(box.asked, 1);
        EXPECT_EQ(box.title, QStringLiteral("Save in old format"));
        EXPECT_EQ(box.text, kFisheyeQuestion);
    }
    EXPECT_EQ(files.asked, 0) << "a file was asked for after Cancel";
    EXPECT_FALSE(QFile::exists(target));
    target = path(QStringLiteral("old2.pano")); // a file of its own, whatever the first try wrote
    {
        ZuiTest::MessageBoxAnswer box(QMessageBox::Save);
        save->trigger();
        EXPECT_EQ(box.asked, 1);
    }
    EXPECT_GE(files.asked, 1);
    const QByteArray written = contents(target);
    EXPECT_TRUE(written.startsWith("<Version>")) << written.left(40).constData();
    EXPECT_TRUE(written.contains("\t<Type> 0 </Type>\r\n"));
    // The card still names its own file, modified, and its real projection
    // with the field of view.
    EXPECT_EQ(card->findChild<CardCaption *>(QStringLiteral("m_lbTitle"))->caption(), QStringLiteral("card.pano *"));
    EXPECT_TRUE(dirty(card->pano()));
    const QString summary = card->findChild<QTextEdit *>(QStringLiteral("m_teSummary"))->toPlainText();
    EXPECT_TRUE(summary.contains(QStringLiteral("Fisheye"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("135.00 x 135.00"))) << qPrintable(summary);
    ZuiTest::screenshot(card, QStringLiteral("old_format_card_after_export"));

    // Opened again, the old file is unmodified.
    VistamerApp::mainWindow()->OpenProjects({target});
    ASSERT_TRUE(QTest::qWaitFor([this] { return view()->Cards().size() == 2; }, 20000));
    UIPano *reopened = view()->Cards().value(1);
    ASSERT_TRUE(waitIdle(reopened));
    EXPECT_EQ(reopened->findChild<CardCaption *>(QStringLiteral("m_lbTitle"))->caption(), QStringLiteral("old2.pano"));
    EXPECT_FALSE(dirty(reopened->pano()));
    // Changed, its Save asks for a name: the old file is not rewritten in
    // the new form without a word.
    reopened->pano()->SetDirty(true);
    const int before = files.asked;
    target.clear(); // the question cancelled
    cardAction(reopened, QStringLiteral("Save"))->trigger();
    EXPECT_GT(files.asked, before);
    EXPECT_EQ(contents(path(QStringLiteral("old2.pano"))), written);
}

// A focal value beyond single precision (which the XML form holds): named
// in the question after the projection, and written as the largest value the
// old form holds, so that the file opens again.
TEST_F(OldFormatSaveCard, ValuesBeyondSinglePrecisionAreNamedAndWrittenAsTheNearest)
{
    UIPano *card = open(path(QStringLiteral("huge.pano")), false, [](PanoDef *d) {
        makeFisheye(d);
        d->cameras[0].f = 1e300;
    });
    ASSERT_NE(card, nullptr);
    QAction *save = cardAction(card, QStringLiteral("Save in old format as..."));
    ASSERT_NE(save, nullptr);
    const QString target = path(QStringLiteral("old.pano"));
    VoxTest::ModalAnswer<QFileDialog> files([&](QFileDialog *d) { VoxTest::choose(d, target); });
    ZuiTest::MessageBoxAnswer box(QMessageBox::Save);
    save->trigger();
    ASSERT_EQ(box.asked, 1);
    EXPECT_EQ(box.text.section(QLatin1Char('\n'), 1),
              QStringLiteral("The old project format holds its numbers in single precision: the values of F lie "
                             "beyond it and are written as the nearest it holds.\n\nSave in the old format all the "
                             "same?"));
    EXPECT_TRUE(contents(target).contains("\t<F> 3.40282e+38 </F>\r\n"));
}
