// Every settings page of the main window's dialog, and the editor's preview
// page, with each of its boxes, sliders and lists at one end of what it
// offers (every format of the render page in turn, with its compressions):
// OK, the settings saved at exit, then a new start. The start reads back
// exactly what the pages stored (a save right after it writes the same
// file), and the pages built again show what was chosen.
#include "Vistamer2/app/UIVistamerAppSettings.h"
#include "Vistamer2/groups/UIDetectionSettings.h"
#include "Vistamer2/pictures/UIImageGlobalSettings.h"
#include "Vistamer2/render/UIRenderSettings.h"
#include "Vistamer2/settings/SettingsTestSupport.h"
#include "Vistamer2/settings/UIOptimizationSettings.h"
#include "Vistamer2/settings/UIPanoSettings.h"
#include "Vistamer2/settings/UIPreviewSettings.h"
#include "VistamerKernel/kernel/GroupDef.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "VistamerKernel/managers/SettingsManager.h"
#include "Zui/Zui.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

namespace {

// One start of the program over a settings file: the kernel's records, the
// toolkit and the application settings, loaded.
struct Start
{
    explicit Start(const QString &ini)
    {
        kernelInit(QStringLiteral("Vistamer Oxel 4.4.1"));
        ZuiInit();
        settings = std::make_unique<SettingsManager>(ini);
        setAppSettings(settings.get());
        settings->Load();
    }
    ~Start()
    {
        qApp->setStyleSheet(styleSheet);
        setAppSettings(nullptr);
        settings.reset();
        ZuiExit();
        kernelExit();
    }
    // The pages of a host, built as it builds them over the global records:
    // the main window's settings dialog, or the editor's own page.
    static std::vector<std::unique_ptr<QWidget>> pages(bool editor)
    {
        std::vector<std::unique_ptr<QWidget>> p;
        if (editor) {
            p.emplace_back(new UIPreviewSettings(nullptr, 32, 0));
            return p;
        }
        p.emplace_back(new UIVistamerAppSettings());
        p.emplace_back(new UIImageGlobalSettings());
        p.emplace_back(new UIDetectionSettings(defaultGroupDatas, defaultPanoDatas));
        p.emplace_back(new UIOptimizationSettings(defaultPanoDatas, nullptr, 0));
        p.emplace_back(new UIPanoSettings(defaultPanoDatas));
        p.emplace_back(new UIRenderSettings(defaultPanoDatas));
        return p;
    }
    // The settings file written at exit, key by key.
    std::map<QString, QVariant> saved() const
    {
        settings->Save();
        settings->sync();
        QSettings file(settings->fileName(), QSettings::IniFormat);
        std::map<QString, QVariant> values;
        for (const QString &key : file.allKeys())
            values[key] = file.value(key);
        values.erase(QStringLiteral("application/cacheMaxFreeMeasured")); // measured at each start
        return values;
    }

    const QString styleSheet = qApp->styleSheet();
    std::unique_ptr<SettingsManager> settings;
};

// What a user can set on a page: the lists, boxes and sliders it shows, in
// the page's own order.
QList<QWidget *> choices(QWidget *page)
{
    QList<QWidget *> found;
    for (QWidget *w : page->findChildren<QWidget *>())
        if ((qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QSlider *>(w))
            && w->isVisibleTo(page))
            found << w;
    return found;
}

// Whether the settings store keeps what the choice shows. Not so: the
// memory in MB beside the share's slider (the share of the memory measured
// at each start), and on the editor's page all but the preview width and
// the history limits (the grid, its colours and the validation choice are
// the editor's own state, which it hands to the page).
bool storeKeeps(QWidget *page, QWidget *w)
{
    if (qobject_cast<UIPreviewSettings *>(page))
        return QStringList{QStringLiteral("m_cbPreviewSize"), QStringLiteral("m_sbLevelLimit"),
                           QStringLiteral("m_sbMemoryLimit")}
            .contains(w->objectName());
    return w->objectName() != QLatin1String("m_spinCacheSize");
}

QString name(QWidget *page, QWidget *w)
{
    return page->metaObject()->className() + QStringLiteral("::") + w->objectName();
}

// A list is taken to its first or last entry as a user does, with the Home
// or End key (which the page hears as a choice); a box or a slider to its
// end.
void setEnd(QWidget *w, bool high)
{
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        QTest::keyClick(c, high ? Qt::Key_End : Qt::Key_Home);
    } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
        s->setValue(high ? s->maximum() : s->minimum());
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
        d->setValue(high ? d->maximum() : d->minimum());
    } else if (auto *l = qobject_cast<QSlider *>(w)) {
        l->setValue(high ? l->maximum() : l->minimum());
    }
}

