// The crash reporter program. The main program's crash hook starts it detached
// after a crash with nine positional arguments: product, version, system text,
// locale, user, dump folder, minidump id, error message (always empty, and
// passed over), crashed flag.
#include "ZBreakpad/ZCrashReporter.h"
#include "ZTools/ZSettingsManager.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvek"));
    QCoreApplication::setApplicationName(QStringLiteral("ZCrashReporter"));
    const std::optional<ZCrashReporterArguments> arguments = ZCrashReporterArguments::parse(app.arguments());
    if (!arguments)
        return 1;
    // What its settings file held that could not be read is said on the standard error.
    ZSettingsManager::setNoticeSink([](const QString &text) { qWarning("%s", qUtf8Printable(text)); });
    ZCrashReporter dialog(*arguments, ZCrashReporterOptions::fromSettings());
    dialog.show();
    return app.exec();
}
