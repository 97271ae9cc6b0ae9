#pragma once
// Installed command-line programs that tests use as independent readers of
// the files written (exiftool, exiv2, tiffinfo ...).
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace VoxTest {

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
