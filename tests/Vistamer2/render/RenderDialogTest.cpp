// The render dialog: output size ranges and coupled controls, the size text,
// the checks before a commit and their messages, the commit itself (only the
// render settings reach the live definition), the output list, and a render
// queued from the dialog through the real render queue.
#include "RenderUiFixture.h"
#include "../../VistamerKernel/render/RenderScene.h"

#include "Vistamer2/render/QSliderBackground.h"
#include "Vistamer2/render/UIBlendSettings.h"
#include "Vistamer2/render/UIFinalRenderSettings.h"
#include "Vistamer2/render/UIOutputData.h"
#include "Vistamer2/render/UIRender_2.h"
#include "Vistamer2/render/UIRenderSettings.h"
#include "VistamerKernel/managers/RendersManager.h"
#include "ZMath/projections/ZProjection.h"
#include "Zui/Zui.h"
#include "Zui/ZuiGroupBoxPictureFileFormat.h"
#include "common/SignalWait.h"
#include "common/PlantedScratch.h"
#include "ZTools/TempFolders.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZTools.h"
#include "common/PictureContrast.h"
#include "../views/CellRecorder.h"
#include "Vistamer2/app/AppEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QHeaderView>
#include <QStyle>

#include <functional>

using VoxTest::BoxAnswerer;
using VoxTest::FakePano;

namespace {

struct RenderDialog : VoxTest::RenderUiFixture
{
    void SetUp() override
    {
        RenderUiFixture::SetUp();
        out = dir.filePath("out");
        QDir().mkpath(out);
        live = std::make_unique<PanoDef>(0);
        live->render_folderTpl = out;
        live->render_filenameTpl = "pano";
        live->nCols = 6000;
        live->nRows = 3000;
        pano = std::make_unique<FakePano>(live.get());
    }
    void TearDown() override
    {
        pano.reset();
        live.reset();
        RenderUiFixture::TearDown();
    }
    // Three pictures in two layers; the second picture of layer 0 is hidden.
    void addLayers()
    {
        live->layers.resize(2);
        live->layers[0].name = "Sky";
        live->layers[0].images = {BlendedLayerImage(0, 1, 1, 1), BlendedLayerImage(1, 1, 0, 1)};
        live->layers[1].name = "Ground";
        live->layers[1].images = {BlendedLayerImage(2, 0, 1, 1)};
    }
    // The same, with the layers and the pictures written as well.
    void addLayersWithAllOutputs()
    {
        addLayers();
        live->render_outputLayers = 1;
        live->render_outputPictures = true;
    }
    QString out;
    std::unique_ptr<PanoDef> live;
    std::unique_ptr<FakePano> pano;
};

QStringList rows(QTreeWidget *tree)
{
    QStringList r;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        r << top->text(0) + " | " + top->text(1);
        for (int c = 0; c < top->childCount(); ++c)
            r << "  " + top->child(c)->text(0) + " | " + top->child(c)->text(1);
    }
    return r;
}

void typeInto(QSpinBox *spin, const QString &value)
{
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, value);
    QTest::keyClick(spin, Qt::Key_Enter);
}

// The render dialog of `pano`, shown; its Render button hands the panorama
// to a render queue of its own, whose end `done` counts.
struct ShownRenderDialog
{
    explicit ShownRenderDialog(FakePano *pano)
    {
        RenderServices::instance().render = [this](PanoDef *p) { manager.Render(p); };
        dialog.SetPano(pano);
        dialog.show();
        QCoreApplication::processEvents();
    }
    RendersManager manager;
    QSignalSpy done{&manager, QOverload<PanoDef *>::of(&RendersManager::FinalRenderDone)};
    UIRender_2 dialog;
};

} // namespace

TEST_F(RenderDialog, SizeRangesFollowFullSizeAndFormatLimit)
{
    struct Case
    {
        int fullW, fullH;
        const char *type;
        int maxW, maxH, minW, minH, minP, maxP;
        int storedW = 0, storedH = 0; // the stored output size; 0: the full size
    };
    const Case cases[] = {
        // The smallest percent: the least whole share of the full size whose
        // shorter side reaches 512 pixels, and the smallest size is its size.
        {6000, 3000, "jpg", 9000, 4500, 1080, 540, 18, 150},
        {3000, 6000, "jpg", 4500, 9000, 540, 1080, 18, 150},
        {3000, 1000, "jpg", 4500, 1500, 1560, 520, 52, 150},
        {40000, 20000, "jpg", 60000, 30000, 1200, 600, 3, 150},
        // 512 / 590 is 86.78 %, rounded up: 87 % is 1449 x 513.
        {1666, 590, "jpg", 2499, 885, 1449, 513, 87, 150},
        // The 150 % ceiling holds although 4615 / 3077 is 149.98 %.
        {2753, 3077, "jpg", 4129, 4615, 523, 584, 19, 150},
        // 512 / 100000 is 0.5 %: never 0 %, 1 % and its size.
        {250000, 100000, "psd", 300000, 120000, 2500, 1000, 1, 120},
        {210000, 70000, "psd", 300000, 100000, 2100, 700, 1, 142},
        // A small stored PSD output may still be widened to a large document.
        {250000, 100000, "psd", 300000, 120000, 2500, 1000, 1, 120, 10000, 4000},
        // Below the 512-pixel minimum: the full size is the smallest offered, never an inverted range.
        {300, 200, "jpg", 450, 300, 300, 200, 100, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type + QString(" %1x%2").arg(c.fullW).arg(c.fullH).toStdString());
        pano->fullWidth = c.fullW;
        pano->fullHeight = c.fullH;
        live->render_fileType = c.type;
        live->nCols = c.storedW ? c.storedW : c.fullW;
        live->nRows = c.storedH ? c.storedH : c.fullH;
        UIFinalRenderSettings w;
        w.SetPano(pano.get());
        EXPECT_EQ(w.m_maxWidth, c.maxW);
        EXPECT_EQ(w.m_maxHeight, c.maxH);
        EXPECT_EQ(w.m_minWidth, c.minW);
        EXPECT_EQ(w.m_minHeight, c.minH);
        EXPECT_EQ(w.m_minPercent, c.minP);
        EXPECT_EQ(w.m_maxPercent, c.maxP);
        EXPECT_EQ(w.m_spinWidth->maximum(), c.maxW);
        EXPECT_EQ(w.m_spinHeight->minimum(), c.minH);
        EXPECT_EQ(w.m_lbSizeMin->text(), QString("%1%").arg(c.minP));
        EXPECT_EQ(w.m_lbSizeMax->text(), QString("%1%").arg(c.maxP));
        EXPECT_EQ(w.m_gbOuptutSize->title(), "Output size");
    }
}

