/*
 * Drives the analytics manager through one run: start() sets it up and opens the run-time timer,
 * stop() reports the facts, closes the timer and tears the network down. The sender borrows the
 * network object owned here, which fixes the order in stop().
 */
#include "ZTools/analytics/ZAnalyticsSession.h"

#include "ZTools/ZAnalyticsManager.h"
#include "ZTools/analytics/ZAnalyticsProviderGoogleAnalytics.h"

#include <QNetworkAccessManager>

namespace {
// These two names together identify the timer, so start() and stop() must pass the same pair.
const QString kAppStartStop = QStringLiteral("APP START/STOP");
const QString kExecutionTime = QStringLiteral("EXECUTION TIME");
} // namespace

ZAnalyticsSession::ZAnalyticsSession() = default;
// Defined here, where QNetworkAccessManager is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
ZAnalyticsSession::~ZAnalyticsSession() = default;

void ZAnalyticsSession::start(const ZAnalyticsSessionSettings &s)
{
    ZAnalyticsManager *manager = ZAnalyticsManager::instance();
    manager->setVersion(s.version);
    if (s.disabled) {
        manager->setIsActive(false);
        return;
    }
    manager->setIsActive(true);
    if (!s.trackingId.isEmpty() && !s.collectionAddress.isEmpty()) {
        net = std::make_unique<QNetworkAccessManager>();
        auto *sender =
            new ZAnalyticsProviderGoogleAnalytics(net.get(), s.trackingId, s.applicationName, s.collectionAddress);
        // The timeout is copied into the sender, so setExitTimeout has an effect only before
        // start().
        sender->setExitTimeout(exitTimeoutMs);
        manager->addProvider(sender);
    }
    manager->sendEvent(ZAnalyticsEvent::EventAction, kAppStartStop, QStringLiteral("FOREGROUND START"),
                       QStringLiteral("1"));
    manager->startTimerEvent(kAppStartStop, kExecutionTime);
}

void ZAnalyticsSession::stop(const ZAnalyticsSessionFacts &f)
{
    ZAnalyticsManager *manager = ZAnalyticsManager::instance();
    const QString create = QStringLiteral("MEDIA | CREATE");
    if (f.advancedEditor)
        manager->sendEvent(ZAnalyticsEvent::EventAction, create, QStringLiteral("ADVANCED MODE CONTROL POINT"),
                           QStringLiteral("1"));
    if (f.userAddedControlPoints)
        manager->sendEvent(ZAnalyticsEvent::EventAction, create, QStringLiteral("USER ADDED CONTROL POINT"),
                           QStringLiteral("1"));
    // Sent in both cases, as "1" or "0", unlike the two events above, which are sent only when
    // true.
    manager->sendEvent(ZAnalyticsEvent::EventAction, QStringLiteral("FEATURE | DATA MANAGEMENT"),
                       QStringLiteral("DETECTION SETTINGS"),
                       f.detectionAtFactoryValues ? QStringLiteral("1") : QStringLiteral("0"));
    if (f.disabled)
        manager->sendEventAction(QStringLiteral("FEATURE | ANALYTICS"), QStringLiteral("DISABLE STATS"), 0);
    manager->stopTimerEvent(kAppStartStop, kExecutionTime);
    manager->waitBeforeExit();
    // The sender still holds the plain pointer from start(), so nothing may be posted through it
    // after this. Without a sender net is null and the reset does nothing.
    net.reset();
}
