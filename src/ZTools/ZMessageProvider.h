#pragma once
// Messages of kernel objects. A ZMessageProvider sends each log or error text
// two ways: as a signal of its ZMessageConnector, and straight to the one
// process-wide ZMessageInterceptor when one is installed (ZTools' shared cell;
// before ZTools::init and after ZTools::exit there is no cell and so no
// interceptor). Texts carry their own line ends.
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>

class ZMessageInterceptor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual void emitError(QString error);
    virtual void emitWarning(QString warning);
    virtual void emitLog(QString log, QVariant variant);
};

// The shared cell holding the current interceptor (not owned).
using ZInterceptorSlot = std::atomic<ZMessageInterceptor *>;

namespace ZTools {
// The cell of this module; null before init and after exit.
ZInterceptorSlot *interceptorSlot();
void setInterceptorSlot(ZInterceptorSlot *slot);
// The installed interceptor, or null (also when there is no cell).
ZMessageInterceptor *interceptor();
// Installs `i` (null removes); the previous one is not destroyed. Does nothing
// without a cell.
void installInterceptor(ZMessageInterceptor *i);
} // namespace ZTools

class ZMessageConnector : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void errorMessage(QString error);
    void warningMessage(QString warning);
    void logMessage(QString log, QVariant variant);
};

class ZMessageProvider
{
public:
    ZMessageProvider() = default;
    ~ZMessageProvider() = default;
    ZMessageProvider(const ZMessageProvider &) = delete;
    ZMessageProvider &operator=(const ZMessageProvider &) = delete;

    void log(const QString &text, const QVariant &value = QVariant());
    // The last error becomes `text`, and the signal and the interceptor
    // carry it as it is: the words the user reads.
    void setError(const QString &text);
    // The last error becomes `report`, a text made for the log (a caught
    // exception with its location); the signal and the interceptor carry
    // `shown`, the words the user reads.
    void setError(const QString &report, const QString &shown);
    // Inside a catch block: the report of the exception being handled
    // (currentExceptionText with `location`) as the last error, its words
    // (currentFailureWords) as what the user reads.
    void setCaughtError(const QString &location);
    // A notice the user should see that stopped nothing (pictures left
    // out, work passed over): the warning signal and the interceptor's
    // warning; the last error is not changed.
    void setWarning(const QString &text);
    // Providers may be shared between threads: the text is read and written
    // under a lock.
    QString lastErrorText() const;
    // The words the user reads for the last error (what the signal carried).
    QString lastErrorMessage() const;

    // Connects the log (error) signal to `slot` of `receiver` (automatic connection).
    void connectLog(QObject *receiver, const char *slot);
    void connectError(QObject *receiver, const char *slot);
    void connectWarning(QObject *receiver, const char *slot);
    // Makes `other` re-emit this provider's log (error) signals.
    void forwardLog(ZMessageProvider *other);
    void forwardError(ZMessageProvider *other);
    void forwardWarning(ZMessageProvider *other);

    ZMessageConnector connector;

private:
    mutable QMutex errorMutex;
    QString lastError;
    QString lastShown;
};

#define ZMessageProvider_iid "ZMessageProvider"
Q_DECLARE_INTERFACE(ZMessageProvider, ZMessageProvider_iid)