TEST_F(RenderDialog, SizeControlsStayCoupled)
{
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.show();
    typeInto(w.m_spinWidth, "4500");
    EXPECT_EQ(w.m_spinHeight->value(), 2250);
    EXPECT_EQ(w.m_spinPercent->value(), 75);
    EXPECT_EQ(w.workingCopy().nRows, 2250);
    EXPECT_FLOAT_EQ(w.workingCopy().render_percent, 75.0f);

    w.m_sliderPercent->setValue(50); // 18 + 50 × 132 / 100
    EXPECT_EQ(w.m_spinPercent->value(), 84);
    EXPECT_EQ(w.m_spinWidth->value(), 6000 * 84 / 100);

    typeInto(w.m_spinHeight, "3000");
    EXPECT_EQ(w.m_spinWidth->value(), 6000);
    EXPECT_EQ(w.m_spinPercent->value(), 100);

    // A whole sphere: the height always half the width.
    live->SetProjection(PROJECTION_SPHERICAL);
    live->x_nMin = live->y_nMin = 0.0;
    live->x_nMax = live->y_nMax = 1.0;
    ASSERT_TRUE(live->IsFullHorizontal() && live->IsFullVertical());
    UIFinalRenderSettings sphere;
    sphere.SetPano(pano.get());
    sphere.show();
    typeInto(sphere.m_spinWidth, "4501");
    EXPECT_EQ(sphere.m_spinHeight->value(), 2250);
    typeInto(sphere.m_spinHeight, "2000");
    EXPECT_EQ(sphere.m_spinWidth->value(), 4000);
}

// Every percent of the group is the share of the full-resolution size: the
// size it gives, the size typed, and the floor where the shorter side is
// 512 pixels. A percent typed below the floor stops at it, one typed above
// the largest at the largest, in sight.
TEST_F(RenderDialog, PercentIsTheShareOfTheFullSize)
{
    struct Case
    {
        const char *name;
        int fullW, fullH;
        const char *road; // "spin", "slider" or "width": how the size is set
        int value;        // the percent typed, the slider position or the width typed
        int percent, w, h;
    };
    const Case cases[] = {
        {"portrait at half", 2753, 3077, "spin", 50, 50, 1376, 1538},
        {"portrait at full", 2753, 3077, "spin", 100, 100, 2753, 3077},
        {"portrait at most", 2753, 3077, "spin", 150, 150, 4129, 4615},
        {"landscape at half", 6000, 3000, "spin", 50, 50, 3000, 1500},
        // Below the floor: the floor, its shorter side just over 512 pixels.
        {"long strip below the floor", 1666, 590, "spin", 50, 87, 1449, 513},
        // Above the largest: the largest, never a number cut as it is typed.
        {"landscape, 200 typed", 6000, 3000, "spin", 200, 150, 9000, 4500},
        {"landscape, 1000 typed", 6000, 3000, "spin", 1000, 150, 9000, 4500},
        {"long strip, 200 typed", 1666, 590, "spin", 200, 150, 2499, 885},
        {"long strip above the floor", 1666, 590, "spin", 90, 90, 1499, 531},
        {"long strip, slider at its start", 1666, 590, "slider", 0, 87, 1449, 513},
        {"long strip, slider at its end", 1666, 590, "slider", 100, 150, 2499, 885},
        {"portrait, slider halfway", 2753, 3077, "slider", 50, 84, 2312, 2584}, // 19 + 50 × 131 / 100
        {"portrait, half the width typed", 2753, 3077, "width", 1376, 49, 1376, 1537},
        {"long strip, a width typed", 1666, 590, "width", 1500, 90, 1500, 531},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pano->fullWidth = c.fullW;
        pano->fullHeight = c.fullH;
        live->nCols = c.fullW;
        live->nRows = c.fullH;
        live->render_percent = 100.0f;
        live->SetProjection(PROJECTION_PLANAR); // no whole sphere: width and height follow the percent alone
        ASSERT_FALSE(live->IsFullHorizontal() && live->IsFullVertical());
        UIFinalRenderSettings w;
        w.SetPano(pano.get());
        w.show();
        if (QByteArray(c.road) == "spin")
            typeInto(w.m_spinPercent, QString::number(c.value));
        else if (QByteArray(c.road) == "slider")
            w.m_sliderPercent->setValue(c.value);
        else
            typeInto(w.m_spinWidth, QString::number(c.value));
        EXPECT_EQ(w.m_spinPercent->value(), c.percent);
        EXPECT_EQ(w.m_spinPercent->text(), QString("%1%").arg(c.percent));
        EXPECT_EQ(w.m_spinWidth->value(), c.w);
        EXPECT_EQ(w.m_spinHeight->value(), c.h);
        EXPECT_EQ(w.workingCopy().nCols, c.w);
        EXPECT_EQ(w.workingCopy().nRows, c.h);
        EXPECT_FLOAT_EQ(w.workingCopy().render_percent, float(c.percent));
    }
}

