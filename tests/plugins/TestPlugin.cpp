// A plug-in library for the tests of the plug-ins manager and the import
// command's plug-in step, built twice: library "a" offers a one-to-one
// plug-in (a copy of its input picture) and an object that is no plug-in;
// library "b" offers a one-to-one plug-in with the same id (a duplicate) and
// an N-to-one plug-in (a copy of its first input).
#include "VistamerKernel/managers/PluginInterfaces.h"

#include <QFile>
#include <QFileInfo>

namespace VOX_PLUGIN_NS {

// The operations every test plug-in shares; `Base` is the interface.
template <typename Base> class Common : public Base
{
public:
    QString GetCompany() override { return QStringLiteral("Vox tests"); }
    QString GetComment() override { return QStringLiteral("Copies pictures"); }
    QIcon GetIcon() override { return QIcon(); }
    QWizardPage *GetSettingsPage() override { return nullptr; }
    void Accept() override {}
    int64_t Prepare(QDomElement settings) override { return settings.attribute(QStringLiteral("context")).toLongLong(); }
    void Release(int64_t) override {}
    QIcon GetBeforeAfterIcon() override { return QIcon(); }

protected:
    // A copy of `input` beside it, named after the context handle.
    static QString copy(const QString &input, int64_t context)
    {
        const QFileInfo in(input);
        const QString out = in.absolutePath() + QStringLiteral("/%1_%2.%3").arg(in.completeBaseName()).arg(context).arg(in.suffix());
        QFile::remove(out);
        return QFile::copy(input, out) ? out : QString();
    }
};

class CopyPlugin : public QObject, public Common<ZIPluginOne2One>
{
    Q_OBJECT
    Q_INTERFACES(ZIAbout ZIPluginProcess ZIPluginOne2One)
public:
    Q_INVOKABLE explicit CopyPlugin(QObject *parent = nullptr) : QObject(parent) {}
    QString GetName() override { return QStringLiteral("Copy"); }
    QString GetVersion() override { return QStringLiteral(VOX_PLUGIN_VERSION); }
    QString GetId() override { return QStringLiteral("vox.test.copy"); }
    void Run(QString input, int64_t context, QString &output) override { output = copy(input, context); }
    QDomElement GetSettings(QString) override { return QDomElement(); }
};

#ifdef VOX_PLUGIN_MERGE
class MergePlugin : public QObject, public Common<ZIPluginN2One>
{
    Q_OBJECT
    Q_INTERFACES(ZIAbout ZIPluginProcess ZIPluginN2One)
public:
    Q_INVOKABLE explicit MergePlugin(QObject *parent = nullptr) : QObject(parent) {}
    QString GetName() override { return QStringLiteral("Merge"); }
    QString GetVersion() override { return QStringLiteral("1.0"); }
    QString GetId() override { return QStringLiteral("vox.test.merge"); }
    void Run(QStringList inputs, int64_t context, QString &output) override
    {
        output = inputs.isEmpty() ? QString() : copy(inputs.first(), context + inputs.size());
    }
    QDomElement GetSettings(QStringList) override { return QDomElement(); }
};
#endif

class Library : public QObject, public ZIPluginLibrary
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "ZIPluginLibrary")
    Q_INTERFACES(ZIPluginLibrary)
public:
    QList<QPointer<QObject>> GetPlugins(int kind) override
    {
        if (kind != 2)
            return {};
        QList<QPointer<QObject>> list{new CopyPlugin(this)};
#ifdef VOX_PLUGIN_MERGE
        list.append(new MergePlugin(this));
#else
        list.append(new QObject(this)); // not a plug-in: ignored
#endif
        return list;
    }
};

} // namespace VOX_PLUGIN_NS

#include "TestPlugin.moc"
