#include "ZCrashHandler/ZCrashHandler.h"

#include "ZTools/GuardedFolders.h"
#include "ZTools/StandardPaths.h"
#include "ZTools/TrustRule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <csignal>
#include <cstring>
#include <exception>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPath = 4096;
constexpr size_t kField = 1024;

// Everything the signal handler reads, prepared outside it.
struct Prepared
{
    int reporterFd = -1; // the judged reporter (O_PATH), -1 when none may run
    char reporter[kPath] = {};
    char folder[kPath] = {};
    char id[64] = {};
    char dumpPath[kPath + 80] = {};
    char userPath[kPath + 80] = {};
    char product[kField] = {};
    char version[kField] = {};
    char osText[kField] = {};
    char locale[kField] = {};
    char user[kField] = {};
    int dumpType = 0;
};

Prepared g_prepared;
ZCrashReportProcess *g_process = nullptr;
bool g_installed = false;
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];
std::terminate_handler g_previousTerminate = nullptr;
void *g_altStack = nullptr;
QString g_reporterOverride;

void copyText(char *to, size_t size, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const size_t n = std::min(size - 1, size_t(bytes.size()));
    std::memcpy(to, bytes.constData(), n);
    to[n] = '\0';
}

QString reporterProgram()
{
    if (!g_reporterOverride.isEmpty())
        return g_reporterOverride;
    return StandardPaths::programFolder() + QStringLiteral("/ZCrashReporter_x64");
}

QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString dumpFileOf(const QString &folder, const QString &id)
{
    return folder + QLatin1Char('/') + id + QStringLiteral(".dmp");
}

// Writes `text` to a new file `path` of mode 0600 with open/write only (also
// from the signal handler). An existing file is never written through.
bool writePrivateFile(const char *path, const char *text, size_t n)
{
    if (!path[0])
        return false;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < n) {
        const ssize_t w = ::write(fd, text + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok)
            done += size_t(w);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path);
    return ok;
}