TEST_F(RenderDialog, UnknownFullSizeAndEmptyHistogramsDivideByNothing)
{
    pano->fullWidth = 0;
    live->resolutionHistogram = QVector<int>(101, 0);
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.show();
    EXPECT_FALSE(w.m_sliderPercent->isEnabled());
    typeInto(w.m_spinWidth, "5000");
    w.m_spinPercent->setValue(50);
    EXPECT_EQ(w.m_spinHeight->value(), 3000); // nothing coupled
    const QImage bg = w.m_sliderPercent->background().toImage();
    ASSERT_FALSE(bg.isNull());
    EXPECT_EQ(bg.pixelColor(bg.width() / 2, bg.height() / 4).alpha(), 0);

    // A real histogram paints a curve up to the 100 % mark, none beyond it.
    pano->fullWidth = 6000;
    std::vector<int> histogram(101, 0);
    histogram[50] = histogram[51] = 10;
    live->resolutionHistogram = QVector<int>(histogram.begin(), histogram.end());
    emit pano->Updated();
    EXPECT_TRUE(w.m_sliderPercent->isEnabled());
    const QImage curve = w.m_sliderPercent->background().toImage();
    const int x50 = int(curve.width() * (50.5 - 17) / 133.0);
    EXPECT_EQ(curve.pixelColor(x50, curve.height() / 2 - 2).alpha(), 255);
    EXPECT_EQ(curve.pixelColor(curve.width() - 2, curve.height() / 2 - 2).alpha(), 0);
}

