// The fisheye circle editor and the picture list panel that hosts it, on
// synthetic fisheye pictures (a bright disc on black) written by the tests.
#include "Vistamer2/pictures/UICircularCropSettings.h"
#include "Vistamer2/pictures/UIImageDefListSettings.h"
#include "Vistamer2/pictures/WCircularCropSettings.h"
#include "Vistamer2/tools/WHCircularCrop.h"
#include "Vistamer2/views/ViewsTestSupport.h"
#include "Vistamer2/views/WImage5.h"
#include "ZImage/picture/ImageDef.h"
#include "Zui/ZuiFrameColorAlpha.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <array>
#include <memory>

namespace {

// A w x h JPEG with a white disc of radius r whose centre lies (dx, dy) from
// the picture centre, on black.
QString writeFisheye(const QTemporaryDir &dir, const QString &name, int w, int h, double r, double dx, double dy)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        // The block ends the painter before the image is saved, so no painter is active on it by
        // then.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 220, 220));
        // The halves are integer divisions: a height of 683 puts the centre at 341, not 341.5.
        // Checks on the centre have to halve the same way.
        p.drawEllipse(QPointF(w / 2 + dx, h / 2 + dy), r, r);
    }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(img.save(path, "JPG", 90)) << path.toStdString();
    return path;
}

// A failure is recorded without stopping the test, and the result can then be null, so a caller
// that goes on to use the picture should assert it first.
ImageDef *load(const QString &path)
{
    ImageDef *def = nullptr;
    EXPECT_TRUE(ImageDef::Get(path, def, false) && def) << path.toStdString();
    return def;
}

// Writes straight into the picture's description, past any editor. Tests use it to prepare a
// stored circle before showing the picture; a radius of 0 stands for no circle.
void setCircle(ImageDef *def, double radius, double x, double y, double confidence = 0.0)
{
    def->fisheyeRadius = radius;
    def->fisheyeCoffX = x;
    def->fisheyeCoffY = y;
    def->fisheyeConfidence() = confidence;
}

// Pictures shared by the tests of this file: written once. Their
// descriptions live in the picture registry, which a test of another file
// may end (the kernel's exit frees every description): each test reads
// again what is gone, so none depends on the tests that ran before it.
struct Pictures
{
    Pictures()
        : bigPath(writeFisheye(dir, QStringLiteral("big.jpg"), 6000, 4000, 1800, 40, -24)),
          smallPath(writeFisheye(dir, QStringLiteral("small.jpg"), 1024, 683, 300, 0, 0)),
          midPath(writeFisheye(dir, QStringLiteral("mid.jpg"), 4000, 3000, 1200, 0, 0))
    {
    }
    void reset()
    {
        // One freed picture is enough to load all three again, so the plain pointers and their
        // guards stay in step.
        if (!alive[0] || !alive[1] || !alive[2]) {
            big = load(bigPath);
            small = load(smallPath);
            mid = load(midPath);
            alive = {big, small, mid};
        }
        // Clears the circles that an earlier test stored or wrote with OK. A test therefore sets
        // its own circles after calling pictures(), since another call would wipe them.
        for (ImageDef *d : {big, small, mid})
            setCircle(d, 0, 0, 0);
    }
    // Has to stay declared before the paths: members are initialised in declaration order, and the
    // paths are made by writing files into this folder.
    QTemporaryDir dir;
    const QString bigPath, smallPath, midPath;
    // These plain pointers do not notice when the registry frees a picture. They are valid after
    // reset(), which checks the guards in alive first.
    ImageDef *big = nullptr;
    ImageDef *small = nullptr;
    ImageDef *mid = nullptr;
    std::array<QPointer<ImageDef>, 3> alive; // null once the registry freed one
};

Pictures &pictures()
{
    static Pictures *p = new Pictures; // the files stay for the whole run
    p->reset();
    return *p;
}

// The guarded pointers turn null when a picture is deleted while a list still holds it, which
// DeletedPictureArrivesAsNull relies on.
QList<QPointer<ImageDef>> listOf(std::initializer_list<ImageDef *> defs)
{
    QList<QPointer<ImageDef>> list;
    for (ImageDef *d : defs)
        list << QPointer<ImageDef>(d);
    return list;
}

