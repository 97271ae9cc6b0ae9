// Projects whose numbers lie outside their ranges, or tag-text projects that
// lost their end, opened through the main window: each is refused with one
// box naming the file and the value (or saying the file is cut short), and no
// card is made; a sound project opened the same way makes its card.
#include "PanoCardsFixture.h"
#include "fuzz/FuzzProjectChecks.h"

#include "VistamerKernel/panodef/PanoDef.h"
#include "Zui/ZuiTestSupport.h"
#include "common/DamagedFiles.h"
#include "common/DamagedProjects.h"
#include "common/WholeTempPaths.h"

#include <QDomDocument>
#include <QMessageBox>
#include <QTest>

using VoxTest::PanoCards;

namespace {

// Notes the text of each message box that opens and answers it, with a
// screenshot of the first box of each name given.
class RefusalBoxes : public QObject
{
public:
    RefusalBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!shot.isEmpty()) {
                ZuiTest::screenshot(box, shot);
                shot.clear();
            }
            texts << VoxTest::wholeTempPaths(box->text());
            box->done(QMessageBox::Ok);
        });
        m_timer.start(10);
    }
    QStringList texts;
    QString shot; // the name of the next box's screenshot

private:
    QTimer m_timer;
};

struct OpeningRefusedValues : PanoCards
{
    VistamerQT *window() const { return VistamerApp::mainWindow(); }

    // A project of three pictures saved in the given form.
    QString saved(const QString &name, bool tagText)
    {
        PanoDef *def = VoxTest::makeDefinition(dir, QString(), 3, QFileInfo(name).completeBaseName() + '_');
        const QString file = path(name);
        QString error;
        EXPECT_TRUE(def->SaveProject(file, tagText, &error)) << qPrintable(error);
        delete def;
        return file;
    }

    // Opens `file` as File > Open does; the box's text, or empty when a card
    // was made (then checked sound and closed again).
    QString openThroughTheWindow(const QString &file, RefusalBoxes &boxes)
    {
        const int before = boxes.texts.size();
        window()->OpenProjects({file});
        const bool ended = QTest::qWaitFor(
            [&] {
                return boxes.texts.size() > before
                    || (!VistamerApp::panosManager()->isRunning() && !view()->Cards().isEmpty());
            },
            30000);
        EXPECT_TRUE(ended) << file.toStdString();
        if (boxes.texts.size() > before)
            return boxes.texts.last();
        for (UIPano *card : view()->Cards()) {
            waitIdle(card);
            if (Pano *pano = card->pano()) {
                QMutexLocker lock(&pano->definition->mutex);
                EXPECT_EQ(VoxFuzz::unsoundOpened(*pano->definition), "") << file.toStdString();
            }
            card->OnClose();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view()->Cards().isEmpty(); }, 10000));
        return QString();
    }
};

// Replaces the first `from` of the file's text by `to`.
void edit(const QString &file, const QString &from, const QString &to)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    const int at = text.indexOf(from);
    ASSERT_GE(at, 0) << from.toStdString();
    text.replace(at, from.size(), to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

} // namespace

