/*
 * Delivers each message first through the provider's connector signal and then by a direct call to
 * the installed interceptor, on the calling thread. Errors are also stored, before either
 * delivery, so a receiver that asks for the last error finds the new one. The interceptor is
 * looked up for each message through the shared cell, so installing another takes effect from the
 * next message.
 */
#include "ZTools/ZMessageProvider.h"

#include "ZTools/ZException.h"

namespace {
ZInterceptorSlot *g_slot = nullptr;
}

// The base versions do nothing, so a subclass overrides just the kinds it wants.
void ZMessageInterceptor::emitError(QString) {}
void ZMessageInterceptor::emitWarning(QString) {}
void ZMessageInterceptor::emitLog(QString, QVariant) {}

namespace ZTools {
ZInterceptorSlot *interceptorSlot() { return g_slot; }
void setInterceptorSlot(ZInterceptorSlot *slot) { g_slot = slot; }
ZMessageInterceptor *interceptor()
{
    ZInterceptorSlot *s = g_slot;
    // Pairs with the release store in installInterceptor: a thread that sees the pointer also sees
    // the object as it was before it was installed.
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
    // The pointer is loaded once, so the test and the call use the same interceptor.
    if (ZMessageInterceptor *i = ZTools::interceptor())
        i->emitLog(text, value);
}

void ZMessageProvider::setError(const QString &text) { setError(text, text); }

void ZMessageProvider::setCaughtError(const QString &location)
{
    setError(currentExceptionText(location), currentFailureWords());
}

void ZMessageProvider::setError(const QString &report, const QString &shown)
{
    {
        // The lock ends before the signal goes out. A directly connected slot may call
        // lastErrorText(), which takes the same non-recursive mutex and would otherwise deadlock.
        QMutexLocker lock(&errorMutex);
        lastError = report;
        lastShown = shown;
    }
    emit connector.errorMessage(shown);
    if (ZMessageInterceptor *i = ZTools::interceptor())
        i->emitError(shown);
}

void ZMessageProvider::setWarning(const QString &text)
{
    emit connector.warningMessage(text);
    if (ZMessageInterceptor *i = ZTools::interceptor())
        i->emitWarning(text);
}

QString ZMessageProvider::lastErrorText() const
{
    QMutexLocker lock(&errorMutex);
    return lastError;
}

QString ZMessageProvider::lastErrorMessage() const
{
    QMutexLocker lock(&errorMutex);
    return lastShown;
}

void ZMessageProvider::connectLog(QObject *receiver, const char *slot)
{
    // Connected by signature text, so `slot` must come from the SLOT() macro and a mismatch shows
    // only at run time.
    QObject::connect(&connector, SIGNAL(logMessage(QString, QVariant)), receiver, slot);
}

void ZMessageProvider::connectError(QObject *receiver, const char *slot)
{
    QObject::connect(&connector, SIGNAL(errorMessage(QString)), receiver, slot);
}

void ZMessageProvider::connectWarning(QObject *receiver, const char *slot)
{
    QObject::connect(&connector, SIGNAL(warningMessage(QString)), receiver, slot);
}

// A forward re-emits at once on the emitting thread: the other provider's own
// connections then decide how each receiver gets the message, and no queued
// call is left holding a forward of a provider that a worker thread has
// already destroyed.
void ZMessageProvider::forwardLog(ZMessageProvider *other)
{
    // Joins signal to signal, so the other provider's log() does not run and the interceptor gets
    // the message once, from the provider where it began.
    if (other)
        QObject::connect(&connector, &ZMessageConnector::logMessage, &other->connector, &ZMessageConnector::logMessage,
                         Qt::DirectConnection);
}

void ZMessageProvider::forwardError(ZMessageProvider *other)
{
    // The other provider's last error stays unchanged, since its setError is not called.
    if (other)
        QObject::connect(&connector, &ZMessageConnector::errorMessage, &other->connector,
                         &ZMessageConnector::errorMessage, Qt::DirectConnection);
}

void ZMessageProvider::forwardWarning(ZMessageProvider *other)
{
    if (other)
        QObject::connect(&connector, &ZMessageConnector::warningMessage, &other->connector,
                         &ZMessageConnector::warningMessage, Qt::DirectConnection);
}
