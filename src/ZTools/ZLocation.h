#pragma once
// Stable error locations. A location names the source (a module, or the file
// of a module that has its own numbering) and a fixed number chosen where the
// error is raised, so messages stay the same however the source moves:
//   throw ZException(tr("Not enough memory"), ZLOC("ZImage", 256));
// gives the location text  File: "ZImage" Line: 256
#include <QString>

inline QString ZLocation(const char *module, int number)
{
    return QStringLiteral("File: \"%1\" Line: %2").arg(QLatin1String(module)).arg(number);
}

#define ZLOC(module, number) ZLocation(module, number)