TEST_F(RenderDialog, SizeTextInInchesCentimetresOrPixels)
{
    struct Case
    {
        int w, h, dpi;
        const char *expected;
    };
    const Case cases[] = {
        {4000, 2000, 200, "Size(200dpi): 20.00in x 10.00in | 50.80cm x 25.40cm | 8 megapixels"},
        {4000, 2000, 1000, "Size(1000dpi):  4.00in x  2.00in | 10.16cm x  5.08cm | 8 megapixels"},
        {9000, 4500, 72, "Size(72dpi): 125.00in x 62.50in |  3.17m x  1.59m | 40 megapixels"},
        {9000, 4500, 0, "Size(0dpi): 9000px x 4500px | 40 megapixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        live->nCols = c.w;
        live->nRows = c.h;
        live->render_fileDPI = float(c.dpi);
        UIFinalRenderSettings w;
        w.SetPano(pano.get());
        EXPECT_EQ(w.GetSizeText(), c.expected);
        EXPECT_EQ(w.m_lbDPI->text(), c.expected);
    }
}

TEST_F(RenderDialog, ChecksBeforeCommitShowTheirMessages)
{
    pano->fullWidth = pano->fullHeight = 100000;
    const QString critical = "JPG file format doesn't support one dimension wider than 64000 pixels";
    const QString photoshop = "Adobe Photoshop cannot read jpg file with one dimension wider than 30000 pixels";
    const QString tiff = "TIFF file format doesn't support file over 2GBytes.\nThe dimensions of the panorama can "
                         "create a file exceeding the limit (depending on the efficiency of compression which can "
                         "not be accurately assessed).\nThis could result in a broken TIFF file.\nAre you sure you "
                         "want to continue?";
    struct Case
    {
        const char *type;
        int w, h;
        QList<BoxAnswerer::Answer> answers;
        bool accepted;
        QStringList texts;
        QStringList titles;
    };
    const QList<Case> cases = {
        {"jpg", 64000, 1000, {{QMessageBox::Ok}}, false, {critical}, {"Critical error"}},
        {"jpg", 50000, 20000, {{QMessageBox::Cancel}}, false, {photoshop}, {"Warning"}},
        {"tif", 30000, 20000, {{QMessageBox::No}}, false, {tiff}, {"Warning"}},
        {"tif", 30000, 20000, {{QMessageBox::Yes}}, true, {tiff}, {"Warning"}},
        {"png", 20000, 20000, {}, true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2x%3").arg(c.type).arg(c.w).arg(c.h).toStdString());
        live->render_fileType = c.type;
        live->nCols = c.w;
        live->nRows = c.h;
        live->render_overwrite = true;
        pano->dirty = 0;
        UIFinalRenderSettings w;
        w.SetPano(pano.get());
        w.m_rbOutputAutoNumber->click(); // a setting that differs, so an accepted check commits
        BoxAnswerer answerer(c.answers);
        EXPECT_EQ(w.OnOK(), c.accepted);
        EXPECT_EQ(answerer.texts, c.texts);
        EXPECT_EQ(answerer.titles, c.titles);
        EXPECT_EQ(pano->dirty, c.accepted ? 1 : 0);
    }

    // The Photoshop warning ticked and accepted: never shown again, also
    // for a later widget, and stored under its key.
    live->render_fileType = "jpg";
    live->nCols = 50000;
    live->nRows = 20000;
    {
        UIFinalRenderSettings w;
        w.SetPano(pano.get());
        BoxAnswerer answerer({{QMessageBox::Ok, true}});
        EXPECT_TRUE(w.OnOK());
        EXPECT_EQ(answerer.texts, QStringList{photoshop});
    }
    EXPECT_FALSE(settings->boolValue("UIFinalRenderSettings/WMBoxJPG"));
    UIFinalRenderSettings again;
    again.SetPano(pano.get());
    BoxAnswerer none({});
    EXPECT_TRUE(again.OnOK());
    EXPECT_TRUE(none.texts.isEmpty());
}

TEST_F(RenderDialog, NoExportedDataComesBeforeTheFolderQuestion)
{
    live->render_outputPanorama = false;
    live->render_folderTpl = dir.filePath("missing");
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    BoxAnswerer answerer({{QMessageBox::Ok}});
    EXPECT_FALSE(w.OnOK());
    EXPECT_EQ(answerer.texts, QStringList{"No exported data are selected"});
    EXPECT_EQ(answerer.titles, QStringList{"Warning"});
}

TEST_F(RenderDialog, MissingFolderIsCreatedOnlyAfterYes)
{
    const QString missing = dir.filePath("new/deeper");
    const QString question = QString("The directory %1 does not exist.\nDo you want to create it ?").arg(missing);
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.m_leFolderTpl->setText(missing);
    {
        BoxAnswerer answerer({{QMessageBox::No}});
        EXPECT_FALSE(w.OnOK());
        EXPECT_EQ(answerer.texts, QStringList{question});
        EXPECT_EQ(answerer.titles, QStringList{"Error"});
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_EQ(pano->dirty, 0);
        EXPECT_EQ(live->render_folderTpl, out);
    }
    BoxAnswerer answerer({{QMessageBox::Yes}});
    EXPECT_TRUE(w.OnOK());
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(live->render_folderTpl, missing);
    EXPECT_EQ(settings->render_lastFolder, missing);
    EXPECT_EQ(pano->dirty, 1);
}

// A folder that cannot be made (a file stands in its way): the box names it
// with the system's reason, and the question comes again.
TEST_F(RenderDialog, AFolderThatCannotBeMadeIsNamedWithTheSystemsReason)
{
    {
        QFile file(dir.filePath("taken"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString missing = dir.filePath("taken/out");
    const QString question = QString("The directory %1 does not exist.\nDo you want to create it ?").arg(missing);
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.m_leFolderTpl->setText(missing);
    BoxAnswerer answerer({{QMessageBox::Yes}, {QMessageBox::Ok}, {QMessageBox::No}});
    EXPECT_FALSE(w.OnOK());
    EXPECT_EQ(answerer.texts, (QStringList{question,
                                           "Cannot create the directory:\n" + missing + "\n" + dir.filePath("taken")
                                               + ": Not a directory",
                                           question}));
    EXPECT_EQ(answerer.titles, (QStringList{"Error", "Error", "Error"}));
    EXPECT_EQ(pano->dirty, 0);
}

TEST_F(RenderDialog, CommitCopiesOnlyRenderSettingsAndOnlyWhenChanged)
{
    addLayers();
    settings->render_lastFolder = "before";
    live->dirty = false;
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    // Unchanged: nothing committed, not modified, last folder kept.
    EXPECT_TRUE(w.OnOK());
    EXPECT_EQ(pano->dirty, 0);
    EXPECT_FALSE(live->dirty);
    EXPECT_EQ(settings->render_lastFolder, "before");
    // The folder field shows the folder the template yields; left as it is
    // the template stays in force.
    EXPECT_EQ(w.m_leFolderTpl->text(), out);

    // Meanwhile the controller moves a camera and edits a layer's name; the
    // commit of a new interpolator must keep both.
    w.m_uiBlendSetting->radioButtonSimple->setChecked(false);
    QTest::mousePress(w.m_uiBlendSetting->radioButtonSimple, Qt::LeftButton);
    live->cameras.resize(1);
    live->cameras[0].f = 1.25;
    live->layers[1].name = "Renamed";
    live->x_nMin = 0.125;
    auto *list = w.findChild<QTreeWidget *>("m_twLayer");
    ASSERT_TRUE(list);
    EXPECT_TRUE(w.OnOK());
    EXPECT_EQ(pano->dirty, 1);
    EXPECT_EQ(live->cameras.size(), 1);
    EXPECT_DOUBLE_EQ(live->cameras[0].f, 1.25);
    EXPECT_EQ(live->layers[1].name, "Renamed");
    EXPECT_DOUBLE_EQ(live->x_nMin, 0.125);
    EXPECT_EQ(live->render_blendAlgo, 1);
    EXPECT_TRUE(live->render_alpha_diamond);
    EXPECT_EQ(settings->render_lastFolder, out);
}

// A shown widget deleted while a number typed into one of its boxes waits
// for the box to lose the focus: no call reaches the widget's working copy
// or its boxes already gone (the undefined behaviour sanitizer reports one),
// and the live definition keeps its size. The render dialog's percent; and
// the other widgets of the render settings with boxes, the blending box's
// multiband levels (of a multiband blend, with the advanced settings shown)
// and the render page's DPI.
TEST_F(RenderDialog, DeletedWithATypedValuePendingReachesNothingDestroyed)
{
    const struct
    {
        const char *name;
        std::function<QWidget *()> make;
        const char *box, *typed;
    } cases[] = {
        {"render settings",
         [this] {
             auto *w = new UIFinalRenderSettings();
             w->SetPano(pano.get());
             return w;
         },
         "m_spinPercent", "200"},
        {"blending box",
         [] {
             auto *w = new UIBlendSettings();
             w->show();
             QTest::mouseClick(w->m_pbAdvancedSetting, Qt::LeftButton);
             auto *mode = w->comboBoxBlendMode;
             mode->setFocus();
             QTest::keyClick(mode, Qt::Key_Home);
             QTest::keyClick(mode, Qt::Key_Down);
             QTest::keyClick(mode, Qt::Key_Down);
             return w;
         },
         "spinBoxMultiBand", "3"},
        {"render page", [this] { return new UIRenderSettings(live.get()); }, "doubleSpinBoxDPI", "300"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *w = c.make();
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        auto *box = w->findChild<QAbstractSpinBox *>(QLatin1String(c.box));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 5000));
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QLatin1String(c.typed));
        ASSERT_TRUE(box->text().startsWith(QLatin1String(c.typed))) << qPrintable(box->text());
        delete w;
        QCoreApplication::processEvents();
        EXPECT_EQ(live->nCols, 6000);
        EXPECT_EQ(live->nRows, 3000);
    }
}

TEST_F(RenderDialog, RebindingKeepsOneUpdateConnection)
{
    PanoDef otherDef(0);
    otherDef.render_folderTpl = out;
    FakePano other(&otherDef);
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.SetPano(&other);
    w.SetPano(pano.get());
    const int before = pano->locks;
    emit pano->Updated();
    EXPECT_EQ(pano->locks - before, 1); // one refresh, one copy under the lock
    const int otherBefore = other.locks;
    emit other.Updated();
    EXPECT_EQ(other.locks, otherBefore);
}

TEST_F(RenderDialog, OutputListShowsStatusesChecksAndCtrlI)
{
    addLayersWithAllOutputs();
    QFile existing(out + "/pano.jpg");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.show();
    QTreeWidget *list = w.m_twLayer;
    const QStringList plain = rows(list);
    ASSERT_EQ(plain.size(), 5); // panorama, two layers, two visible pictures
    EXPECT_EQ(plain[0], "pano.jpg | File already exists");
    EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::CheckStateRole), QVariant());
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(plain[i].endsWith("| OK")) << plain[i].toStdString();
    EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Checked);   // picture 0 of layer 0
    EXPECT_EQ(list->topLevelItem(4)->checkState(0), Qt::Unchecked); // picture 2 of layer 1

    // Ctrl+I inverts the pictures only, and the working copy follows at once.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(4)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(w.workingCopy().layers[0].images[0].output, 0);
    EXPECT_EQ(w.workingCopy().layers[1].images[0].output, 1);
    // Unchecking a layer stores it without a rebuild (the item survives).
    QTreeWidgetItem *layer = list->topLevelItem(1);
    layer->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(1), layer);
    EXPECT_EQ(w.workingCopy().layers[0].output, 0);

    // Overwrite off: the numbering pattern, so never an existing file.
    w.m_rbOutputAutoNumber->click();
    EXPECT_EQ(rows(list)[0], "pano_####.jpg | OK");

    // Embed all (PSD): one parent with the combined name, children without status.
    w.m_uiFileFormat->SetFormat("psd");
    emit w.m_uiFileFormat->Changed();
    EXPECT_TRUE(w.workingCopy().render_embedAll);
    EXPECT_TRUE(w.m_uiOutputData->m_cbEmbedAll->isEnabled());
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem *parent = list->topLevelItem(0);
    EXPECT_TRUE(parent->text(0).endsWith(".psd"));
    EXPECT_EQ(parent->text(1), "OK");
    ASSERT_EQ(parent->childCount(), 5);
    EXPECT_FALSE(parent->child(0)->text(0).contains('.'));
    for (int c = 0; c < 5; ++c)
        EXPECT_TRUE(parent->child(c)->text(1).isEmpty());
    // A rebuild keeps an expanded item expanded when its text is unchanged.
    parent->setExpanded(true);
    const QString parentText = parent->text(0);
    w.m_uiOutputData->m_cbPictures->click();
    ASSERT_EQ(list->topLevelItem(0)->text(0), parentText);
    EXPECT_TRUE(list->topLevelItem(0)->isExpanded());
    EXPECT_EQ(list->topLevelItem(0)->childCount(), 3);
    // Back to JPEG: embedding off and disabled.
    w.m_uiFileFormat->SetFormat("jpg");
    emit w.m_uiFileFormat->Changed();
    EXPECT_FALSE(w.workingCopy().render_embedAll);
    EXPECT_FALSE(w.m_uiOutputData->m_cbEmbedAll->isEnabled());
}

