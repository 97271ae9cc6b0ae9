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
//   reporter is started with the fork system call and execveat from an
//   argument vector prepared beforehand;
// - the dump is a text file of our own format named by a fresh id plus
//   ".dmp", mode 0600: the signal, the faulting address, the registers, the
//   raw backtrace addresses and /proc/self/maps (to resolve them); the dump
//   type of the settings is recorded in the header but picks no other detail;
// - the reporter (beside the program, StandardPaths::programFolder, unless
//   told otherwise) is judged by the trust rule (ZTools/TrustRule.h) when
//   the hook is prepared, and held open: a crash runs exactly that
//   descriptor (execveat with AT_EMPTY_PATH), with no shell and no search
//   path, detached from this process, whatever its name leads to by then.
//   One the rule refuses (another user's, one others may change, one in a
//   folder on its way that others may change) is never run and is said
//   once. A start outside a crash judges the reporter again and runs what
//   it judged in the same way;
// - nothing private goes on the reporter's command line (readable by every
//   local user): the user's e-mail address is written beside the dump, mode
//   0600, as crashReportUserFile, and argument 5 stays empty; argument 8
//   (the error message) stays empty too, and the last error message never
//   leaves the process;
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
    QString errorMessage; // the last critical error shown; kept in the process only
    int crashed = 1;

    // The nine arguments, every position present: product, version, system
    // text, locale, user (always empty: see crashReportUserFile), dump
    // folder, minidump id, error message (always empty), "1"/"0".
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
// The last critical error shown, kept as the report process's errorMessage;
// it may name the user's folders and files and goes to no reporter.
void setCrashErrorMessage(const QString &text);
// Writes a dump of the running process and starts the reporter with it
// (crashed "1"); the program goes on. False when the dump was not written.
bool writeDumpNow();
// Starts the reporter with the given folder and id (both empty when there is
// no dump) and crashed flag, which then returns to 1.
void runCrashReporterNow(const QString &dumpFolder, const QString &minidumpId, bool crashed);
// The report process of the installed hook, or null.
ZCrashReportProcess *crashReportProcess();