// Types a value into a spin box as a user would (select all, type, Return).
void type(QDoubleSpinBox *box, const QString &text)
{
    box->setFocus();
    // Without selecting the old text, the typed digits would be added to it.
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

struct Editor
{
    Editor() : editor(std::make_unique<WCircularCropSettings>())
    {
        editor->resize(900, 700);
        editor->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }
    // Declared before the editor, so the temporary settings are in place when it is built and
    // still there when it is destroyed.
    ViewsTest::TempSettings settings;
    std::unique_ptr<WCircularCropSettings> editor;
};

} // namespace

TEST(PicturesCircularCrop, PreviewFactorRangesAndPreviewSize)
{
    struct Case
    {
        int w, h, k;
    };
    // In these cases the longer side decides: 1 up to 1024, then one more for each doubling begun.
    // 2048 gives 2, 4096 gives 3 and 6000 gives 4. The 1025 x 10 picture shows that a single pixel
    // over is enough and that the short side does not matter.
    for (const Case &c : {Case{6000, 4000, 4}, Case{1024, 683, 1}, Case{2048, 1365, 2}, Case{4096, 2731, 3},
                          Case{1024, 1024, 1}, Case{1025, 10, 2}})
        EXPECT_EQ(WCircularCropSettings::PreviewFactor(c.w, c.h), c.k) << c.w << "x" << c.h;

    Pictures &p = pictures();
    Editor e;
    WCircularCropSettings *ed = e.editor.get();
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("Circular crop"));
    EXPECT_EQ(ed->m_pbFullFrame->text(), QStringLiteral("Set full frame"));
    // 99.99 is QDoubleSpinBox's own default maximum, so the editor has set no range yet.
    EXPECT_EQ(ed->m_sbRadius->maximum(), 99.99); // nothing shown yet
    setCircle(p.big, 1500, 20, -12, 1.0);
    ed->SetImageDefs(listOf({p.big}));
    EXPECT_EQ(ed->PreviewFactor(), 4.0f);
    // The preview is the picture divided by the factor: 6000 / 4 by 4000 / 4.
    EXPECT_EQ(ed->View()->SourcePixmap().size(), QSize(1500, 1000));
    // The boxes hold the offset from the picture centre in full-size pixels, so they reach half
    // the width or height either way.
    EXPECT_EQ(ed->m_sbX->minimum(), -3000.0);
    EXPECT_EQ(ed->m_sbX->maximum(), 3000.0);
    EXPECT_EQ(ed->m_sbY->minimum(), -2000.0);
    EXPECT_EQ(ed->m_sbY->maximum(), 2000.0);
    // The largest radius is the picture's diagonal: the root of 6000² + 4000² is 7211.10 at two
    // decimals.
    EXPECT_DOUBLE_EQ(ed->m_sbRadius->maximum(), 7211.1);
    EXPECT_EQ(ed->m_sbRadius->minimum(), 0.0);

    ed->SetImageDefs(listOf({p.small}));
    EXPECT_EQ(ed->PreviewFactor(), 1.0f);
    EXPECT_EQ(ed->View()->SourcePixmap().size(), QSize(1024, 683));
    ViewsTest::screenshot(ed, QStringLiteral("circular_crop_editor"));
}

TEST(PicturesCircularCrop, StoredCircleShowsAsIsAndAMissingOneIsDetectedOnce)
{
    Pictures &p = pictures();
    Editor e;
    WCircularCropSettings *ed = e.editor.get();
    // Chosen to differ from the disc in the file, which has radius 1800 at (40, -24). If detection
    // ran over the stored circle, the boxes would show other numbers.
    setCircle(p.big, 1500, 20, -12, 1.0);
    ed->SetImageDefs(listOf({p.big, p.mid}));
    EXPECT_EQ(ed->m_sbX->value(), 20.0);
    EXPECT_EQ(ed->m_sbY->value(), -12.0);
    EXPECT_EQ(ed->m_sbRadius->value(), 1500.0);
    // The layer works in preview pixels and the boxes in picture pixels: 1500 / 4 is 375, and the
    // centre lies at (755, 497).
    EXPECT_NEAR(ed->Layer()->Radius(), 375.0, 1e-3);
    EXPECT_NEAR(ed->Layer()->Center().x(), (3000 + 20) / 4.0, 1e-3);
    EXPECT_NEAR(ed->Layer()->Center().y(), (2000 - 12) / 4.0, 1e-3);
    EXPECT_FALSE(ed->IsUpdating());

    // The 4000 x 3000 picture has no circle: found on its first showing.
    ed->ShowImageDef(p.mid);
    // Circles() is the editor's working copy, so the detected radius can be read here while the
    // picture itself still stores 0.
    const float detected = ed->Circles().value(p.mid).radius;
    // The detector keeps a safety margin of about 2 % and 5 preview pixels inside the disc.
    EXPECT_NEAR(detected, 1200.0, 1200 * 0.04);
    // The error may go one way only: the circle has to stay inside the disc, so the accepted
    // radius runs from 1152 to just under 1200.
    EXPECT_LT(detected, 1200.0f);
    EXPECT_NEAR(ed->m_sbRadius->value(), detected, 0.01);
    EXPECT_NEAR(ed->m_sbX->value(), 0.0, 8.0);
    EXPECT_FALSE(ed->IsModified());
    // Showing it again runs no new detection: the working circle is kept.
    ed->ShowImageDef(p.big);
    ed->ShowImageDef(p.mid);
    // An exact comparison, as the kept value has to be the very same one.
    EXPECT_EQ(ed->Circles().value(p.mid).radius, detected);
    // A detected circle is not an edit: OK writes nothing.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ed->OnOK());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WCircularCropSettings::OnOK()\n");
    EXPECT_FALSE(ed->m_modified);
    EXPECT_EQ(p.mid->fisheyeRadius, 0.0);
    EXPECT_EQ(p.big->fisheyeRadius, 1500.0);
}

