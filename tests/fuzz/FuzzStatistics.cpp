// The usage-statistics store over arbitrary files: a damaged store reads as
// empty, never a crash or an out-of-bounds read, and is never written over.
#include "FuzzSupport.h"
#include "ZTools/analytics/ZAnalyticsFile.h"
#include "ZTools/analytics/ZAnalyticsRawEvent.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = VoxFuzz::writeInput(data, size, ".stats");
    if (path.empty())
        return 0;
    ZAnalyticsFile store;
    store.setFilePath(QString::fromStdString(path));
    const QJsonObject document = store.readDocument();
    store.userId();
    store.array(QStringLiteral("events"));
    const QList<ZAnalyticsRawEvent *> events = store.takeEvents();
    qDeleteAll(events);
    if (document.isEmpty()) {
        // Unreadable: left byte for byte as it was.
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != QByteArray(reinterpret_cast<const char *>(data), int(size)))
            std::abort();
    }
    return 0;
}