TEST_F(OpeningRefusedValues, OutOfRangeValuesAndCutFilesAreRefusedByName)
{
    const QString cannot = QStringLiteral("The project %1 cannot be read: %2.");
    struct Case
    {
        const char *name;
        bool tagText;
        QString from, to;
        QString fault; // empty: a card
    };
    const Case cases[] = {
        {"fisheye-inf.pano", false, "type=\"0\" xnMin", "type=\"9\" xnMin",
         ""}, // a fisheye with its default field of view opens
        {"fisheye-inf.pano", false, "<params/>", "<params param0=\"inf\"/>",
         "the element projection/params has param0 = inf, which is not a number from 0.02 to 2"},
        {"fisheye-huge.pano", false, "type=\"0\" xnMin", "type=\"9\" xnMin", ""},
        {"fisheye-huge.pano", false, "<params/>", "<params param0=\"1e308\"/>",
         "the element projection/params has param0 = 1e308, which is not a number from 0.02 to 2"},
        {"planar-inf.pano", false, "type=\"0\" xnMin", "type=\"2\" xnMin", ""},
        {"planar-inf.pano", false, "<params/>", "<params param0=\"inf\"/>",
         "the element projection/params has param0 = inf, which is not a number from 0 to 0.99"},
        {"crop.pano", false, "xnMin=\"0\" xnMax=\"1\"", "xnMin=\"0.9\" xnMax=\"0.1\"",
         "the element projection has xnMin = 0.9 and xnMax = 0.1, a crop whose minimum does not lie below its "
         "maximum"},
        {"size.pano", false, "nCols=\"800\"", "nCols=\"2147483648\"",
         "the element finalRender has nCols = 2147483648, which is not a whole number from 0 to 10000000"},
        {"tag.pano", true, "<YnMin> 0 </YnMin>", "<YnMin> nan </YnMin>",
         "the element Projection has YnMin = nan, which is not a number from 0 to 1"},
    };
    RefusalBoxes boxes;
    QSet<QString> written;
    for (const Case &c : cases) {
        const QString file = path(QLatin1String(c.name));
        if (!written.contains(file)) {
            saved(c.name, c.tagText);
            written.insert(file);
        }
        edit(file, c.from, c.to);
        boxes.shot =
            c.fault.isEmpty() ? QString() : QStringLiteral("project_refused_%1").arg(QFileInfo(file).baseName());
        const QString text = openThroughTheWindow(file, boxes);
        EXPECT_EQ(text.toStdString(), c.fault.isEmpty() ? std::string() : cannot.arg(file, c.fault).toStdString())
            << c.to.toStdString();
        EXPECT_TRUE(view()->Cards().isEmpty());
    }

    // A tag-text project cut after the second picture's "</Image>" line.
    const QString whole = saved("whole.pano", true);
    QFile f(whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QByteArray part = VoxTest::cutAfterSecondPicture(bytes);
    ASSERT_FALSE(part.isEmpty());
    const QString cut = path("cut.pano");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(part);
    out.close();
    boxes.shot = QStringLiteral("project_refused_cut");
    EXPECT_EQ(openThroughTheWindow(cut, boxes).toStdString(),
              QStringLiteral("The project %1 cannot be read: the file is cut short (line %2, column 1).")
                  .arg(cut)
                  .arg(part.count('\n') + 1)
                  .toStdString());
    EXPECT_TRUE(view()->Cards().isEmpty());
    EXPECT_EQ(openThroughTheWindow(whole, boxes), QString());
}

// Every numeric attribute of the projection, the output settings and the
// first camera of an XML project, set in turn to each value of the sweep and
// opened through the window: refused with a box naming it (a camera value by
// its picture), or opened.
TEST_F(OpeningRefusedValues, SweptValuesAreRefusedByNameOrOpen)
{
    const QString file = saved("sweep.pano", false);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    f.close();
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(original));
    const QDomElement root = doc.documentElement();
    const QList<QDomElement> elements = {
        root.firstChildElement("projection"), root.firstChildElement("finalRender"),
        root.firstChildElement("images").firstChildElement("image").firstChildElement("camera")};
    RefusalBoxes boxes;
    int swept = 0;
    for (QDomElement e : elements) {
        ASSERT_FALSE(e.isNull());
        for (const QString &name : VoxTest::numericAttributes(e)) {
            const QString kept = e.attribute(name);
            for (const char *value : {"nan", "inf", "-1e308", "-1", "2147483648"}) {
                e.setAttribute(name, QLatin1String(value));
                QFile w(file);
                ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
                w.write(doc.toByteArray());
                w.close();
                const QString text = openThroughTheWindow(file, boxes);
                if (!text.isEmpty()) {
                    EXPECT_TRUE(text.startsWith("The project " + file + " cannot "));
                    EXPECT_TRUE(text.contains(name + " = ") || text.contains("the camera of the picture"))
                        << name.toStdString() << " = " << value << ": " << text.toStdString();
                }
                ++swept;
            }
            e.setAttribute(name, kept);
        }
    }
    EXPECT_GT(swept, 100);
    EXPECT_TRUE(view()->Cards().isEmpty());
}
