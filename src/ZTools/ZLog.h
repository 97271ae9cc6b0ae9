#pragma once
// The process-wide shared log object handed from module to module.
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QTextStream>

class ZLog : public QObject
{
    Q_OBJECT
public:
    ZLog() = default;

    // With a log: it becomes the process-wide one. With null: a new one does.
    static ZLog *instance(ZLog *adopt);
    static ZLog *current();
    static void release();

signals:
    void Logged(int id, QString log);
    void Logged(QString log);

private:
    QMutex m_mutex;
    QFile m_file;
    QTextStream m_stream;
    int m_id = 0;
    int m_count = 0;
};
