// A plug-in library for the wizards' tests: two import plug-ins with three
// and two wizard pages, an import plug-in without pages, and two processing plug-ins
// (one-to-one and many-to-one) that note the inputs they are handed in their
// "inputs" property and give each a settings page.
#include "VistamerKernel/managers/PluginInterfaces.h"

#include <QWizardPage>

namespace {

// The page is made without a parent, so nothing here deletes it; a QWizard takes ownership when
// the page is added to it.
QWizardPage *titledPage(const QString &title)
{
    auto *page = new QWizardPage;
    page->setTitle(title);
    return page;
}

// One implementation serves the three import plug-ins below, which differ only in the name and
// page count they pass in. The name also ends the id, so it must differ between them: "A" gives
// "vox.test.import.A".
class ImportPlugin : public QObject, public ZIAbout, public ZIPluginImport
{
    Q_OBJECT
    Q_INTERFACES(ZIAbout ZIPluginImport)
public:
    ImportPlugin(const QString &name, int pages, QObject *parent) : QObject(parent), m_name(name), m_count(pages) {}
    QString GetName() override { return m_name; }
    QString GetCompany() override { return QStringLiteral("Vox tests"); }
    QString GetComment() override { return QStringLiteral("Imports ") + m_name; }
    QString GetVersion() override { return QStringLiteral("1.0"); }
    QIcon GetIcon() override { return QIcon(); }
    QString GetId() override { return QStringLiteral("vox.test.import.") + m_name; }
    // Pages are built on the first call and kept, so later calls return the same pointers. With
    // "B" and 2 the titles are "B page 1" and "B page 2"; with a count of 0 the loop adds nothing
    // and the list stays empty.
    QList<QWizardPage *> GetWizardPages() override
    {
        if (m_pages.isEmpty())
            for (int i = 1; i <= m_count; ++i)
                m_pages << titledPage(QStringLiteral("%1 page %2").arg(m_name).arg(i));
        return m_pages;
    }

private:
    QString m_name;
    int m_count;
    QList<QWizardPage *> m_pages;
};

class ImportA : public ImportPlugin
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets QMetaObject::newInstance call this constructor too.
    Q_INVOKABLE explicit ImportA(QObject *parent = nullptr) : ImportPlugin(QStringLiteral("A"), 3, parent) {}
};
class ImportB : public ImportPlugin
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ImportB(QObject *parent = nullptr) : ImportPlugin(QStringLiteral("B"), 2, parent) {}
};
class ImportEmpty : public ImportPlugin
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ImportEmpty(QObject *parent = nullptr) : ImportPlugin(QStringLiteral("Empty"), 0, parent) {}
};

// moc does not support Q_OBJECT in a class template, so QObject and the macros are left to the
// concrete classes.
template <typename Base> class Process : public Base
{
public:
    QString GetCompany() override { return QStringLiteral("Vox tests"); }
    QString GetVersion() override { return QStringLiteral("1.0"); }
    QIcon GetIcon() override { return QIcon(); }
    QWizardPage *GetSettingsPage() override
    {
        // The this-> is needed because GetName belongs to the dependent Base. The virtual call
        // reaches the concrete class, giving for example "Each picture settings".
        if (!m_page)
            m_page = titledPage(this->GetName() + QStringLiteral(" settings"));
        return m_page;
    }
    void Accept() override {}
    // No state is set up for a run, so the context is 0 and Release has nothing to free.
    int64_t Prepare(QDomElement) override { return 0; }
    void Release(int64_t) override {}
    QIcon GetBeforeAfterIcon() override { return QIcon(); }

private:
    QWizardPage *m_page = nullptr;
};

class EachPicture : public QObject, public Process<ZIPluginOne2One>
{
    Q_OBJECT
    Q_INTERFACES(ZIAbout ZIPluginProcess ZIPluginOne2One)
public:
    Q_INVOKABLE explicit EachPicture(QObject *parent = nullptr) : QObject(parent) {}
    QString GetName() override { return QStringLiteral("Each picture"); }
    QString GetComment() override { return QStringLiteral("One picture in, one out"); }
    QString GetId() override { return QStringLiteral("vox.test.each"); }
    // The output string is left as the caller passed it.
    void Run(QString, int64_t, QString &) override {}
    // No Q_PROPERTY declares "inputs", so it is a dynamic property, readable through a plain
    // QObject pointer. Each call replaces the previous list.
    void SetInputs(QStringList inputs) override { setProperty("inputs", inputs); }
    // The input "a.jpg" gives a settings element whose input attribute is "a.jpg".
    QDomElement GetSettings(QString input) override
    {
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("settings"));
        e.setAttribute(QStringLiteral("input"), input);
        return e;
    }
};

class EachStack : public QObject, public Process<ZIPluginN2One>
{
    Q_OBJECT
    Q_INTERFACES(ZIAbout ZIPluginProcess ZIPluginN2One)
public:
    Q_INVOKABLE explicit EachStack(QObject *parent = nullptr) : QObject(parent) {}
    QString GetName() override { return QStringLiteral("Each stack"); }
    QString GetComment() override { return QStringLiteral("A stack in, one out"); }
    QString GetId() override { return QStringLiteral("vox.test.stack"); }
    void Run(QStringList, int64_t, QString &) override {}
    // Only the number of stacks is kept, under "stacks": two stacks of three pictures store 2.
    void SetInputs(QList<QStringList> inputs) override { setProperty("stacks", int(inputs.size())); }
    QDomElement GetSettings(QStringList) override { return QDomElement(); }
};

class Library : public QObject, public ZIPluginLibrary
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ZIPluginLibrary")
    Q_INTERFACES(ZIPluginLibrary)
public:
    // Every call for kind 2 makes five new objects, children of this library and deleted with it;
    // a QPointer turns null once its object is gone.
    QList<QPointer<QObject>> GetPlugins(int kind) override
    {
        if (kind != 2)
            return {};
        // The plug-in without pages stands between the two that have them.
        return {new ImportA(this), new ImportEmpty(this), new ImportB(this),
                new EachPicture(this), new EachStack(this)};
    }
};

} // namespace

#include "WizardTestPlugin.moc"
