// The crash reporter's inputs: its command line (the input's first part, the
// arguments separated by NUL bytes), the e-mail file handed over beside the
// dump and the checkpoint file (the second and third parts, after "\n--\n").
// None may crash it; a report file is only ever named inside its folder, and
// the e-mail file is taken once.
#include "FuzzSupport.h"
#include "ZBreakpad/ZCrashReporter.h"
#include "ZCrashHandler/ZCrashHandler.h"
#include "ZCrashHandler/ZCrashReportSender.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int end = bytes.indexOf("\n--\n");
    const QByteArray commandLine = end < 0 ? bytes : bytes.left(end);
    const QByteArray rest = end < 0 ? QByteArray() : bytes.mid(end + 4);
    const int split = rest.indexOf("\n--\n");
    const QByteArray userFile = split < 0 ? rest : rest.left(split);
    const QByteArray checkpoint = split < 0 ? QByteArray() : rest.mid(split + 4);

    QStringList arguments{QStringLiteral("ZCrashReporter_x64")};
    for (const QByteArray &a : commandLine.split('\0'))
        arguments << QString::fromUtf8(a);
    const std::optional<ZCrashReporterArguments> parsed = ZCrashReporterArguments::parse(arguments);
    if (parsed)
        ZCrashReportSender::uploadUrl(parsed->product);

    // The checkpoint file: a count, never a crash.
    const std::string checkpointPath = VoxFuzz::writeInput(
        reinterpret_cast<const uint8_t *>(checkpoint.constData()), size_t(checkpoint.size()), ".checkpoint");
    if (checkpointPath.empty())
        return 0;
    ZCrashReportSender sender(QString::fromStdString(checkpointPath));
    sender.reportsSentOn(QDate(2026, 1, 1));

    // The e-mail file beside a report in the scratch folder (never a folder
    // named by the input: taking the file removes it).
    const QString folder = QFileInfo(QString::fromStdString(checkpointPath)).absolutePath();
    const QString id = parsed && !parsed->minidumpId.contains(QLatin1Char('/')) && !parsed->minidumpId.isEmpty()
                           ? parsed->minidumpId.left(64)
                           : QStringLiteral("vox-fuzz-report");
    QFile user(crashReportUserFile(folder, id));
    if (user.open(QIODevice::WriteOnly)) {
        user.write(userFile);
        user.close();
    }
    const QString address = ZCrashReporter::takeUserFile(folder, id);
    if (address.size() > 1024 || QFileInfo::exists(crashReportUserFile(folder, id)))
        std::abort();
    return 0;
}
