// The image properties panel: rows, editing, OK and the support report.
#include "Vistamer2/pictures/UICameraModel.h"
#include "Vistamer2/pictures/UIImageDefSettings.h"
#include "Vistamer2/pictures/UILensIDSettings.h"
#include "Vistamer2/views/ViewSettings.h"
#include "Vistamer2/views/WComboBox2.h"
#include "Vistamer2/views/WTree.h"
#include "ZImage/picture/ImageDef.h"
#include "ZTools/ZSettingsManager.h"
#include "Zui/ZuiTestSupport.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// Drives the image settings panel with made-up picture records and checks its rows, its boxes,
// what OK writes back, and the support mails. The helpers build records, a camera table and a
// settings store in a temporary folder, and the tests then edit rows or boxes and call the panel's
// slots by name. Settings and the mailto handler are shared by the whole process, so the helper
// objects install them when built and remove them when destroyed. A helper therefore has to exist
// before the panel that relies on it and outlive it. Mails land in a list instead of opening a
// mail program.
class MailCatcher : public QObject
{
    Q_OBJECT
public:
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "mail"); }
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> mails;
public slots:
    void mail(const QUrl &url) { mails << url; }
};

// A settings store with the support mailbox set (or not).
struct Store
{
    // With mailbox false neither support key is written, which is how tests get a panel that has
    // nowhere to send a report.
    explicit Store(bool mailbox = true) : store(std::make_unique<ZSettingsManager>(dir.filePath(QStringLiteral("s.ini"))))
    {
        if (mailbox) {
            store->setValue(QStringLiteral("support/mailbox"), QStringLiteral("cameras@example.org"));
            store->setValue(QStringLiteral("support/contactPage"), QStringLiteral("https://example.org/contact"));
        }
        setViewSettings(store.get());
    }
    // The shared settings pointer is cleared here, before the members are destroyed, so nothing
    // can reach the store through it once it is freed.
    ~Store() { setViewSettings(nullptr); }
    // Declared before the store on purpose: members are built in this order and destroyed in
    // reverse, so the folder exists when the ini path is made and is removed after the store is
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<ZSettingsManager> store;
};

// Three model names of the first maker begin alike, so a lookup that stops at a shared prefix
// would pick the wrong entry and perhaps the wrong crop factor. The other maker has a single
// model, so choosing that brand settles the model too.
QList<CameraProperties::CameraProperty> cameras()
{
    return {{"Nikon", "D70", 1.5f}, {"Nikon", "D700", 1.0f}, {"Nikon", "D7000", 1.5f}, {"Canon", "EOS 5D", 1.0f}};
}

// The caller owns the record; panels get bare pointers to it. Speed is in seconds, so 0.004 shows
// as 1/250. A focal of 0 stands for a picture without data.
std::unique_ptr<ImageDef> picture(const char *path, double focal, double speed, double aperture, int lens,
                                  const char *maker = "NIKON CORPORATION", const char *model = "NIKON D7000",
                                  const char *lensId = "")
{
    auto def = std::make_unique<ImageDef>();
    def->path = QString::fromUtf8(path);
    def->exif.maker = QString::fromUtf8(maker);
    def->exif.model = QString::fromUtf8(model);
    def->exif.focal35mm = focal;
    def->exif.speed = speed;
    def->exif.aperture = aperture;
    def->exif.lensId = QString::fromUtf8(lensId);
    // The same crop factor for every record; with a focal of 27 it gives the 18 mm lens focal that
    // the tests start from.
    def->exif.sensorScale = 1.5;
    // Derived from the focal, so a record made with focal 0 starts as unknown, and a test can tell
    // whether OK turned it into a known one.
    def->hasExif = focal != 0;
    def->lensModel = lens;
    return def;
}

