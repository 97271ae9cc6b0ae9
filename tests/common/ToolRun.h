#pragma once
// Installed command-line programs that tests use as independent readers of
// the files written (exiftool, exiv2, tiffinfo ...).
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>

namespace VoxTest {

// True when a missing tool or a missing OpenGL context must fail the test
// rather than skip it (VOX_REQUIRE_TOOLS set, as continuous integration does).
inline bool toolsRequired()
{
    const char *flag = std::getenv("VOX_REQUIRE_TOOLS");
    return flag && *flag && std::string(flag) != "0";
}

// The program's path, or empty when it is not installed.
inline QString tool(const QString &name) { return QStandardPaths::findExecutable(name); }

// Runs the program to its end (given up after a minute) and returns its
// standard output.
inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace VoxTest

// Skips the test naming what is missing (a tool, OpenGL), or fails it when
// tools are required. Use in a test body or SetUp.
#define VOX_MISSING_TOOL(message)                                                                                      \
    do {                                                                                                               \
        if (VoxTest::toolsRequired())                                                                                  \
            FAIL() << message;                                                                                         \
        GTEST_SKIP() << message;                                                                                       \
    } while (0)

// The same for an OpenGL test that got no context; `why` says what is missing.
#define VOX_MISSING_GL(why)                                                                                            \
    VOX_MISSING_TOOL("no OpenGL context: " << (why)                                                                  \
                                           << " (OpenGL tests run under xvfb-run with Mesa; tests of OpenGL windows on " \
                                              "the xcb platform)")
