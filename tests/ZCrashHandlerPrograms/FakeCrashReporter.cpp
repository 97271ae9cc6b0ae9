// Stands in for the crash reporter: writes its arguments as a JSON array to
// "<VOX_FAKE_REPORTER_OUT>/<pid>.json" (through a temporary name, so a reader
// never sees half a file) and ends.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <unistd.h>

int main(int argc, char **argv)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("VOX_FAKE_REPORTER_OUT"));
    if (folder.isEmpty())
        return 2;
    QJsonArray args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromUtf8(argv[i]));
    const QString name = folder + QStringLiteral("/%1.json").arg(::getpid());
    QFile f(name + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly))
        return 3;
    f.write(QJsonDocument(args).toJson(QJsonDocument::Compact));
    f.close();
    return QFile::rename(name + QStringLiteral(".part"), name) ? 0 : 4;
}
