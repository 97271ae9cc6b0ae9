// The crash reporter's inputs: its command line (the input's first part, the
// arguments separated by NUL bytes), the e-mail file handed over beside the
// dump and the checkpoint file (the second and third parts, after "\n--\n").
// None may crash it; a report file is only ever named inside its folder.
#include "FuzzSupport.h"
#include "ZBreakpad/ZCrashReporter.h"
#include "ZCrashHandler/ZCrashHandler.h"
#include "ZCrashHandler/ZCrashReportSender.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    // The toolkit's caches (fonts, styles) are filled once here, not counted
    // as leaks of the first input.
    ZCrashReporter warm(QStringLiteral("P"), QString(), QString(), QString(), QString(), QString(), QString(),
                        QString(), true, ZCrashReporterOptions());
    warm.grab();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QByteArray commandLine = bytes.left(bytes.indexOf("\n--\n") < 0 ? bytes.size() : bytes.indexOf("\n--\n"));
    const QByteArray rest = bytes.mid(commandLine.size() + 4);
    const int split = rest.indexOf("\n--\n");
    const QByteArray userFile = split < 0 ? rest : rest.left(split);
    const QByteArray checkpoint = split < 0 ? QByteArray() : rest.mid(split + 4);

    QStringList arguments{QStringLiteral("ZCrashReporter_x64")};
    for (const QByteArray &a : commandLine.split('\0'))
        arguments << QString::fromUtf8(a);
    const std::optional<ZCrashReporterArguments> parsed = ZCrashReporterArguments::parse(arguments);

    // The checkpoint file: a count, never a crash.
    const std::string checkpointPath = VoxFuzz::writeInput(
        reinterpret_cast<const uint8_t *>(checkpoint.constData()), size_t(checkpoint.size()), ".checkpoint");
    if (checkpointPath.empty())
        return 0;
    ZCrashReportSender sender(QString::fromStdString(checkpointPath));
    sender.reportsSentOn(QDate(2026, 1, 1));
    if (parsed)
        ZCrashReportSender::uploadUrl(parsed->product);

    // The dialog over the parsed arguments, its report in the scratch folder
    // with the e-mail file beside it (never the folder of the input: the
    // dialog removes the e-mail file it reads).
    if (parsed) {
        const QString folder = QFileInfo(QString::fromStdString(checkpointPath)).absolutePath();
        const QString id = QStringLiteral("vox-fuzz-report");
        QFile user(crashReportUserFile(folder, id));
        if (user.open(QIODevice::WriteOnly)) {
            user.write(userFile);
            user.close();
        }
        ZCrashReporterArguments a = *parsed;
        ZCrashReporter dialog(a.product, a.version, a.osText, a.locale, a.user, folder, id, a.errorMessage, a.crashed,
                              ZCrashReporterOptions());
        if (!dialog.reportFile().startsWith(folder + QLatin1Char('/')))
            std::abort();
        if (QFile::exists(crashReportUserFile(folder, id)))
            std::abort(); // the address is taken once and removed
    }
    return 0;
}