TEST(PicturesCircularCrop, FullFrameAndTypedValues)
{
    Pictures &p = pictures();
    Editor e;
    WCircularCropSettings *ed = e.editor.get();
    setCircle(p.big, 1500, 20, -12, 1.0);
    ed->SetImageDefs(listOf({p.big}));
    // Full frame puts the circle on the picture centre with half the diagonal as radius, 7211.1 /
    // 2, so that it reaches the corners.
    QTest::mouseClick(ed->m_pbFullFrame, Qt::LeftButton);
    CropCircle c = ed->Circles().value(p.big);
    EXPECT_EQ(c.coffX, 0.0);
    EXPECT_EQ(c.coffY, 0.0);
    EXPECT_FLOAT_EQ(c.radius, 3605.55f);
    EXPECT_TRUE(c.changed);
    EXPECT_NEAR(ed->Layer()->Center().x(), 750.0, 1e-3);
    EXPECT_NEAR(ed->Layer()->Radius(), 3605.55 / 4, 1e-3);

    struct Case
    {
        const char *typed;
        double stored, shown;
    };
    // A typed centre is stored without its decimals, cut towards zero: -10.75 becomes -10, not
    // -11. The box goes on showing what was typed.
    for (const Case &t : {Case{"10.75", 10, 10.75}, Case{"-10.75", -10, -10.75}}) {
        type(ed->m_sbX, QString::fromLatin1(t.typed));
        EXPECT_EQ(ed->m_sbX->value(), t.shown);
        EXPECT_EQ(ed->Circles().value(p.big).coffX, t.stored) << t.typed;
        // The layer follows the stored value and not the shown one: 3010 / 4 is 752.5, and 2990 /
        // 4 is 747.5.
        EXPECT_NEAR(ed->Layer()->Center().x(), (3000 + t.stored) / 4.0, 1e-3);
    }
    type(ed->m_sbRadius, QStringLiteral("1000.25"));
    // Unlike the centre, the radius keeps its decimals, and they reach the layer: 1000.25 / 4 is
    // 250.0625.
    EXPECT_FLOAT_EQ(ed->Circles().value(p.big).radius, 1000.25f);
    EXPECT_NEAR(ed->Layer()->Radius(), 250.0625, 1e-3);
    // A typed radius takes the centre boxes as shown, decimals included.
    EXPECT_EQ(ed->Circles().value(p.big).coffX, -10.75);
}