// Finds a row by its exact file name in column 0. It returns null when there is none, so callers
// assert on the result before reading cells where the rows themselves are under test.
QTreeWidgetItem *row(WTree *tree, const QString &file)
{
    const auto found = tree->findItems(file, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// Member order matters: the panel is declared after the store and the pictures, so it is destroyed
// first, while the settings and records it points to still exist.
struct Panel
{
    Store store{false};
    std::unique_ptr<ImageDef> a = picture("/p/a.jpg", 27, 0.004, 8, 0);
    // No focal, speed or aperture: the row whose number cells must stay empty. It is also the one
    // fisheye picture at the start.
    std::unique_ptr<ImageDef> b = picture("/p/b.jpg", 0, 0, 0, 1);
    std::unique_ptr<ImageDef> c = picture("/p/c.jpg", 10.5, 0.5, 2.8, 2);
    std::unique_ptr<UIImageDefSettings> panel;
    WTree *tree = nullptr;
    Panel()
    {
        // The list holds QPointers, which turn null when a picture is deleted, so the panel can
        // notice a record that went away while it was open.
        panel = std::make_unique<UIImageDefSettings>(QList<QPointer<ImageDef>>{a.get(), b.get(), c.get()}, cameras());
        tree = panel->findChild<WTree *>(QStringLiteral("m_twImageDef"));
        panel->show();
    }
    QDoubleSpinBox *spin(const char *name) const { return panel->findChild<QDoubleSpinBox *>(QLatin1String(name)); }
};

} // namespace

TEST(PicturesImagePanel, RowsShowTheRecordsAndOkUntouchedWritesNothing)
{
    Panel p;
    ASSERT_TRUE(p.tree);
    ASSERT_TRUE(p.panel->findChild<WComboBox2 *>(QStringLiteral("m_wcbSensorScale")));
    ASSERT_EQ(p.tree->topLevelItemCount(), 3);
    QTreeWidgetItem *a = row(p.tree, "a.jpg"), *b = row(p.tree, "b.jpg"), *c = row(p.tree, "c.jpg");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->text(1), "27.00");
    EXPECT_EQ(a->text(2), "1/250");
    EXPECT_EQ(a->text(3), "8.0");
    EXPECT_EQ(a->text(4), "Nikon-D7000");
    // An absent value has to be missing in both forms: an empty text for the eye and no number
    // under the role where the cell keeps its value. A stored 0 would look like real data.
    for (int column : {1, 2, 3}) {
        EXPECT_EQ(b->text(column), "");
        EXPECT_FALSE(b->data(column, Qt::UserRole + 10).isValid());
    }
    EXPECT_EQ(b->text(5), "Fisheye");
    EXPECT_EQ(c->text(5), "Equirectangular");
    // The first picture sets the boxes: 27 mm at a crop factor of 1.5.
    EXPECT_DOUBLE_EQ(p.spin("m_sbFocal35mm")->value(), 27.0);
    // The lens focal is worked back from the 35 mm one: 27 / 1.5 = 18.
    EXPECT_DOUBLE_EQ(p.spin("m_sbFocalLens")->value(), 18.0);
    EXPECT_EQ(p.panel->GetFisheyeImageDefs(), QList<QPointer<ImageDef>>{p.b.get()});
    ZuiTest::screenshot(p.panel.get(), QStringLiteral("pictures_image_panel"));

    auto *box = p.panel->findChild<WComboBox2 *>(QStringLiteral("m_wcbSensorScale"));
    // The camera chooser lives in the popup of the sensor scale box, so the popup has to be open
    // before its visibility can be checked.
    box->showPopup();
    EXPECT_TRUE(p.panel->m_cameraModel->findChild<QComboBox *>(QStringLiteral("m_cbBrand")));
    EXPECT_TRUE(p.panel->m_cameraModel->findChild<QComboBox *>(QStringLiteral("m_cbModel")));
    EXPECT_TRUE(p.panel->m_cameraModel->isVisible());
    ZuiTest::screenshot(p.panel->m_cameraModel, QStringLiteral("pictures_image_panel_chooser"));
    box->hidePopup();

    // Called by name through the meta-object system, so OnOK has to remain a slot or an invokable
    // method. Nothing was edited before this call, so all three change flags must stay false.
    QMetaObject::invokeMethod(p.panel.get(), "OnOK");
    EXPECT_FALSE(p.panel->m_exifChanged);
    EXPECT_FALSE(p.panel->m_focaleChanged);
    EXPECT_FALSE(p.panel->m_lensmodelChanged);
    // A picture without focal data is not made a known one.
    EXPECT_FALSE(p.b->hasExif);
    EXPECT_EQ(p.c->lensModel, 2);
    EXPECT_DOUBLE_EQ(p.b->exif.focal35mm, 0.0);
}

