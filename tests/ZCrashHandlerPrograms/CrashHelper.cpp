// crash_helper MODE DUMP_FOLDER REPORTER: installs the crash hook (product
// "Vistamer Oxel", version "4.4.1.400", locale "en_US", user "alice") with the
// given dump folder and reporter program, then, by MODE:
//   segv       sets the error message "last error" and dereferences null
//   abort      aborts without an error message
//   terminate  lets an exception escape
//   dump       writes a dump on request and goes on (exit code 0 when written)
//   oom        starts the reporter for memory exhaustion and goes on
//   zero       starts the reporter with crashed 0, then writes a dump
//   wait-segv  says "ready" on its standard output once the hook is set,
//              then waits for a line on its standard input and crashes
#include "ZCrashHandler/ZCrashHandler.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// A real fault, not a sanitizer's report of one.
__attribute__((no_sanitize_undefined, noinline)) void dereferenceNull()
{
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QByteArray mode = argv[1];
    installCrashHandler(QString::fromLocal8Bit(argv[2]), QStringLiteral("Vistamer Oxel"),
                        QStringLiteral("4.4.1.400"), QStringLiteral("en_US"), QStringLiteral("alice"));
    setCrashReporterProgram(QString::fromLocal8Bit(argv[3]));
    if (mode == "segv") {
        setCrashErrorMessage(QStringLiteral("last error"));
        dereferenceNull();
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "terminate") {
        throw std::runtime_error("escaped exception");
    } else if (mode == "dump") {
        const bool written = writeDumpNow();
        std::printf("still running\n");
        return written ? 0 : 1;
    } else if (mode == "oom") {
        setCrashErrorMessage(QStringLiteral("The application has no more memory available. It might stop working. "
                                            "Please consider trying different memory settings."));
        runCrashReporterNow(QString(), QString(), true);
        return 0;
    } else if (mode == "wait-segv") {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
        dereferenceNull();
    } else if (mode == "zero") {
        runCrashReporterNow(QStringLiteral("/nowhere"), QStringLiteral("id0"), false);
        return writeDumpNow() ? 0 : 1;
    }
    uninstallCrashHandler();
    return 2;
}