TEST(PicturesCircularCrop, ApplyToAllOkAndRestore)
{
    Pictures &p = pictures();
    Editor e;
    WCircularCropSettings *ed = e.editor.get();
    setCircle(p.big, 2800, 20, -12, 1.0);
    setCircle(p.small, 300, 0, 0, 1.0);
    setCircle(p.mid, 1200, 0, 0, 1.0);
    ed->SetImageDefs(listOf({p.big, p.small, p.mid}));
    testing::internal::CaptureStdout();
    // Called by name through the meta-object, so the method has to remain a slot or be marked
    // invokable.
    QMetaObject::invokeMethod(ed, "OnPBApplyAllClicked");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WCircularCropSettings::OnPBApplyAllClicked()\n");
    const CropCircle m = ed->Circles().value(p.mid);
    // The numbers of the shown picture are copied in pixels as they are, not scaled to the other
    // picture's size.
    EXPECT_EQ(m.coffX, 20.0);
    EXPECT_EQ(m.coffY, -12.0);
    EXPECT_EQ(m.radius, 2800.0f);
    // Half of mid's own width of 4000. Copying big's 3000 along with the circle would misplace the
    // centre on this picture.
    EXPECT_EQ(m.halfWidth, 2000.0); // its own centre
    EXPECT_TRUE(ed->IsModified());
    testing::internal::CaptureStdout();
    ed->OnOK();
    const std::string out = testing::internal::GetCapturedStdout();
    // The number after "img:" is the position in the list passed in, and mid stands third.
    EXPECT_NE(out.find("img:    2\nradius: 2800\nx:      20\ny:      -12\n"), std::string::npos) << out;
    EXPECT_TRUE(ed->m_modified);
    for (ImageDef *d : {p.big, p.small, p.mid}) {
        EXPECT_EQ(d->fisheyeRadius, 2800.0);
        EXPECT_EQ(d->fisheyeCoffX, 20.0);
        EXPECT_EQ(d->fisheyeCoffY, -12.0);
        EXPECT_EQ(d->fisheyeConfidence(), 1.0);
    }

    // Restore brings the loaded circles back: a following OK writes nothing.
    setCircle(p.big, 7, 7, 7);
    EXPECT_TRUE(ed->OnRestoreDefault());
    EXPECT_EQ(ed->m_sbRadius->value(), 2800.0); // big's loaded circle
    testing::internal::CaptureStdout();
    ed->OnOK();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WCircularCropSettings::OnOK()\n");
    EXPECT_EQ(p.big->fisheyeRadius, 7.0);
    EXPECT_FALSE(ed->m_modified);
}

TEST(PicturesCircularCrop, OkWritesFourLinesPerChangedPicture)
{
    Pictures &p = pictures();
    Editor e;
    WCircularCropSettings *ed = e.editor.get();
    setCircle(p.big, 1500, 20, -12, 1.0);
    setCircle(p.small, 300, 1, 2, 1.0);
    setCircle(p.mid, 1200, 0, 0, 1.0);
    ed->SetImageDefs(listOf({p.big, p.small, p.mid}));
    // This edits big, the first picture of the list, which SetImageDefs has already shown.
    type(ed->m_sbRadius, QStringLiteral("1600"));
    ed->ShowImageDef(p.mid);
    type(ed->m_sbY, QStringLiteral("-30"));
    testing::internal::CaptureStdout();
    ed->OnOK();
    // Changes to two pictures are kept while switching between them and written together in list
    // order. Picture 1 was not edited, so it has no block.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WCircularCropSettings::OnOK()\n"
              "img:    0\nradius: 1600\nx:      20\ny:      -12\n"
              "img:    2\nradius: 1200\nx:      0\ny:      -30\n");
    EXPECT_EQ(p.small->fisheyeCoffX, 1.0);
    EXPECT_EQ(p.mid->fisheyeCoffY, -30.0);
}