TEST(PicturesImagePanel, BoxesRewriteAllRowsOrTheSelectionAndOkWritesThem)
{
    Panel p;
    QTreeWidgetItem *a = row(p.tree, "a.jpg"), *b = row(p.tree, "b.jpg"), *c = row(p.tree, "c.jpg");
    QSignalSpy changed(p.panel.get(), &UIImageDefSettings::Changed);
    // No selection: every row takes the new 35 mm focal (20 mm x 1.5).
    p.spin("m_sbFocalLens")->setValue(20);
    // The picture that had no focal takes the value as well, so its cell goes from empty to 30.00.
    for (auto *r : {a, b, c})
        EXPECT_EQ(r->text(1), "30.00");
    EXPECT_FALSE(changed.isEmpty());
    // A selection: only its rows.
    QTest::mouseClick(p.tree->viewport(), Qt::LeftButton, {}, p.tree->visualItemRect(b).center());
    ASSERT_TRUE(b->isSelected());
    p.spin("m_sbWideConvertor")->setValue(2);
    // Lens focal x crop factor x converter: 20 x 1.5 x 2 = 60. The unselected row keeps the 30 it
    // got before.
    EXPECT_EQ(b->text(1), "60.00");
    EXPECT_EQ(a->text(1), "30.00");
    // A camera from the chooser goes into the selected row only.
    auto *brand = p.panel->m_cameraModel->findChild<QComboBox *>(QStringLiteral("m_cbBrand"));
    // Setting the brand is enough, because the table has one model for it, which the chooser then
    // takes along with its crop factor of 1.0.
    brand->setCurrentText(QStringLiteral("Canon"));
    EXPECT_EQ(b->text(4), "Canon-EOS 5D");
    EXPECT_EQ(a->text(4), "Nikon-D7000");

    QMetaObject::invokeMethod(p.panel.get(), "OnOK");
    EXPECT_TRUE(p.panel->m_exifChanged);
    EXPECT_TRUE(p.panel->m_focaleChanged);
    EXPECT_FALSE(p.panel->m_lensmodelChanged);
    EXPECT_DOUBLE_EQ(p.a->exif.focal35mm, 30.0);
    // Giving this picture a focal made it a known one; compare the untouched OK, which leaves the
    // flag false.
    EXPECT_TRUE(p.b->hasExif);
    // The new camera's crop factor replaces 1.5, so the same lens and converter now give 20 x 1.0
    // x 2 = 40 instead of 60.
    EXPECT_DOUBLE_EQ(p.b->exif.focal35mm, 20.0 * 1.0 * 2.0);
    EXPECT_EQ(p.b->exif.maker, "Canon");
    EXPECT_EQ(p.b->exif.model, "EOS 5D");
    EXPECT_DOUBLE_EQ(p.b->exif.sensorScale, 1.0);
    // The row shows the table's spelling of the maker, but the record keeps its own text because
    // this row's camera was not changed.
    EXPECT_EQ(p.a->exif.maker, "NIKON CORPORATION");
}

