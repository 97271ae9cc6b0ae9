#include "ZTools/analytics/ZAnalyticsFile.h"

#include "ZTools/analytics/ZAnalyticsEvent.h"
#include "ZTools/analytics/ZAnalyticsRawEvent.h"
#include "ZTools/ZSave.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QFile>
#include <QSaveFile>

namespace {

// Deeper than any document the store writes (an event's value is a map).
constexpr int kMaxDepth = 64;

// Qt's document reader sets aside room for each string and container as its
// length is declared, before it finds the bytes missing: a damaged store of
// a few bytes could ask for gigabytes. The document is walked first; it must
// be a map, nested at most kMaxDepth deep, and every declared length must fit
// in the bytes that follow it (the writer declares every length, so a
// string in pieces is not the store's either).
bool lengthsFit(const QByteArray &bytes)
{
    QCborStreamReader reader(bytes);
    if (!reader.isMap())
        return false;
    int depth = 0;
    while (reader.lastError() == QCborError::NoError) {
        if (depth > 0 && !reader.hasNext()) {
            reader.leaveContainer();
            if (--depth == 0)
                return reader.lastError() == QCborError::NoError;
            continue;
        }
        const quint64 left = quint64(bytes.size() - reader.currentOffset());
        if (reader.isString() || reader.isByteArray() || reader.isContainer()) {
            if (reader.isLengthKnown() && reader.length() > left)
                return false;
            if (!reader.isLengthKnown() && !reader.isContainer())
                return false;
        }
        if (reader.isContainer()) {
            if (++depth > kMaxDepth || !reader.enterContainer())
                return false;
        } else if (!reader.next()) {
            return false;
        }
    }
    return false;
}

} // namespace

ZAnalyticsFile::ZAnalyticsFile(QObject *parent) : QObject(parent) {}

ZAnalyticsFile::~ZAnalyticsFile() = default;

void ZAnalyticsFile::setFilePath(const QString &filePath)
{
    lock.reset();
    path = filePath;
    lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
}

QJsonObject ZAnalyticsFile::readDocument()
{
    if (!lock)
        return QJsonObject();
    if (!QFile::exists(path))
        return QJsonObject{{QStringLiteral("events"), QJsonArray()}};
    lock->lock();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        lock->unlock();
        return QJsonObject();
    }
    const QByteArray bytes = f.readAll();
    f.close();
    lock->unlock();
    if (!lengthsFit(bytes))
        return QJsonObject();
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return QJsonObject();
    return value.toMap().toJsonObject();
}

void ZAnalyticsFile::writeDocument(const QJsonObject &document)
{
    if (!lock)
        return;
    lock->lock();
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QCborValue::fromJsonValue(document).toCbor());
        ZSave::commit(out);
    }
    lock->unlock();
}

void ZAnalyticsFile::storeEvent(ZAnalyticsEvent *event)
{
    if (!event)
        return;
    QJsonObject doc = readDocument();
    if (!doc.isEmpty()) {
        QJsonArray events = doc.value(QStringLiteral("events")).toArray();
        events.append(event->toJsonObject());
        doc.insert(QStringLiteral("events"), events);
        writeDocument(doc);
    }
    event->deleteLater();
}

QList<ZAnalyticsRawEvent *> ZAnalyticsFile::takeEvents()
{
    QList<ZAnalyticsRawEvent *> out;
    QJsonObject doc = readDocument();
    if (doc.isEmpty())
        return out;
    const QJsonArray events = doc.value(QStringLiteral("events")).toArray();
    for (int i = 0; i < events.size(); ++i) {
        ZAnalyticsEvent e;
        e.fromJsonObject(events[i].toObject());
        out << new ZAnalyticsRawEvent(i, e.toJson());
    }
    doc.insert(QStringLiteral("events"), QJsonArray());
    writeDocument(doc);
    return out;
}

QString ZAnalyticsFile::userId()
{
    return readDocument().value(QStringLiteral("userId")).toString();
}

void ZAnalyticsFile::setUserId(const QString &id)
{
    QJsonObject doc = readDocument();
    if (doc.isEmpty())
        return;
    doc.insert(QStringLiteral("userId"), id);
    writeDocument(doc);
}

QJsonArray ZAnalyticsFile::array(const QString &key)
{
    return readDocument().value(key).toArray();
}

void ZAnalyticsFile::setArray(const QString &key, const QJsonArray &array)
{
    QJsonObject doc = readDocument();
    if (doc.isEmpty())
        return;
    doc.insert(key, array);
    writeDocument(doc);
}
