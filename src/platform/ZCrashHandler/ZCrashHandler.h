#pragma once
// The crash-report hook: a crash of the program (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, or std::terminate, where an uncaught exception and a pure
// virtual call end) writes a dump into the dump folder and starts the crash
// reporter program with the nine arguments it reads; the same hook writes a
// dump on request while the program goes on, and starts the reporter without
// a dump when memory runs out.
//
// Linux form and limits:
// - the signal handlers run on an alternate stack and make only
//   async-signal-safe calls: the dump is written with open/write, and the
//   reporter is started with the fork system call and execve from an
//   argument vector prepared beforehand (the error message is copied into a
//   fixed 4 KiB buffer);
// - the dump is a text file of our own format named by a fresh id plus
//   ".dmp", mode 0600: the signal, the faulting address, the registers, the
//   raw backtrace addresses and /proc/self/maps (to resolve them); the dump
//   type of the settings is recorded in the header but picks no other detail;
// - the reporter runs by absolute path (beside the program unless told
//   otherwise), with no shell and no search path, detached from this process;
//   one that another user owns, or that lies in a folder others may write
//   (ZTools::distrust), is never run and is said once; the check is made
//   when the hook is prepared and again before a start outside a crash;
// - the user's e-mail address never goes on the reporter's command line
//   (readable by every local user): it is written beside the dump, mode
//   0600, as crashReportUserFile, and argument 5 stays empty;
// - when the dump cannot be written, the reporter gets empty arguments 6 and
//   7 (folder and id), as for memory exhaustion, never a missing file.
#include <QObject>
#include <QString>
#include <QStringList>

// The data of one crash report and the start of the reporter.
class ZCrashReportProcess : public QObject
{
    Q_OBJECT
public:
    ZCrashReportProcess(const QString &product, const QString &version, const QString &locale, const QString &user,
                        QObject *parent = nullptr);

    QString program;          // absolute path of the reporter
    QString workingDirectory; // "."
    QString product;
    QString version;
    QString locale;
    QString user;
    QString osText;       // always empty
    QString errorMessage; // the last critical error shown
    int crashed = 1;

    // The nine arguments, every position present: product, version, system
    // text, locale, user (always empty: see crashReportUserFile), dump
    // folder, minidump id, error message, "1"/"0".
    QStringList arguments(const QString &dumpFolder, const QString &minidumpId) const;

public slots:
    // Starts the reporter detached with these arguments, the user's address
    // first written to crashReportUserFile when there is a dump.
    void run(const QString &dumpFolder, const QString &minidumpId);
};

// The private folder for dumps: the user's cache location + "/crashes",
// created with mode 0700. Empty when it cannot be made.
QString crashDumpFolder();

// The file beside the dump that hands the user's address to the reporter:
// dump folder + "/" + minidump id + ".user", mode 0600.
QString crashReportUserFile(const QString &dumpFolder, const QString &minidumpId);

// Installs the hook. `dumpType` is kept in the dump's header.
void installCrashHandler(const QString &dumpFolder, const QString &product, const QString &version,
                         const QString &localeName, const QString &user, int dumpType = 0);
void uninstallCrashHandler();
bool crashHandlerInstalled();
// The reporter program to start (default: ZCrashReporter_x64 beside the program).
void setCrashReporterProgram(const QString &absolutePath);
// The text that travels with the next report (cut to 4 KiB in a crash).
void setCrashErrorMessage(const QString &text);
// Writes a dump of the running process and starts the reporter with it
// (crashed "1"); the program goes on. False when the dump was not written.
bool writeDumpNow();
// Starts the reporter with the given folder and id (both empty when there is
// no dump) and crashed flag, which then returns to 1.
void runCrashReporterNow(const QString &dumpFolder, const QString &minidumpId, bool crashed);
// The report process of the installed hook, or null.
ZCrashReportProcess *crashReportProcess();