TEST_F(RenderDialog, OutputListWaitsWhileHiddenAndIsRebuiltOnlyWhenItChanges)
{
    addLayersWithAllOutputs();
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.show();
    QTreeWidget *list = w.m_twLayer;
    const QStringList before = rows(list);
    ASSERT_EQ(before.size(), 5); // panorama, two layers, two visible pictures
    ASSERT_EQ(before[0], "pano.jpg | OK");
    // An update that changes nothing listed keeps the items.
    QTreeWidgetItem *first = list->topLevelItem(0);
    emit pano->Updated();
    EXPECT_EQ(list->topLevelItem(0), first);
    EXPECT_EQ(rows(list), before);
    // A box the user unticks comes back ticked with the update that reloads
    // the flags from the panorama.
    list->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(w.workingCopy().layers[0].images[0].output, 0);
    emit pano->Updated();
    EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Checked);
    EXPECT_EQ(w.workingCopy().layers[0].images[0].output, 1);

    // Hidden: updates leave the list alone, and what it still shows is never
    // read back over the panorama's newer flags.
    w.hide();
    live->render_filenameTpl = "other";
    live->layers[0].images[0].output = 0;
    emit pano->Updated();
    EXPECT_EQ(rows(list), before);
    PanoDef stored(0);
    stored.CopyFrom(w.workingCopy());
    w.StoreValues(stored);
    EXPECT_EQ(stored.layers[0].images[0].output, 0);
    // Shown again: the list as the panorama now stands.
    w.show();
    QStringList renamed = before;
    renamed.replaceInStrings(QRegularExpression("^pano"), "other");
    EXPECT_EQ(rows(list), renamed);
    EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Unchecked);
    // A file written meanwhile changes its status.
    QFile written(out + "/other.jpg");
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.close();
    emit pano->Updated();
    EXPECT_EQ(rows(list)[0], "other.jpg | File already exists");
}

