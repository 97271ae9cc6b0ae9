// A command-line check of the foundation services, run by scripts/run until
// the application window exists: starts the module, prints what it found
// about the machine, and exercises the settings store, the scratch folders,
// the block pool and the profiler. Exit code 0 when every check passed.
#include "ZTools/Profiler.h"
#include "ZTools/TempFolders.h"
#include "ZTools/VersionValue.h"
#include "ZTools/ZException.h"
#include "ZTools/ZOmpStartup.h"
#include "ZTools/ZPoolMemManager.h"
#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZSystemInfo.h"
#include "ZTools/ZTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {
// Raised only by check() and read once at the end of main, where it picks both the closing line
// and the exit code.
int g_failures = 0;

// Prints one line per check and counts a failure without stopping, so the later checks still run.
// An empty detail leaves out the colon.
void check(QTextStream &out, const char *what, bool ok, const QString &detail = QString())
{
    out << (ok ? "  ok    " : "  FAIL  ") << what;
    if (!detail.isEmpty())
        out << ": " << detail;
    out << "\n";
    if (!ok)
        ++g_failures;
}
} // namespace

int main(int argc, char **argv)
{
    // Stays ahead of the application object and the first output, so a restart has no Qt state or
    // printed lines to repeat.
    ZOmpStartup::restartWithPassiveWait(argv);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const VersionValue version = VersionValue::current();
    out << "Vistamer Oxel " << version.displayText()
        << " - foundation check (the application window does not exist yet)\n";

    // Read before start-up: what the OpenMP run time saw when it was loaded.
    const QByteArray waitPolicy = qgetenv("OMP_WAIT_POLICY");
    ZTools::init();
    out << "Machine\n";
    out << "  system       " << ZSystemInfo::windowsVersionText() << "\n";
    out << "  processor    " << ZSystemInfo::cpuName().trimmed() << "\n";
    out << "  threads      " << ZTools::threadCount() << " (" << ZTools::coreCount() << " cores)\n";
    out << "  memory       " << ZSystemInfo::sizeText(ZSystemInfo::totalMemory()) << " installed, "
        << ZSystemInfo::sizeText(ZSystemInfo::availableMemory()) << " available\n";
    out << "  cache        " << ZSystemInfo::sizeText(ZSystemInfo::defaultCacheSize()) << " by default\n";
    // qgetenv gives an empty array both for an unset and for an empty variable, so either one
    // prints "default".
    out << "  OpenMP wait  " << (waitPolicy.isEmpty() ? QByteArray("default") : waitPolicy) << "\n";

    out << "Services\n";
    // Holds the settings file and the scratch folder; its destructor deletes both when main
    // returns.
    QTemporaryDir dir;
    {
        ZSettingsManager settings(dir.filePath(QStringLiteral("check.ini")));
        settings.setValue(QStringLiteral("kernel/nbThread"), 3);
        // This key never gets a value, so reading 5 back proves the fallback, while the 3 above
        // proves a stored value.
        settings.setDefault(QStringLiteral("kernel/other"), 5);
        check(out, "settings store",
              settings.intValue(QStringLiteral("kernel/nbThread")) == 3
                  && settings.intValue(QStringLiteral("kernel/other")) == 5);
    }

    TempFolders *folders = TempFolders::instance();
    folders->setPrefix(QStringLiteral("Vistamer Oxel ") + version.majorMinor());
    folders->setFolders({dir.path()});
    // The result is used as the path of a file, not of a folder, and an empty string means that no
    // place was found. 1 << 20 is 1048576.
    const QString scratch = folders->chooseFolder(1 << 20);
    bool scratchOk = false;
    if (!scratch.isEmpty()) {
        QFile f(scratch);
        scratchOk = f.open(QIODevice::WriteOnly) && f.write("x") == 1;
        // Closed before the removal, because Windows refuses to delete a file that is still open.
        f.close();
        TempFolders::removeFile(scratch);
    }
    check(out, "scratch folder", scratchOk,
          scratch.isEmpty() ? QStringLiteral("no room in %1").arg(dir.path()) : scratch);

    // A ZException becomes a failed check here, so the profiler check and the shutdown still run.
    try {
        ZPoolMemManager *pool = ZPoolMemManager::instance();
        pool->configure(64, ZTools::threadCount(), 0);
        ZPoolMemBloc *b = pool->takeFreeBlock();
        check(out, "block pool", b && pool->blockCount() > 0,
              QStringLiteral("%1 blocks of %2")
                  .arg(pool->blockCount())
                  .arg(ZSystemInfo::sizeText(uint64_t(pool->blockBytes()))));
        if (b)
            pool->releaseBlock(b);
    } catch (const ZException &e) {
        check(out, "block pool", false, e.logText());
    }

    const QString section = QStringLiteral("ZToolsCheck");
    Profiler::begin(section);
    const int64_t ticks = Profiler::end(section);
    // The count is exactly 1 because this run uses the section name for a single begin/end pair.
    // The duration is only shown, not judged.
    check(out, "profiler", Profiler::callCount(section) == 1, Profiler::durationText(ticks));

    ZTools::exit();
    out << (g_failures ? "Some checks failed.\n" : "All checks passed.\n");
    // Returns 1 rather than the count, since POSIX keeps only the low eight bits and 256 failures
    // would read as 0.
    return g_failures ? 1 : 0;
}
