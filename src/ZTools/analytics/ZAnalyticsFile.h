#pragma once
// The flat-file store of usage events: one document (a JSON object written as
// CBOR) guarded by a companion lock file "<path>.lock". A missing file reads as
// {"events": []}; a damaged or unreadable one reads as empty and blocks every
// write until it is removed, so it is never overwritten by accident.
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QLockFile>
#include <QObject>

#include <memory>

class ZAnalyticsEvent;
class ZAnalyticsRawEvent;

class ZAnalyticsFile : public QObject
{
    Q_OBJECT
public:
    explicit ZAnalyticsFile(QObject *parent = nullptr);
    ~ZAnalyticsFile() override;

    QJsonObject readDocument();
    void writeDocument(const QJsonObject &document);
    void storeEvent(ZAnalyticsEvent *event);
    QList<ZAnalyticsRawEvent *> takeEvents();
    QString userId();
    void setUserId(const QString &id);
    QJsonArray array(const QString &key);
    void setArray(const QString &key, const QJsonArray &array);

public slots:
    virtual void setFilePath(const QString &filePath);

private:
    std::unique_ptr<QLockFile> lock;
    QString path;
};