TEST_F(RenderDialog, RenderFromTheDialogWritesTheListedFiles)
{
    VoxTest::Scene scene(2);
    scene.def.render_fileType = "png";
    scene.def.render_outputPictures = true;
    FakePano scenePano(&scene.def);
    scene.def.GetMaxSize(scenePano.fullWidth, scenePano.fullHeight);
    QDir().mkpath(scene.out());
    ShownRenderDialog shown(&scenePano);
    UIRender_2 &dialog = shown.dialog;
    EXPECT_EQ(dialog.windowTitle(), "Render");
    UIFinalRenderSettings *w = dialog.settingsWidget();
    // The advanced blending part open, for the screenshot.
    QTest::mousePress(w->m_uiBlendSetting->m_pbAdvancedSetting, Qt::LeftButton);
    ASSERT_TRUE(w->m_uiBlendSetting->comboBoxBlendMode->isVisible());
    EXPECT_EQ(w->findChild<QGroupBox *>("m_gbOuptutSize")->title(), "Output size");
    EXPECT_EQ(w->findChild<QGroupBox *>("m_uiInterpolatorSetting")->title(), "Interpolator");
    EXPECT_EQ(w->findChild<QGroupBox *>("m_uiOutputData")->title(), "Exported data");
    const QStringList listed = rows(w->m_twLayer);
    EXPECT_EQ(listed, (QStringList{"pano.png | OK", "pano_p0.png | OK", "pano_p1.png | OK"}))
        << listed.join(", ").toStdString();
    dialog.resize(700, 1100);
    VoxTest::saveScreenshot(&dialog, "UIRender_2_advanced");

    auto *renderButton = dialog.m_buttonBox->button(QDialogButtonBox::Ok);
    EXPECT_EQ(renderButton->text(), "Render");
    renderButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(VoxTest::waitForEmissions(shown.done));
    ASSERT_TRUE(shown.manager.wait(120000));
    // Every listed file is written where the list said.
    for (const char *name : {"pano.png", "pano_p0.png", "pano_p1.png"})
        EXPECT_TRUE(QFileInfo::exists(scene.out() + "/" + QString(name))) << name;
    // A new dialog now reports the files as existing.
    UIFinalRenderSettings after;
    after.SetPano(&scenePano);
    EXPECT_EQ(rows(after.m_twLayer)[0], "pano.png | File already exists");
}

// Another user's folders planted under the names of the window's first
// scratch sub-folders, each with links 0 to 9 to the user's files: a render
// started from the dialog that swaps (a small block pool) writes through
// none of them, leaves them as they were and completes in folders of its own.
TEST_F(RenderDialog, ARenderFromTheDialogSwapsIntoNoFolderPlantedForIt)
{
    QTemporaryDir base, victims;
    VoxTest::PlantedScratch plants(victims.path());
    TempFolders scratch;
    scratch.setPrefix(QStringLiteral("Vistamer Oxel 4.4"));
    scratch.setFolders({base.path()});
    const QString stem =
        scratch.prefix() + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('.');
    ASSERT_TRUE(plants.plant(base.path(), {stem + QLatin1Char('0'), stem + QLatin1Char('1')}));
    TempFolders *previousSet = TempFolders::instance();
    TempFolders::instance(&scratch);
    ZPoolMemManager::instance()->configure(12, ZTools::threadCount(), 1);
    {
        VoxTest::Scene scene(3, 2000, 1500);
        scene.def.render_fileType = "png";
        // The seams and the blending a user renders with by default.
        scene.def.render_cut_mode = PanoDatas().render_cut_mode;
        scene.def.render_blendAlgo = PanoDatas().render_blendAlgo;
        FakePano scenePano(&scene.def);
        scene.def.GetMaxSize(scenePano.fullWidth, scenePano.fullHeight);
        QDir().mkpath(scene.out());
        ShownRenderDialog shown(&scenePano);
        shown.dialog.m_buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(VoxTest::waitForEmissions(shown.done));
        EXPECT_TRUE(shown.manager.wait(300000));
        EXPECT_TRUE(QFileInfo(scene.out() + QStringLiteral("/pano.png")).isFile());
    }
    TempFolders::instance(previousSet);
    ZPoolMemManager::instance()->configure(64, 8, 1);
    // More scratch files than a planted folder holds links.
    EXPECT_GT(scratch.fileCount(), VoxTest::PlantedScratch::Links) << "the render swapped too little";
    EXPECT_TRUE(plants.changed().isEmpty()) << plants.changed().join(' ').toStdString();
    EXPECT_TRUE(plants.disturbed().isEmpty()) << plants.disturbed().join(' ').toStdString();
    const QStringList used = scratch.createdFolders();
    EXPECT_FALSE(used.isEmpty());
    for (const QString &folder : used)
        EXPECT_FALSE(plants.planted().contains(folder)) << folder.toStdString();
}

