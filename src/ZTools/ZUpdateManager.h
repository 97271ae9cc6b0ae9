#pragma once
// The online update check. Asks the update server for the newest version on
// the stable channel (and the beta channel when asked to, or when the running
// version is not a release), on its own at most once every seven days
// ("general/last_update_check") or on the user's request; when a newer version
// exists it fetches that version's change log and announces it.
//
// Requests: GET <base><product>/stable/version?src=<product>/<version>[&data=…]
// and <base><product>/beta/version?src=…; the answer holds
// "<a.b.c.d>_<yyyy-MM-dd>". Change log: <base><product>/<channel>/changelog.
//
// The base address comes from the setting "application/updateServer" (https by
// default). Only http and https are used; certificate errors fail the check.
// Answers are read up to a size cap, and the change log is reduced to plain
// rich text without scripts, images or other remote resources.
#include "ZTools/VersionValue.h"
#include "ZTools/ZThreadHandOver.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QThread>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class ZSettingsManager;

class ZUpdateManager : public QThread
{
    Q_OBJECT
public:
    static constexpr const char *DefaultBaseAddress = "https://update.orvek.com/";
    static constexpr const char *BaseAddressKey = "application/updateServer";
    static constexpr const char *LastCheckKey = "general/last_update_check";
    static constexpr const char *CheckBetaKey = "application/alwaysCheckBeta";
    static constexpr int MaxVersionAnswerBytes = 64 * 1024;
    static constexpr int MaxChangeLogBytes = 512 * 1024;

    // The base address from the settings (with a trailing "/"); the default
    // when the setting is empty or not an http(s) address.
    static QString baseAddressFrom(const ZSettingsManager *settings);

    ZUpdateManager(ZSettingsManager *settings, const QString &baseAddress, QObject *parent = nullptr);
    ~ZUpdateManager() override;

    // Stores what the requests send, then starts an automatic check when the
    // last one is more than seven days ago.
    void checkIfDue(const QString &productCode, const QString &currentVersion, const QString &extraData);
    // Starts a check unless one is starting; `userRequest` makes it report
    // "already the latest version" and failures.
    void checkNow(bool userRequest);

    void setCheckBeta(bool on) { m_checkBeta = on; }
    bool checkBeta() const { return m_checkBeta; }
    // The clock of the seven-day rule (tests replace it).
    void setClock(std::function<QDateTime()> clock);
    // Time-out of every request in milliseconds.
    void setTimeout(int ms) { m_timeoutMs = ms; }

    QString latestVersion() const { return m_latest.text(); }
    QDate releaseDate() const { return m_releaseDate; }
    QString changeLog() const { return m_changeLog; }
    QString downloadUrl() const { return m_downloadUrl; }
    QString historyUrl() const { return m_historyUrl; }
    QString baseAddress() const { return m_baseAddress; }
    bool userRequest() const { return m_userRequest; }

    // Restricted rich text for the change log: no scripts, styles, images,
    // frames or objects, so showing it loads nothing from anywhere.
    static QString restrictedChangeLog(const QString &html);

signals:
    void NewVersionAvailable();
    void AlreadyLatestVersion();
    // A check the user asked for could not reach a decision.
    void CheckFailed(QString reason);
    void ClearUserData();
    void UrlResolved();

public slots:
    void OnUrlResolved();
    void OnNetReplyFinished(QNetworkReply *reply);

private slots:
    void OnReplyProgress(qint64 received, qint64 total);

protected:
    void run() override;

private:
    QNetworkReply *get(const QString &path, bool withData);
    void finishCycle();
    void fail(const QString &reason);
    QString srcValue() const;

    VersionValue m_latest;
    QDate m_releaseDate;
    QString m_changeLog;
    QString m_downloadUrl;
    QString m_historyUrl;
    QString m_baseAddress;
    QString m_productCode;
    VersionValue m_current;
    QString m_extraData;
    bool m_checkBeta = false;
    bool m_userRequest = false;
    ZThreadHandOver m_handOver; // published as each run's last act
    bool m_cycleUserRequest = false;
    bool m_cycleFailed = false;
    int m_pending = 0;
    int m_cycle = 0;
    QHash<QString, VersionValue> m_replies;
    QHash<QString, QString> m_replyDates;
    ZSettingsManager *m_settings;
    QNetworkAccessManager *m_network;
    std::function<QDateTime()> m_clock;
    int m_timeoutMs = 30000;
};