TEST(PicturesCircularCrop, DraggingTheCircleFillsTheBoxesAndTheMaskColourCarriesOver)
{
    Pictures &p = pictures();
    auto e = std::make_unique<Editor>();
    WCircularCropSettings *ed = e->editor.get();
    setCircle(p.small, 200, 0, 0, 1.0);
    ed->SetImageDefs(listOf({p.small}));
    QWidget *w = ed->View()->ViewWidget();
    auto send = [&](QEvent::Type t, QPointF image, Qt::MouseButton b, Qt::MouseButtons bs) {
        // Converts from preview pixels to widget pixels, so the events hit the circle whatever the
        // zoom. Rounding to whole widget pixels can change the distance slightly.
        const QPoint at = ed->Layer()->ImageToWidget(image).toPoint();
        QMouseEvent ev(t, at, w->mapToGlobal(at), b, bs, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    };
    const QPointF c = ed->Layer()->Center();
    send(QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    // As Qt defines it, a move carries no button of its own; the held left button is passed in the
    // set of pressed buttons.
    send(QEvent::MouseMove, c + QPointF(30, -20), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, c + QPointF(30, -20), Qt::LeftButton, Qt::NoButton);
    // The distance really moved is measured instead of assuming 30, because of the rounding in
    // send. This picture has preview factor 1, so layer and box values compare directly.
    const double moved = ed->Layer()->Center().x() - c.x();
    EXPECT_NEAR(ed->m_sbX->value(), moved, 0.01);
    // The integer division gives 341, which matches the centre the editor uses for a height of
    // 683.
    EXPECT_NEAR(ed->m_sbY->value(), ed->Layer()->Center().y() - 683 / 2, 0.01);
    EXPECT_NEAR(ed->m_sbRadius->value(), 200.0, 0.01);
    // The boxes' handlers did not run: the centre keeps its decimals.
    EXPECT_EQ(ed->Circles().value(p.small).coffX, ed->m_sbX->value());
    EXPECT_TRUE(ed->Circles().value(p.small).changed);

    // The mask colour: the default, then the last editor's, also after Cancel.
    EXPECT_EQ(ed->m_wcAlpha->value(), QColor(0, 0, 0, 128));
    EXPECT_EQ(ed->Layer()->ColorMask(), QColor(0, 0, 0, 128));
    // Changes the alpha alone, from 128 to 40, and the layer has to take it over at once.
    ed->m_wcAlpha->SetValue(QColor(0, 0, 0, 40));
    EXPECT_EQ(ed->Layer()->ColorMask(), QColor(0, 0, 0, 40));
    EXPECT_TRUE(ed->OnCancel());
    ZSettingsManager *store = e->settings.store.get();
    // The editor is gone before the store is read, so the colour must have been saved by then. The
    // settings in e live on for the next editor.
    e->editor.reset();
    EXPECT_EQ(store->colorValue(QStringLiteral("UICircularCropSettings/m_wcAlpha")), QColor(0, 0, 0, 40));
    WCircularCropSettings next;
    EXPECT_EQ(next.m_wcAlpha->value(), QColor(0, 0, 0, 40));
    EXPECT_EQ(next.Layer()->ColorMask(), QColor(0, 0, 0, 40));
}

TEST(PicturesCircularCrop, UnreadablePictureShowsNothingAndTheNextStillShows)
{
    QTemporaryDir dir;
    const QString gonePath = writeFisheye(dir, QStringLiteral("gone.jpg"), 800, 600, 250, 0, 0);
    // The description has to be read while the file still exists. With the file removed
    // afterwards, it is the loading of the picture for display that fails.
    ImageDef *gone = load(gonePath);
    ImageDef *fine = load(writeFisheye(dir, QStringLiteral("fine.jpg"), 800, 600, 250, 0, 0));
    ASSERT_TRUE(gone && fine);
    ASSERT_TRUE(QFile::remove(gonePath));
    Editor e;
    WCircularCropSettings *ed = e.editor.get();
    // The view reports the unreadable file in a box: answer it.
    QTimer::singleShot(0, [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top))
                box->accept();
    });
    ed->SetImageDefs(listOf({gone, fine}));
    // The updating state has to end on the failure path too, or the editor would remain in it for
    // the next picture.
    EXPECT_FALSE(ed->IsUpdating());
    EXPECT_EQ(ed->View()->CurrentImage(), nullptr);
    EXPECT_EQ(ed->Circles().value(gone).radius, 0.0f);
    ed->ShowImageDef(fine);
    EXPECT_EQ(ed->View()->CurrentImage(), fine);
    // A loose lower bound: the disc has radius 250, and the detector stays somewhat inside it.
    EXPECT_GT(ed->m_sbRadius->value(), 200.0);
}

namespace {
// Notes the pictures the list panel asks to show.
class ListProbe : public UIImageDefListSettings
{
public:
    // Kept in call order with repeats and nulls, so a test sees each request and not just the
    // latest.
    QList<ImageDef *> shown;
    int applied = 0;
    void ShowImage(ImageDef *picture) override { shown << picture; }
    void ApplyAll() override { ++applied; }
    bool OnOK() override { return true; }
    bool OnCancel() override { return false; }
    bool OnRestoreDefault() override { return true; }
};
} // namespace