// `program` opened (O_PATH) when the trust rule lets it run as the user: a
// regular file that neither another user nor anyone else can change, on a
// way from "/" that no one else can change either (a refusal is said once).
// A reporter that is missing is not run, and needs no word. -1 otherwise.
int judgedReporter(const QString &program)
{
    ZTools::TrustVerdict verdict;
    struct stat st;
    const int fd = ZTools::openTrusted(program, O_PATH, &verdict, &st);
    if (fd < 0) {
        if (verdict.why != ZTools::TrustVerdict::Missing)
            ZTools::sayNotTrustedOnce(program, verdict);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts the program of descriptor `fd` with `argv`, detached (a grandchild
// of this process), from prepared data only: also from the signal handler.
// The descriptor is run itself, never a name: what runs is what was judged.
void startDetached(int fd, char *const argv[])
{
    // The raw system call, not fork(3): the library's fork runs its at-fork
    // handlers, which take locks (the allocator's among them) that the
    // crashing thread or another thread may hold.
    const pid_t child = pid_t(::syscall(SYS_fork));
    if (child == 0) {
        if (::syscall(SYS_fork) == 0) {
            ::setsid();
            // Detached from the crashed program's standard streams too: a
            // pipe its reader closes once the program has ended would end
            // the reporter at its first message, and a reader waiting for
            // the end of the program's output would wait for the reporter.
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
                if (null > STDERR_FILENO)
                    ::close(null);
            }
            ::syscall(SYS_execveat, fd, "", argv, environ, AT_EMPTY_PATH);
            ::_exit(127);
        }
        ::_exit(0);
    }
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Copies the report process's fields and a fresh dump name into the buffers;
// the reporter is judged and held open now, for a crash to run it.
void prepare()
{
    if (!g_process)
        return;
    const int reporter = judgedReporter(g_process->program);
    if (g_prepared.reporterFd >= 0)
        ::close(g_prepared.reporterFd);
    g_prepared.reporterFd = reporter;
    copyText(g_prepared.reporter, kPath, reporter >= 0 ? g_process->program : QString());
    copyText(g_prepared.product, kField, g_process->product);
    copyText(g_prepared.version, kField, g_process->version);
    copyText(g_prepared.osText, kField, g_process->osText);
    copyText(g_prepared.locale, kField, g_process->locale);
    copyText(g_prepared.user, kField, g_process->user);
    const QString id = freshId();
    copyText(g_prepared.id, sizeof g_prepared.id, id);
    copyText(g_prepared.dumpPath, sizeof g_prepared.dumpPath,
             g_prepared.folder[0] ? dumpFileOf(QString::fromUtf8(g_prepared.folder), id) : QString());
    copyText(g_prepared.userPath, sizeof g_prepared.userPath,
             g_prepared.folder[0] ? crashReportUserFile(QString::fromUtf8(g_prepared.folder), id) : QString());
}

// --- async-signal-safe writing ---

bool put(int fd, const char *text, size_t n)
{
    while (n) {
        const ssize_t w = ::write(fd, text, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text += w;
        n -= size_t(w);
    }
    return true;
}

bool put(int fd, const char *text)
{
    return put(fd, text, std::strlen(text));
}

bool putHex(int fd, unsigned long long v)
{
    char buf[19] = {'0', 'x'};
    for (int i = 0; i < 16; ++i)
        buf[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 15];
    buf[18] = '\0';
    return put(fd, buf);
}

bool putDecimal(int fd, long long v)
{
    char buf[24];
    int i = 23;
    buf[i] = '\0';
    const bool negative = v < 0;
    unsigned long long u = negative ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        buf[--i] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        buf[--i] = '-';
    return put(fd, buf + i);
}

// Writes the dump of this process; `sig` 0 means a request, not a crash.
bool writeDump(const char *path, int sig, const siginfo_t *info, const ucontext_t *context)
{
    if (!path[0])
        return false;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = put(fd, "Vistamer Oxel crash dump 1\nproduct: ") && put(fd, g_prepared.product) && put(fd, "\nversion: ")
              && put(fd, g_prepared.version) && put(fd, "\ndump type: ") && putDecimal(fd, g_prepared.dumpType)
              && put(fd, " (recorded only)\nsignal: ") && putDecimal(fd, sig) && put(fd, sig ? "\n" : " (on request)\n")
              && put(fd, "pid: ") && putDecimal(fd, ::getpid()) && put(fd, "\n");
    if (info) {
        ok = ok && put(fd, "address: ") && putHex(fd, (unsigned long long)(uintptr_t)info->si_addr) && put(fd, "\ncode: ")
             && putDecimal(fd, info->si_code) && put(fd, "\n");
    }
#if defined(__x86_64__)
    if (context) {
        static const char *const names[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14",
                                            "r15", "rdi", "rsi", "rbp", "rbx", "rdx", "rax",
                                            "rcx", "rsp", "rip", "efl", "csgsfs", "err", "trapno",
                                            "oldmask", "cr2"};
        ok = ok && put(fd, "registers:\n");
        for (int i = 0; i < NGREG && i < int(sizeof names / sizeof names[0]); ++i)
            ok = ok && put(fd, "  ") && put(fd, names[i]) && put(fd, " ")
                 && putHex(fd, (unsigned long long)context->uc_mcontext.gregs[i]) && put(fd, "\n");
    }
#else
    (void)context;
#endif
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    ok = ok && put(fd, "backtrace:\n");
    for (int i = 0; i < n; ++i)
        ok = ok && put(fd, "  ") && putHex(fd, (unsigned long long)(uintptr_t)frames[i]) && put(fd, "\n");
    ok = ok && put(fd, "maps:\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buf[4096];
        ssize_t r;
        while ((r = ::read(maps, buf, sizeof buf)) > 0)
            ok = ok && put(fd, buf, size_t(r));
        ::close(maps);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path);
    return ok;
}

// Starts the judged reporter from the signal handler, with the prepared texts.
void startReporterFromHandler(bool withDump)
{
    static char empty[1] = {'\0'};
    static char one[2] = {'1', '\0'};
    if (g_prepared.reporterFd < 0)
        return; // none that may run
    // The user's address goes beside the dump, never on the command line
    // (which every local user can read); nor does any message.
    if (withDump && g_prepared.user[0])
        writePrivateFile(g_prepared.userPath, g_prepared.user, std::strlen(g_prepared.user));
    char *argv[] = {g_prepared.reporter, g_prepared.product, g_prepared.version, g_prepared.osText,
                    g_prepared.locale, empty, withDump ? g_prepared.folder : empty,
                    withDump ? g_prepared.id : empty, empty, one, nullptr};
    startDetached(g_prepared.reporterFd, argv);
}

void onSignal(int sig, siginfo_t *info, void *context)
{
    static volatile sig_atomic_t entered = 0;
    if (!entered) {
        entered = 1;
        const bool written = writeDump(g_prepared.dumpPath, sig, info, static_cast<const ucontext_t *>(context));
        startReporterFromHandler(written);
    }
    // End as the signal would have ended the program.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

void onTerminate()
{
    std::abort();
}

} // namespace

ZCrashReportProcess::ZCrashReportProcess(const QString &product_, const QString &version_, const QString &locale_,
                                         const QString &user_, QObject *parent)
    : QObject(parent), program(reporterProgram()), workingDirectory(QStringLiteral(".")), product(product_),
      version(version_), locale(locale_), user(user_)
{
}

QStringList ZCrashReportProcess::arguments(const QString &dumpFolder, const QString &minidumpId) const
{
    return {product,    version,    osText,    locale, QString(), dumpFolder, minidumpId, QString(),
            crashed ? QStringLiteral("1") : QStringLiteral("0")};
}

void ZCrashReportProcess::run(const QString &dumpFolder, const QString &minidumpId)
{
    // Judged again for each start outside a crash, and run by its descriptor.
    const int fd = judgedReporter(program);
    if (fd < 0)
        return;
    if (!user.isEmpty() && !dumpFolder.isEmpty() && !minidumpId.isEmpty()) {
        const QByteArray path = QFile::encodeName(crashReportUserFile(dumpFolder, minidumpId));
        const QByteArray text = user.toUtf8();
        writePrivateFile(path.constData(), text.constData(), size_t(text.size()));
    }
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString &a : arguments(dumpFolder, minidumpId))
        texts.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    startDetached(fd, argv.data());
    ::close(fd);
}

QString crashReportUserFile(const QString &dumpFolder, const QString &minidumpId)
{
    return dumpFolder + QLatin1Char('/') + minidumpId + QStringLiteral(".user");
}

QString crashDumpFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/crashes");
    if (!StandardPaths::makeFolder(folder, 0700))
        return QString();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

void installCrashHandler(const QString &dumpFolder, const QString &product, const QString &version,
                         const QString &localeName, const QString &user, int dumpType)
{
    if (g_installed)
        uninstallCrashHandler();
    g_process = new ZCrashReportProcess(product, version, localeName, user);
    if (g_prepared.reporterFd >= 0)
        ::close(g_prepared.reporterFd);
    g_prepared = Prepared();
    g_prepared.dumpType = dumpType;
    copyText(g_prepared.folder, kPath, dumpFolder);
    prepare();

    // backtrace() loads its unwinder on first use: do that now, not in a crash.
    void *warm[4];
    ::backtrace(warm, 4);

    const size_t stackSize = std::max<size_t>(SIGSTKSZ, 64 * 1024);
    g_altStack = ::malloc(stackSize);
    stack_t stack = {};
    stack.ss_sp = g_altStack;
    stack.ss_size = stackSize;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    g_previousTerminate = std::set_terminate(onTerminate);
    g_installed = true;
}

void uninstallCrashHandler()
{
    if (!g_installed)
        return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    stack_t disable = {};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    ::free(g_altStack);
    g_altStack = nullptr;
    delete g_process;
    g_process = nullptr;
    if (g_prepared.reporterFd >= 0)
        ::close(g_prepared.reporterFd);
    g_prepared = Prepared();
    g_installed = false;
}

bool crashHandlerInstalled()
{
    return g_installed;
}

ZCrashReportProcess *crashReportProcess()
{
    return g_process;
}

void setCrashReporterProgram(const QString &absolutePath)
{
    g_reporterOverride = absolutePath;
    if (g_process) {
        g_process->program = reporterProgram();
        prepare();
    }
}

void setCrashErrorMessage(const QString &text)
{
    if (!g_process)
        return;
    g_process->errorMessage = text;
}

bool writeDumpNow()
{
    if (!g_process)
        return false;
    ucontext_t context;
    ::getcontext(&context);
    const QString folder = QString::fromUtf8(g_prepared.folder);
    const QString id = QString::fromUtf8(g_prepared.id);
    const bool written = writeDump(g_prepared.dumpPath, 0, nullptr, &context);
    g_process->run(written ? folder : QString(), written ? id : QString());
    prepare(); // the next dump gets a fresh name
    return written;
}

void runCrashReporterNow(const QString &dumpFolder, const QString &minidumpId, bool crashed)
{
    if (!g_process)
        return;
    g_process->crashed = crashed ? 1 : 0;
    g_process->run(dumpFolder, minidumpId);
    g_process->crashed = 1;
}
