#pragma once
// The interfaces a plug-in library implements. Each is a Qt interface whose
// id is its own name, reached with qobject_cast. The order of the virtual
// operations is part of the contract with libraries built elsewhere: never
// reorder, insert or remove one. Operations this host never calls are kept
// in their slot ("Unused") so the later slots stay where plug-ins expect them.
//
// Calling order of the host: at start-up the library list (argument 2) and
// each plug-in's id (its name and version for a duplicate's report); in the
// import command prepare, run, release.
#include <QDomElement>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <cstdint>

class QWizardPage;

// The root object of a plug-in library.
class ZIPluginLibrary
{
public:
    virtual ~ZIPluginLibrary() = default;
    // The library's plug-in objects; the host passes 2.
    virtual QList<QPointer<QObject>> GetPlugins(int kind) = 0;
};

// Identity of one plug-in.
class ZIAbout
{
public:
    virtual ~ZIAbout() = default;
    virtual QString GetName() = 0;
    virtual QString Unused2() { return QString(); }
    virtual QString GetCompany() = 0;
    virtual QString GetComment() = 0; // shown as the description
    virtual QString GetVersion() = 0;
    virtual QIcon GetIcon() = 0;
    virtual QString GetId() = 0; // unique among the loaded plug-ins
};

// A plug-in that builds groups through pages of the import wizard.
class ZIPluginImport
{
public:
    virtual ~ZIPluginImport() = default;
    virtual QList<QWizardPage *> GetWizardPages() = 0;
};

// A plug-in that processes pictures; its first seven operations are those of ZIAbout.
class ZIPluginProcess : public ZIAbout
{
public:
    virtual QWizardPage *GetSettingsPage() = 0;
    virtual void Accept() = 0;
    // A context for runs with these settings, released after them.
    virtual int64_t Prepare(QDomElement settings) = 0;
    virtual void Unused11() {}
    virtual void Unused12() {}
    virtual void Release(int64_t context) = 0;
    virtual QIcon GetBeforeAfterIcon() = 0;

    // Other names of the same operations.
    QWizardPage *GetWizardPage() { return GetSettingsPage(); }
    QIcon GetBeforeAfter() { return GetBeforeAfterIcon(); }
};

// One picture in, one picture out.
class ZIPluginOne2One : public ZIPluginProcess
{
public:
    // Writes the path of the produced picture into `output`.
    virtual void Run(QString input, int64_t context, QString &output) = 0;
    // The pictures the wizard will hand over, before its settings page shows.
    virtual void SetInputs(QStringList) {}
    virtual QDomElement GetSettings(QString input) = 0;
};

// Several pictures in, one picture out.
class ZIPluginN2One : public ZIPluginProcess
{
public:
    virtual void Run(QStringList inputs, int64_t context, QString &output) = 0;
    // The stacks the wizard will hand over, one list of paths per stack.
    virtual void SetInputs(QList<QStringList>) {}
    virtual QDomElement GetSettings(QStringList inputs) = 0;
};

Q_DECLARE_INTERFACE(ZIPluginLibrary, "ZIPluginLibrary")
Q_DECLARE_INTERFACE(ZIAbout, "ZIAbout")
Q_DECLARE_INTERFACE(ZIPluginImport, "ZIPluginImport")
Q_DECLARE_INTERFACE(ZIPluginProcess, "ZIPluginProcess")
Q_DECLARE_INTERFACE(ZIPluginOne2One, "ZIPluginOne2One")
Q_DECLARE_INTERFACE(ZIPluginN2One, "ZIPluginN2One")