TEST(PicturesImageDefList, NavigationWrapsAndShowsOnlyOnRealChanges)
{
    Pictures &p = pictures();
    ListProbe panel;
    auto *prev = panel.findChild<QToolButton *>(QStringLiteral("QToolButton_Prev"));
    auto *next = panel.findChild<QToolButton *>(QStringLiteral("QToolButton_Next"));
    auto *combo = panel.findChild<QComboBox *>(QStringLiteral("comboBoxImageDef"));
    auto *all = panel.findChild<QPushButton *>(QStringLiteral("pushButtonApplyAll"));
    ASSERT_TRUE(prev && next && combo && all);
    EXPECT_EQ(prev->toolTip(), QStringLiteral("Prev"));
    EXPECT_EQ(next->toolTip(), QStringLiteral("Next"));
    EXPECT_EQ(all->text(), QStringLiteral("Apply to all images"));
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Form"));

    // Empty: nothing.
    QTest::mouseClick(prev, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_TRUE(panel.shown.isEmpty());

    panel.SetImageDefs(listOf({p.big, p.small, p.mid}));
    // Setting a list shows its first picture without any click.
    EXPECT_EQ(panel.shown, QList<ImageDef *>({p.big}));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("small.jpg"));
    // Back from index 0 wraps to the last, 2, and forward from there wraps to 0.
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_EQ(combo->currentIndex(), 2);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(combo->currentIndex(), 0);
    // One entry from SetImageDefs and one for each click: a change of index asks for its picture
    // exactly once.
    EXPECT_EQ(panel.shown, QList<ImageDef *>({p.big, p.mid, p.big}));
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(panel.applied, 1);
    EXPECT_TRUE(QMetaObject::invokeMethod(&panel, "OnOK"));

    // One picture: the index never changes, nothing is shown again.
    panel.shown.clear();
    panel.SetImageDefs(listOf({p.small}));
    QTest::mouseClick(prev, Qt::LeftButton);
    QTest::mouseClick(next, Qt::LeftButton);
    // The single entry comes from SetImageDefs; both clicks wrap from index 0 to 0.
    EXPECT_EQ(panel.shown, QList<ImageDef *>({p.small}));
}

TEST(PicturesImageDefList, DeletedPictureArrivesAsNull)
{
    QTemporaryDir dir;
    ImageDef *a = load(writeFisheye(dir, QStringLiteral("a.jpg"), 64, 48, 20, 0, 0));
    ImageDef *b = load(writeFisheye(dir, QStringLiteral("b.jpg"), 64, 48, 20, 0, 0));
    ListProbe panel;
    panel.SetImageDefs(listOf({a, b}));
    // The entry stays in the list with its guarded pointer now null. Next still steps onto it, so
    // an override of ShowImage has to accept null.
    delete b;
    QTest::mouseClick(panel.findChild<QToolButton *>(QStringLiteral("QToolButton_Next")), Qt::LeftButton);
    EXPECT_EQ(panel.shown, QList<ImageDef *>({a, nullptr}));
}

TEST(PicturesCircularCropPanel, HostsTheEditorAndKeepsItsEdits)
{
    Pictures &p = pictures();
    ViewsTest::TempSettings settings;
    // The stored 1500 differs from the 1400 typed below, so the later checks can tell a kept edit
    // from a circle read again from the picture.
    setCircle(p.big, 1500, 20, -12, 1.0);
    setCircle(p.mid, 1200, 0, 0, 1.0);
    UICircularCropSettings panel;
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Circular crop"));
    panel.SetImageDefs(listOf({p.big}));
    type(panel.Editor()->m_sbRadius, QStringLiteral("1400"));
    // A second list with one more picture keeps the edit and shows the first.
    panel.SetImageDefs(listOf({p.mid, p.big}));
    EXPECT_EQ(panel.Editor()->View()->CurrentImage(), p.mid);
    // The edit has not been written to the picture yet, so it can come only from the working
    // circles kept across the change of list.
    EXPECT_EQ(panel.Editor()->Circles().value(p.big).radius, 1400.0f);
    QTest::mouseClick(panel.findChild<QToolButton *>(QStringLiteral("QToolButton_Next")), Qt::LeftButton);
    // Next moved from mid to big. This matters for the step below, as Apply to all takes the
    // circle of the picture shown.
    EXPECT_EQ(panel.Editor()->m_sbRadius->value(), 1400.0);
    // Apply to all from the panel's button, OK by name writes both.
    QTest::mouseClick(panel.findChild<QPushButton *>(QStringLiteral("pushButtonApplyAll")), Qt::LeftButton);
    bool ok = false;
    testing::internal::CaptureStdout();
    // The returned bool says whether a method of that name could be called, while ok receives what
    // OnOK itself returned.
    EXPECT_TRUE(QMetaObject::invokeMethod(&panel, "OnOK", Q_RETURN_ARG(bool, ok)));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    // mid was stored with 1200 and not edited by itself, so 1400 shows that the applied circle
    // went through to the picture.
    EXPECT_EQ(p.mid->fisheyeRadius, 1400.0);
    EXPECT_TRUE(QMetaObject::invokeMethod(&panel, "OnCancel", Q_RETURN_ARG(bool, ok)));
    EXPECT_TRUE(ok);
}