TEST(PicturesImagePanel, CellEditsCopyToTheSelectionAndBadTextKeepsValues)
{
    Panel p;
    QTreeWidgetItem *a = row(p.tree, "a.jpg"), *b = row(p.tree, "b.jpg"), *c = row(p.tree, "c.jpg");
    a->setSelected(true);
    b->setSelected(true);
    QSignalSpy changed(p.panel.get(), &UIImageDefSettings::Changed);
    a->setText(3, QStringLiteral("5.6"));
    // One edited cell is copied to the other selected row, as text and as the number behind it;
    // the third row is not selected and keeps 2.8.
    EXPECT_EQ(b->text(3), "5.6");
    EXPECT_DOUBLE_EQ(b->data(3, Qt::UserRole + 10).toDouble(), 5.6);
    EXPECT_EQ(c->text(3), "2.8");
    // A text that is no number leaves the values alone.
    a->setText(2, QStringLiteral("fast"));
    // The number behind the cell survives a bad text, and the bad text gives the other selected
    // row no value either: its speed stays absent.
    EXPECT_DOUBLE_EQ(a->data(2, Qt::UserRole + 10).toDouble(), 0.004);
    EXPECT_FALSE(b->data(2, Qt::UserRole + 10).isValid());
    // A row set to Fisheye joins the fisheye pictures.
    changed.clear();
    // With this row out of the selection the edit touches a single cell, which must raise exactly
    // one Changed signal. The list then holds two pictures, since this one was a fisheye already.
    b->setSelected(false);
    a->setText(5, QStringLiteral("Fisheye"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(p.panel->GetFisheyeImageDefs().size(), 2);

    // A typed sensor scale of 0 or text is refused; the rows still get the 35 mm focal.
    auto *edit = p.panel->findChild<WComboBox2 *>(QStringLiteral("m_wcbSensorScale"))->lineEdit();
    for (const char *typed : {"0", "abc"}) {
        SCOPED_TRACE(typed);
        // Emptied first, so that the typed characters stand alone. After each refusal the box is
        // back at 1.5 and the row at 18 x 1.5 = 27.00, which the next round starts from.
        edit->clear();
        QTest::keyClicks(edit, typed);
        EXPECT_EQ(edit->text(), "1.5");
        EXPECT_EQ(a->text(1), "27.00");
    }
    // The key is added to the restored 1.5, which makes 1.52, and 18 x 1.52 = 27.36.
    QTest::keyClicks(edit, "2");  // "1.52"
    EXPECT_EQ(a->text(1), QStringLiteral("27.36"));
    // A converter of 0 is refused.
    p.spin("m_sbWideConvertor")->setValue(0);
    // The box falls back to 1, the factor that changes nothing, so the focal stays at 27.36 and
    // does not drop to 0.
    EXPECT_DOUBLE_EQ(p.spin("m_sbWideConvertor")->value(), 1.0);
    EXPECT_EQ(a->text(1), QStringLiteral("27.36"));

    // A picture destroyed while the panel is open is skipped by OK.
    p.c.reset();
    QMetaObject::invokeMethod(p.panel.get(), "OnOK");
    EXPECT_TRUE(p.panel->m_lensmodelChanged);
    EXPECT_EQ(p.a->lensModel, 1);
    EXPECT_DOUBLE_EQ(p.a->exif.aperture, 5.6);
    EXPECT_DOUBLE_EQ(p.b->exif.aperture, 5.6);
    EXPECT_EQ(p.panel->GetFisheyeImageDefs().size(), 2);
}

namespace {
// One picture and the outcome expected when a panel opens on it. The flags asksCamera, asksLens
// and mails are results to check; answerYes is the reply given to the camera question.
struct SupportCase
{
    const char *name;
    const char *maker;
    const char *model;
    const char *lensId;
    bool answerYes;
    bool asksCamera;
    bool asksLens;
    bool mails;
};
} // namespace

TEST(PicturesImagePanel, SupportCheckAsksAndMailsWhatTheTablesLack)
{
    // A listed camera or an empty maker raises no question. A lens id of 0, above the range or not
    // a number falls back to the camera question, while a usable but unlisted id asks for the lens
    // instead, never both. A mail goes out on Yes or once the lens dialog is accepted.
    const SupportCase cases[] = {
        {"camera known", "NIKON CORPORATION", "NIKON D7000", "", true, false, false, false},
        {"camera missing, No", "A&B #1", "X 1", "", false, true, false, false},
        {"camera missing, Yes", "A&B #1", "X 1", "", true, true, false, true},
        {"no maker", "", "X 1", "", true, false, false, false},
        {"lens id 0", "A&B #1", "X 1", "0 12", false, true, false, false},
        {"lens id 3000", "A&B #1", "X 1", "3000", false, true, false, false},
        {"lens id text", "A&B #1", "X 1", "abc", false, true, false, false},
        {"lens missing", "A&B #1", "X 1", "162 14", true, false, true, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Store store;
        MailCatcher catcher;
        auto def = picture("/p/a.jpg", 27, 0, 0, 0, k.maker, k.model, k.lensId);
        // Has to exist before the panel is built: the question comes up inside the panel's
        // constructor, and with nobody to answer it the test would hang there.
        ZuiTest::MessageBoxAnswer answer(k.answerYes ? QMessageBox::Yes : QMessageBox::No);
        int lensAsked = 0;
        QTimer lensTimer;
        // The lens dialog blocks the constructor, but its own event loop still runs this timer,
        // which fills the dialog in and accepts it. Ticks that find no visible lens dialog do
        // nothing, so the count is the number of dialogs answered.
        QObject::connect(&lensTimer, &QTimer::timeout, [&] {
            auto *d = qobject_cast<UILensIDSettings *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            ++lensAsked;
            d->findChild<QLineEdit *>(QStringLiteral("m_leLensDescription"))->setText(QStringLiteral("Lens & co"));
            d->findChild<QDialogButtonBox *>(QStringLiteral("m_bBox"))->button(QDialogButtonBox::Ok)->click();
        });
        lensTimer.start(10);
        // The support check runs in this constructor; the panel is never shown, and the results
        // are ready on the next line.
        UIImageDefSettings panel({def.get()}, cameras());
        EXPECT_EQ(answer.asked, k.asksCamera ? 1 : 0);
        if (k.asksCamera) {
            EXPECT_EQ(answer.title, "Camera not in database");
        }
        EXPECT_EQ(lensAsked, k.asksLens ? 1 : 0);
        // An assertion and not an expectation, because the code below takes the first mail and an
        // empty list has none.
        ASSERT_EQ(catcher.mails.size(), k.mails ? 1 : 0);
        if (!k.mails)
            continue;
        const QUrl &mail = catcher.mails.first();
        EXPECT_EQ(mail.scheme(), "mailto");
        EXPECT_EQ(mail.path(), "cameras@example.org");
        // The maker and the lens description contain & and #, which would cut a query item short
        // or start a fragment if left unescaped in the link. Reading them back whole proves that
        // they were encoded.
        const QUrlQuery query(mail);
        const QString subject = query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        EXPECT_TRUE(body.contains(QStringLiteral("Brand: \"A&B #1\"\nModel: \"X 1\"\nSensorScale: \"1.5\"\n"))) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("https://example.org/contact\n\n")));
        if (k.asksLens) {
            EXPECT_EQ(subject, QStringLiteral("Lens support; 4.4.1.400 ; 162 14;A&B #1;Lens & co;0 "));
            EXPECT_TRUE(body.contains(QStringLiteral("NEW LENSID\n") + QString(40, '=') + "\n162 14;A&B #1;Lens & co;0\n"));
        } else {
            EXPECT_EQ(subject, QStringLiteral("Camera support: 4.4.1.400 ; A&B #1 ; X 1 ;"));
        }
    }
}

TEST(PicturesImagePanel, SupportLinkNeedsAMailboxAndSendsTheCameraReport)
{
    {
        // This block destroys the first store before the second is made, since its destructor
        // clears the shared pointer. The camera is not in the table, yet nothing here could answer
        // a question: without a mailbox the constructor must not ask one.
        Store store(false);
        auto def = picture("/p/a.jpg", 27, 0, 0, 0, "Unknown", "Cam");
        UIImageDefSettings panel({def.get()}, cameras());
        panel.show();
        EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("m_lbSupport"))->text(), "");
    }
    Store store;
    MailCatcher catcher;
    // A camera from the table, so building the panel sends nothing and the one mail counted below
    // comes from the link.
    auto def = picture("/p/a.jpg", 27, 0, 0, 0);
    UIImageDefSettings panel({def.get()}, cameras());
    panel.show();
    auto *label = panel.findChild<QLabel *>(QStringLiteral("m_lbSupport"));
    // The link text carries its colour as inline style, so the expected value is taken from the
    // label's palette and follows whatever theme the test runs under.
    const QString colour = label->palette().color(QPalette::WindowText).name();
    EXPECT_TRUE(label->text().startsWith("If your camera is not included to the database, send a log to "));
    EXPECT_TRUE(label->text().contains(QStringLiteral("<a href=\"mailto:cameras@example.org\">")));
    EXPECT_TRUE(label->text().contains(QStringLiteral("color:%1;").arg(colour)));
    ZuiTest::screenshot(&panel, QStringLiteral("pictures_image_panel_support_link"));
    QMetaObject::invokeMethod(&panel, "OnSupportActivated", Q_ARG(QString, QString()));
    ASSERT_EQ(catcher.mails.size(), 1);
    EXPECT_TRUE(QUrlQuery(catcher.mails.first()).queryItemValue("subject", QUrl::FullyDecoded).startsWith("Camera support:"));
}

