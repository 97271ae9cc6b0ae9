#include "ZTools/ZMessageProvider.h"
#include "ZTools/ZMessageInterceptorToFile.h"

#include <QFile>
#include <QFileInfo>

namespace {
ZInterceptorSlot *g_slot = nullptr;
}

void ZMessageInterceptor::emitError(QString) {}
void ZMessageInterceptor::emitWarning(QString) {}
void ZMessageInterceptor::emitLog(QString, QVariant) {}

namespace ZTools {
ZInterceptorSlot *interceptorSlot() { return g_slot; }
void setInterceptorSlot(ZInterceptorSlot *slot) { g_slot = slot; }
ZMessageInterceptor *interceptor()
{
    ZInterceptorSlot *s = g_slot;
    return s ? s->load(std::memory_order_acquire) : nullptr;
}
void installInterceptor(ZMessageInterceptor *i)
{
    if (ZInterceptorSlot *s = g_slot)
        s->store(i, std::memory_order_release);
}
} // namespace ZTools

void ZMessageProvider::log(const QString &text, const QVariant &value)
{
    emit connector.logMessage(text, value);
    if (ZMessageInterceptor *i = ZTools::interceptor())
        i->emitLog(text, value);
}

void ZMessageProvider::setError(const QString &text)
{
    lastError = text;
    emit connector.errorMessage(text);
    if (ZMessageInterceptor *i = ZTools::interceptor())
        i->emitError(text);
}

void ZMessageProvider::connectLog(QObject *receiver, const char *slot)
{
    QObject::connect(&connector, SIGNAL(logMessage(QString, QVariant)), receiver, slot);
}

void ZMessageProvider::connectError(QObject *receiver, const char *slot)
{
    QObject::connect(&connector, SIGNAL(errorMessage(QString)), receiver, slot);
}

void ZMessageProvider::forwardLog(ZMessageProvider *other)
{
    if (other)
        QObject::connect(&connector, &ZMessageConnector::logMessage, &other->connector, &ZMessageConnector::logMessage);
}

void ZMessageProvider::forwardError(ZMessageProvider *other)
{
    if (other)
        QObject::connect(&connector, &ZMessageConnector::errorMessage, &other->connector, &ZMessageConnector::errorMessage);
}

ZMessageInterceptorToFile::ZMessageInterceptorToFile(const QString &path, QObject *parent) : ZMessageInterceptor(parent)
{
    ZOmpMutexLocker lock(m_lock);
    suffix = QFileInfo(path).completeSuffix();
    basePath = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

QString ZMessageInterceptorToFile::fileFor(const QVariant &value) const
{
    QString name = basePath;
    if (value.isValid())
        name += QLatin1Char('-') + value.toString();
    // A chosen path without suffix is used as it is, without a trailing dot.
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

void ZMessageInterceptorToFile::emitLog(QString log, QVariant variant)
{
    ZOmpMutexLocker lock(m_lock);
    const QString name = fileFor(variant);
    if (!usedFiles.contains(name)) {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.close();
        usedFiles.append(name);
    }
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(log.toLocal8Bit());
}
