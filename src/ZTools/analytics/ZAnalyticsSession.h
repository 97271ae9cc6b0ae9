#pragma once
// The application's start and end of usage statistics. start() runs last in
// the start-up: with the user's consent it gives the manager the version and
// its one sender and records the start of the run; without it the manager is
// switched off and no network object or sender is made. stop() runs when the
// event loop is about to quit: it records how the program was used, stops the
// run-time timer, waits for the outstanding sends and only then deletes the
// network object, which must outlive the sender's last request.
#include <QString>

#include <memory>

class QNetworkAccessManager;

struct ZAnalyticsSessionSettings
{
    bool disabled = true;        // "application/disableUsageStatistics": off unless the user opted in
    QString version;             // "4.4.1.400"
    QString applicationName;     // "Vistamer Oxel"
    QString trackingId;          // statistics account id; empty: no sender
    QString collectionAddress;   // "https://host"; empty: no sender
};

// What the end events report.
struct ZAnalyticsSessionFacts
{
    bool advancedEditor = false;        // "pano/optim_advanced_editor" of the panorama defaults
    bool userAddedControlPoints = false; // the control-point editor added points in this run
    bool detectionAtFactoryValues = true; // the eight group-detection defaults unchanged
    bool disabled = true;               // "application/disableUsageStatistics" at quit
};

class ZAnalyticsSession
{
public:
    ZAnalyticsSession();
    ~ZAnalyticsSession();
    void start(const ZAnalyticsSessionSettings &settings);
    void stop(const ZAnalyticsSessionFacts &facts);
    QNetworkAccessManager *network() const { return net.get(); }
    // Milliseconds the quit waits for each sender (10000).
    void setExitTimeout(int ms) { exitTimeoutMs = ms; }

private:
    std::unique_ptr<QNetworkAccessManager> net;
    int exitTimeoutMs = 10000;
};