TEST(PicturesImagePanel, RestoreDefaultDropsEditsAndOnlyAShownPanelStoresItsHeader)
{
    Store store(false);
    const QString key = QStringLiteral("UIImageDefSettings/twImageDef");
    // A marker, not a real header state: if it is still there afterwards, no panel has written to
    // the key.
    store.store->setValue(key, QByteArray("kept"));
    auto def = picture("/p/a.jpg", 27, 0.004, 8, 0);
    {
        // Built and destroyed without being shown, and so must leave the stored header alone.
        UIImageDefSettings hidden({def.get()}, cameras());
    }
    EXPECT_EQ(store.store->value(key, QByteArray()), QByteArray("kept"));
    {
        UIImageDefSettings panel({def.get()}, cameras());
        panel.show();
        auto *tree = panel.findChild<WTree *>(QStringLiteral("m_twImageDef"));
        panel.findChild<QDoubleSpinBox *>(QStringLiteral("m_sbWideConvertor"))->setValue(2);
        // The doubled converter gives 27 x 2 = 54; restoring must bring back both the row and the
        // box, or the next edit would start from a stale factor.
        EXPECT_EQ(tree->topLevelItem(0)->text(1), "54.00");
        QMetaObject::invokeMethod(&panel, "OnRestoreDefault");
        EXPECT_EQ(tree->topLevelItem(0)->text(1), "27.00");
        EXPECT_DOUBLE_EQ(panel.findChild<QDoubleSpinBox *>(QStringLiteral("m_sbWideConvertor"))->value(), 1.0);
    }
    // Read after the block, when the shown panel has been destroyed and has had its chance to
    // store the header over the marker.
    EXPECT_NE(store.store->value(key, QByteArray()), QByteArray("kept"));
}

#include "ImagePropertiesTest.moc"
