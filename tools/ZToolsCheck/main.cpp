// A small command-line check of the foundation services, run by scripts/run
// until the application window exists.
#include "ZTools/ZTools.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "Vistamer Oxel foundation check\n";
    out << "threads: " << ZTools::threadCount() << ", cores: " << ZTools::coreCount() << "\n";
    return 0;
}
