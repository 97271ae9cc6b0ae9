#pragma once
// Writes log messages into files next to the path the user chose: a message
// without value goes to the chosen path, one with a value v to the path with
// "-v" inserted before the complete suffix (run.log.txt -> run-3.log.txt).
// Each file is emptied the first time this interceptor writes to it.
#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZOmp.h"

#include <QStringList>

class ZMessageInterceptorToFile : public ZMessageInterceptor
{
    Q_OBJECT
public:
    explicit ZMessageInterceptorToFile(const QString &path, QObject *parent = nullptr);

    // The file a message with `value` goes to.
    QString fileFor(const QVariant &value) const;

    QString basePath;
    QString suffix;
    QStringList usedFiles;

public slots:
    void emitError(QString) override {}
    void emitWarning(QString) override {}
    void emitLog(QString log, QVariant variant) override;

private:
    ZOmpMutex m_lock;
};