TEST_F(RenderDialog, ApplyAndCancelCloseTheDialog)
{
    UIRender_2 dialog;
    dialog.SetPano(pano.get());
    dialog.show();
    int queued = 0;
    RenderServices::instance().render = [&queued](PanoDef *) { ++queued; };
    dialog.settingsWidget()->m_spinPercent->setValue(50);
    dialog.m_buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(pano->dirty, 0);
    EXPECT_FLOAT_EQ(live->render_percent, 100.0f);

    dialog.show();
    dialog.settingsWidget()->m_spinPercent->setValue(50);
    dialog.m_buttonBox->button(QDialogButtonBox::Apply)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FLOAT_EQ(live->render_percent, 50.0f);
    EXPECT_EQ(queued, 0);
    EXPECT_FALSE(settings->byteArrayValue("UIRender/Rect").isEmpty());
}

// The fixture header's Q_OBJECT class is moc'ed here, once for the program.
#include "moc_RenderUiFixture.cpp"

#include "Vistamer2/render/PanoRenderLink.h"
#include "VistamerKernel/controller/Pano.h"

TEST_F(RenderDialog, CommitsThroughTheLiveController)
{
    auto *definition = new PanoDef(0);
    definition->render_folderTpl = out;
    definition->nCols = 600;
    definition->nRows = 300;
    Pano controller(definition, 0);
    PanoRenderLink link(&controller);
    UIFinalRenderSettings w;
    w.SetPano(&link);
    w.m_rbOutputAutoNumber->click();
    EXPECT_TRUE(w.OnOK());
    PanoDef *held = nullptr;
    controller.Lock(&held);
    EXPECT_FALSE(held->render_overwrite);
    EXPECT_TRUE(held->dirty);
    controller.Unlock();
}

TEST_F(RenderDialog, CardQueuesAtOnceWithControlOrRunsATemporaryDialog)
{
    int queued = 0;
    int locksAtQueue = -1;
    RenderServices::instance().render = [&](PanoDef *p) {
        EXPECT_EQ(p, live.get());
        locksAtQueue = pano->locks;
        ++queued;
    };
    QWidget mainWindow;
    // Control held: no dialog, the stored settings are queued.
    EXPECT_EQ(UIRender_2::RenderFromCard(&mainWindow, pano.get(), Qt::ControlModifier), QDialog::Accepted);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(locksAtQueue, 1); // queued under the panorama's lock
    EXPECT_TRUE(mainWindow.findChildren<UIRender_2 *>().isEmpty());

    // Otherwise a modal dialog over the main window: Render queues, Cancel
    // does not; the dialog is gone afterwards.
    struct Case
    {
        QDialogButtonBox::StandardButton button;
        int result;
        int queuedAfter;
    };
    for (const Case &c : {Case{QDialogButtonBox::Cancel, QDialog::Rejected, 1}, Case{QDialogButtonBox::Ok, QDialog::Accepted, 2}}) {
        QString title;
        QTimer::singleShot(50, [&] {
            auto *dialog = qobject_cast<UIRender_2 *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->parentWidget(), &mainWindow);
            title = dialog->windowTitle();
            dialog->m_buttonBox->button(c.button)->click();
        });
        EXPECT_EQ(UIRender_2::RenderFromCard(&mainWindow, pano.get(), Qt::NoModifier), c.result);
        EXPECT_EQ(title, "Render");
        EXPECT_EQ(queued, c.queuedAfter);
        EXPECT_TRUE(mainWindow.findChildren<UIRender_2 *>().isEmpty());
    }
}

TEST_F(RenderDialog, ShowHideActionAndTheControllerBinding)
{
    auto *definition = new PanoDef(0);
    definition->render_folderTpl = out;
    definition->nCols = 600;
    definition->nRows = 300;
    Pano controller(definition, 0);
    QWidget owner;
    UIRender_2 dialog(&owner);
    EXPECT_EQ(dialog.objectName(), "UIRenderClass_2");
    EXPECT_EQ(dialog.m_showHideAction->text(), "Render");
    EXPECT_EQ(dialog.m_buttonBox->button(QDialogButtonBox::Ok)->text(), "Render");
    dialog.SetPano(&controller);
    dialog.SetPano(&controller); // the same binding again keeps its one link
    dialog.m_showHideAction->trigger();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.settingsWidget()->m_spinWidth->value(), 600);
    dialog.settingsWidget()->m_rbOutputAutoNumber->click();
    dialog.m_buttonBox->button(QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.m_showHideAction->isChecked());
    PanoDef *held = nullptr;
    controller.Lock(&held);
    EXPECT_FALSE(held->render_overwrite);
    controller.Unlock();
}

TEST_F(RenderDialog, FolderChooserStartsWhereTheFolderWouldLieOrAtTheLastOutput)
{
    const QString last = dir.filePath("last");
    ASSERT_TRUE(QDir().mkpath(last));
    settings->render_lastFolder = last;
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    w.show();
    const struct
    {
        QString field, start;
    } cases[] = {
        {dir.filePath("gone/deeper"), last}, // nothing of it there: the last output folder
        {dir.filePath("new"), dir.path()},   // to be made: where it would lie
        {last, last},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        w.m_leFolderTpl->setText(c.field);
        QString startedAt;
        QTimer::singleShot(50, [&] {
            auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(chooser);
            startedAt = chooser->directory().absolutePath();
            chooser->reject();
        });
        w.m_pbFolderTplBrowse->click();
        EXPECT_EQ(startedAt, c.start);
        EXPECT_EQ(w.m_leFolderTpl->text(), c.field); // cancelled: unchanged
    }
}