QVariant shown(QWidget *w)
{
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return s->value();
    if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        return d->value();
    if (auto *l = qobject_cast<QSlider *>(w))
        return l->value();
    return QVariant();
}

// Each choice of each page as it shows, by page and place.
std::vector<std::pair<QString, QVariant>> shownChoices(const std::vector<std::unique_ptr<QWidget>> &pages)
{
    std::vector<std::pair<QString, QVariant>> all;
    for (const auto &page : pages)
        for (QWidget *w : choices(page.get()))
            if (storeKeeps(page.get(), w))
                all.emplace_back(name(page.get(), w), shown(w));
    return all;
}

// The page's OK: the settings pages' accept, the editor page's own.
bool accept(QWidget *page)
{
    if (auto *settingsPage = qobject_cast<ZuiWidgetSettings *>(page))
        return settingsPage->accept();
    bool ok = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(page, "OnOK", Q_RETURN_ARG(bool, ok)));
    return ok;
}

} // namespace

TEST(SettingsPageEnds, StoredEndsComeBackFromASaveAndAStart)
{
    struct Pass
    {
        bool editor; // the editor's page, else the main window's dialog
        bool high;
        int format; // the render page's format list at this entry, then its compressions at `high`'s end
    };
    std::vector<Pass> passes{{false, false, -1}, {false, true, -1}, {true, false, -1}, {true, true, -1}};
    {
        QTemporaryDir probe;
        Start start(probe.filePath(QStringLiteral("probe.ini")));
        UIRenderSettings render(defaultPanoDatas);
        const int formats = render.findChild<QComboBox *>(QStringLiteral("comboBoxFormat"))->count();
        ASSERT_GE(formats, 7);
        for (int f = 0; f < formats; ++f)
            passes.push_back({false, f % 2 == 1, f});
    }
    for (const Pass &pass : passes) {
        const std::string what = std::string(pass.editor ? "editor page, " : "settings dialog, ")
            + (pass.high ? "high ends" : "low ends")
            + (pass.format >= 0 ? ", format entry " + std::to_string(pass.format) : std::string());
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.ini")), second = dir.filePath(QStringLiteral("second.ini"));
        std::map<QString, QVariant> stored;
        std::vector<std::pair<QString, QVariant>> chosen;
        {
            Start start(first);
            start.settings->setValue(QStringLiteral("kernel/gpuEnabled"), false); // no OpenGL check on OK
            SettingsTest::MessageBoxAnswer boxes;
            const auto pages = start.pages(pass.editor);
            for (const auto &page : pages) {
                for (QWidget *w : choices(page.get()))
                    setEnd(w, pass.high);
                if (pass.format < 0)
                    continue;
                if (auto *format = page->findChild<QComboBox *>(QStringLiteral("comboBoxFormat"))) {
                    QTest::keyClick(format, Qt::Key_Home);
                    for (int k = 0; k < pass.format; ++k)
                        QTest::keyClick(format, Qt::Key_Down);
                    ASSERT_EQ(format->currentIndex(), pass.format) << what;
                    setEnd(page->findChild<QComboBox *>(QStringLiteral("comboBoxComp")), pass.high);
                }
            }
            chosen = shownChoices(pages);
            for (const auto &page : pages)
                EXPECT_TRUE(accept(page.get())) << what << ": " << page->metaObject()->className();
            EXPECT_EQ(boxes.texts, QStringList()) << what;
            stored = start.saved();
        }
        ASSERT_TRUE(QFile::copy(first, second));
        Start start(second);
        const std::map<QString, QVariant> again = start.saved();
        for (const auto &[key, value] : stored) {
            const auto it = again.find(key);
            ASSERT_NE(it, again.end()) << what << ": " << key.toStdString() << " not written by the next start";
            EXPECT_EQ(it->second.toString(), value.toString())
                << what << ": " << key.toStdString() << " stored " << value.toString().toStdString();
        }
        const auto shownAgain = shownChoices(start.pages(pass.editor));
        ASSERT_EQ(shownAgain.size(), chosen.size()) << what;
        for (size_t k = 0; k < chosen.size(); ++k)
            EXPECT_EQ(shownAgain[k].second.toString(), chosen[k].second.toString())
                << what << ": " << chosen[k].first.toStdString();
    }
}
