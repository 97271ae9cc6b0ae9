#pragma once
// Helpers of the tests of the definition's texts, names and exports.
#include "PanoDefTestSupport.h"
#include "VistamerKernel/kernel/KernelModule.h"
#include "ZTools/QtPrint.h"

#include <QFile>
#include <QStringList>

namespace VoxTest {

// Replaces the projection object by a default one of the type, leaving the
// crop alone.
inline void setProjectionObject(PanoDef &pd, int type)
{
    pd.SetProjectionObject(CreateProjectionForType(type));
}

// A file's text (UTF-8), empty when it cannot be read.
inline QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Its lines without the last line end.
inline QStringList linesOf(const QString &path)
{
    QStringList lines = readText(path).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Sets the application text for one scope and restores it after it.
class WithApplicationName
{
public:
    explicit WithApplicationName(const QString &name) : m_saved(kernelApplicationName) { kernelApplicationName = name; }
    ~WithApplicationName() { kernelApplicationName = m_saved; }

private:
    QString m_saved;
};

} // namespace VoxTest