TEST_F(RenderDialog, SizeTextBelowOneMegapixelShowsTheTenth)
{
    const struct
    {
        int w, h;
        const char *expected;
    } cases[] = {
        {960, 932, "Size(72dpi): 13.33in x 12.94in | 33.87cm x 32.88cm | 0.9 megapixels"},
        {1330, 560, "Size(0dpi): 1330px x 560px | 0.7 megapixels"},
        {999, 999, "Size(0dpi): 999px x 999px | 1.0 megapixels"},
        {1000, 1000, "Size(0dpi): 1000px x 1000px | 1 megapixels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        pano->fullWidth = c.w; // reachable: the smallest output keeps 512 pixels on its short side
        pano->fullHeight = c.h;
        live->nCols = c.w;
        live->nRows = c.h;
        live->render_fileDPI = QString(c.expected).startsWith("Size(72") ? 72.f : 0.f;
        UIFinalRenderSettings w;
        w.SetPano(pano.get());
        EXPECT_EQ(w.m_lbDPI->text(), c.expected);
        if (c.w == 960)
            VoxTest::saveScreenshot(&w, "UIFinalRenderSettings_below_one_megapixel");
    }
}

// A long output name gives way to the status beside it: the name column
// loses the name's middle (its end stays) and the status stays in sight,
// as the list opens and when it narrows.
TEST_F(RenderDialog, LongOutputNamesLeaveTheStatusInSight)
{
    live->render_filenameTpl = "Arches National Park - Delicate Arch from the viewpoint at dusk, stitched 9518";
    QFile existing(out + "/" + live->render_filenameTpl + ".jpg");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    UIFinalRenderSettings w;
    w.SetPano(pano.get());
    QTreeWidget *list = w.findChild<QTreeWidget *>("m_twLayer");
    ASSERT_EQ(list, w.m_twLayer);
    for (const int width : {760, 560}) {
        SCOPED_TRACE(width);
        w.resize(width, 900);
        w.show();
        QApplication::processEvents();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(1), "File already exists");
        const int statusEnd = list->header()->sectionViewportPosition(1)
            + list->fontMetrics().horizontalAdvance(QStringLiteral("File already exists"));
        EXPECT_LE(statusEnd, list->viewport()->width()) << "the status is out of sight";
        const QStringList names = VoxTest::shownTexts(list, 0);
        const QString shown = names.isEmpty() ? QString() : names.last();
        EXPECT_TRUE(shown.startsWith("Arches")) << qPrintable(shown);
        EXPECT_TRUE(shown.endsWith("9518.jpg")) << qPrintable(shown);
        VoxTest::saveScreenshot(list->parentWidget(), QStringLiteral("render_dialog_long_output_name_%1").arg(width));
    }
}

// With JPEG chosen only 8 bits can be picked: the other depths look
// disabled on both themes (their text fainter than the one that can).
TEST_F(RenderDialog, DepthsThatCannotBePickedLookDisabledOnBothThemes)
{
    ZuiInit(); // "UI:" names the built-in style sheets
    for (const char *theme : {"style_sheet", "style_sheet_2"}) {
        SCOPED_TRACE(theme);
        AppEnvironment::applyStyleSheet(QString::fromLatin1(theme));
        ASSERT_FALSE(qApp->styleSheet().isEmpty());
        UIFinalRenderSettings w;
        w.SetPano(pano.get());
        w.m_uiFileFormat->SetFormat("jpg");
        emit w.m_uiFileFormat->Changed();
        w.resize(760, 900);
        w.show();
        QApplication::processEvents();
        auto *b8 = w.findChild<QRadioButton *>("radioButton8Bits");
        auto *b16 = w.findChild<QRadioButton *>("radioButton16Bits");
        auto *b32 = w.findChild<QRadioButton *>("radioButton32Bits");
        ASSERT_TRUE(b8 && b16 && b32);
        EXPECT_EQ(b8->text(), "8 Bits");
        EXPECT_EQ(b16->text(), "16 Bits");
        EXPECT_EQ(b32->text(), "32 Bits");
        ASSERT_TRUE(b8->isEnabled());
        ASSERT_FALSE(b16->isEnabled());
        ASSERT_FALSE(b32->isEnabled());
        // The strongest contrast of the text part with the face around it.
        auto textContrast = [](QRadioButton *b) {
            const QImage shown = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const int textLeft = b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b)
                + b->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b) + 1;
            const QColor face = VoxTest::commonColour(shown);
            double most = 1.0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = textLeft; x < shown.width(); ++x)
                    most = std::max(most, VoxTest::contrastRatio(QColor(shown.pixel(x, y)), face));
            return most;
        };
        const double active = textContrast(b8);
        EXPECT_GE(active, 4.5);
        for (QRadioButton *b : {b16, b32})
            EXPECT_LT(textContrast(b), active * 0.6) << qPrintable(b->text()) << " looks like the active choice";
        VoxTest::saveScreenshot(w.m_uiFileFormat,
                                QStringLiteral("render_depths_jpeg_%1").arg(QString::fromLatin1(theme)));
    }
    qApp->setStyleSheet(QString());
    ZuiExit();
}
