/*
 * Runs the update check as numbered cycles of network requests. checkIfDue or checkNow starts the
 * thread, whose run() emits UrlResolved; the slot then opens a cycle in the manager's own thread
 * and requests the version answers. OnNetReplyFinished collects them, finishCycle picks the
 * newest, and a version above the current one leads to a change log request whose answer triggers
 * NewVersionAvailable. The product code is set in checkIfDue alone, so call that before checkNow.
 */
#include "ZTools/ZUpdateManager.h"

#include "ZTools/ZSettingsManager.h"
#include "ZTools/ZSystemInfo.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QRegularExpression &answerPattern()
{
    static const QRegularExpression re(QStringLiteral("([\\d]+\\.[\\d]+\\.[\\d]+\\.[\\d]+)_([\\d-]+)"));
    return re;
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

QString withSlash(QString address)
{
    // get() appends the product code directly to the base, so the base must end with a slash.
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return address;
}

constexpr QNetworkRequest::Attribute CycleAttribute = QNetworkRequest::User;

} // namespace

QString ZUpdateManager::baseAddressFrom(const ZSettingsManager *settings)
{
    const QString fallback = QString::fromLatin1(DefaultBaseAddress);
    if (!settings)
        return fallback;
    const QString value = settings->value(QString::fromLatin1(BaseAddressKey), fallback).trimmed();
    return isWebAddress(value) ? withSlash(value) : fallback;
}

ZUpdateManager::ZUpdateManager(ZSettingsManager *settings, const QString &baseAddress, QObject *parent)
    : QThread(parent),
      m_baseAddress(isWebAddress(baseAddress) ? withSlash(baseAddress) : QString::fromLatin1(DefaultBaseAddress)),
      m_current(VersionValue::current()), m_settings(settings), m_network(new QNetworkAccessManager(this)),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    // Never follow a redirect from https to plain http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(m_network, &QNetworkAccessManager::finished, this, &ZUpdateManager::OnNetReplyFinished);
    // Emitted in run()'s thread while this object belongs to the thread that created it, so the
    // automatic connection queues the slot over to that thread.
    connect(this, &ZUpdateManager::UrlResolved, this, &ZUpdateManager::OnUrlResolved);
}

ZUpdateManager::~ZUpdateManager()
{
    // run() uses members until it ends, so wait first. The network manager is deleted here while
    // the members used by its slots still exist; as a child left to QObject it would outlive them.
    wait();
    m_handOver.takeOver();
    delete m_network;
}

void ZUpdateManager::setClock(std::function<QDateTime()> clock)
{
    if (clock)
        m_clock = std::move(clock);
}

void ZUpdateManager::checkIfDue(const QString &productCode, const QString &currentVersion, const QString &extraData)
{
    m_productCode = productCode;
    m_current = VersionValue::parse(currentVersion);
    m_extraData = extraData;
    // No stored time, or no settings, falls back to the epoch and so counts as due. The limit of
    // 604800 seconds is 7 * 24 * 3600: exactly seven days is not yet due, one second more is.
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0));
    const QDateTime last = m_settings ? m_settings->value(QString::fromLatin1(LastCheckKey), epoch) : epoch;
    const QDateTime now = m_clock();
    // An unreadable or future time counts as no check at all.
    const bool due = !last.isValid() || last > now || last.secsTo(now) > 604800;
    if (due && !isRunning()) {
        m_userRequest = false;
        start(QThread::InheritPriority);
    }
}

void ZUpdateManager::checkNow(bool userRequest)
{
    // The thread ends right after emitting, so this prevents a double start, not a new check while
    // requests are still out; the new cycle then discards those older answers.
    if (isRunning())
        return;
    m_userRequest = userRequest;
    start(QThread::InheritPriority);
}

void ZUpdateManager::run()
{
    // The requests themselves go out from the GUI thread, where the network
    // access manager lives.
    emit UrlResolved();
    m_handOver.publish();
}

QString ZUpdateManager::srcValue() const { return m_productCode + QLatin1Char('/') + m_current.text(); }

QNetworkReply *ZUpdateManager::get(const QString &path, bool withData)
{
    QUrl url(m_baseAddress + m_productCode + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("src"), srcValue());
    if (withData && !m_extraData.isEmpty()) {
        query.addQueryItem(QStringLiteral("data"), m_extraData);
        // The extra data goes out once: it is dropped as soon as it is in a request, whatever the
        // answer turns out to be.
        m_extraData.clear();
        emit ClearUserData();
    }
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(CycleAttribute, m_cycle);
    QNetworkReply *reply = m_network->get(request);
    // Stop an answer that grows beyond any sensible size instead of buffering it.
    // Connected by name: the connection is then Qt's alone (no functor of ours
    // to free), whichever of its threads drops it when the reply ends.
    connect(reply, SIGNAL(downloadProgress(qint64, qint64)), this, SLOT(OnReplyProgress(qint64, qint64)));
    return reply;
}

void ZUpdateManager::OnReplyProgress(qint64 received, qint64)
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const bool versionAnswer = reply->request().url().path().endsWith(QLatin1String("/version"));
    // A version answer of 65536 bytes still passes, 65537 aborts. The abort ends the reply with an
    // error, which OnNetReplyFinished handles like other failures.
    if (received > (versionAnswer ? MaxVersionAnswerBytes : MaxChangeLogBytes))
        reply->abort();
}

void ZUpdateManager::OnUrlResolved()
{
    // A new cycle: answers of earlier cycles no longer count.
    ++m_cycle;
    // A copy, because checkNow or checkIfDue may change m_userRequest for the next check while
    // these requests are out.
    m_cycleUserRequest = m_userRequest;
    m_cycleFailed = false;
    m_replies.clear();
    m_replyDates.clear();
    m_pending = 1;
    get(QStringLiteral("/stable/version"), true);
    if (m_checkBeta || !m_current.isRelease()) {
        ++m_pending;
        get(QStringLiteral("/beta/version"), false);
    }
}

void ZUpdateManager::fail(const QString &reason)
{
    // Silent for automatic checks, and at most one report per cycle, even when both channels fail.
    if (m_cycleUserRequest && !m_cycleFailed) {
        m_cycleFailed = true;
        emit CheckFailed(reason);
    }
}

void ZUpdateManager::OnNetReplyFinished(QNetworkReply *reply)
{
    // Placed before the first return so that each path frees the reply; deferred because the reply
    // is still emitting its signal.
    reply->deleteLater();
    if (reply->request().attribute(CycleAttribute).toInt() != m_cycle)
        return;
    const QString path = reply->request().url().path();
    const bool versionAnswer = path.endsWith(QLatin1String("/version"));
    if (reply->error() != QNetworkReply::NoError) {
        // The cycle cannot decide any more; a user who asked hears why.
        fail(reply->errorString());
        // m_pending is left as it is: with two channels and one failure it goes from 2 to 1 and
        // does not reach 0, so finishCycle does not run.
        return;
    }
    const int cap = versionAnswer ? MaxVersionAnswerBytes : MaxChangeLogBytes;
    const QString body = QString::fromUtf8(reply->read(cap));

    if (versionAnswer) {
        if (m_pending <= 0)
            return;
        --m_pending;
        // An answer that arrived counts as a check even when its text is unusable; a failed
        // request does not and leaves the old time.
        if (m_settings)
            m_settings->setValue(QString::fromLatin1(LastCheckKey), m_clock());
        const QString channel =
            path.endsWith(QLatin1String("/stable/version")) ? QStringLiteral("stable") : QStringLiteral("beta");
        const QRegularExpressionMatch m = answerPattern().match(body);
        const VersionValue version = m.hasMatch() ? VersionValue::parse(m.captured(1)) : VersionValue();
        if (m.hasMatch() && version.isWellFormed()) {
            m_replies.insert(channel, version);
            m_replyDates.insert(channel, m.captured(2));
        }
        if (m_pending == 0)
            finishCycle();
        return;
    }
    if (path.endsWith(QLatin1String("/changelog"))) {
        m_changeLog = restrictedChangeLog(body.trimmed());
        emit NewVersionAvailable();
    }
}

void ZUpdateManager::finishCycle()
{
    if (m_replies.isEmpty()) {
        fail(tr("The update server gave no usable answer."));
        return;
    }
    // The newest version by field values; stable wins a tie.
    QString channel;
    for (const QString &c : {QStringLiteral("stable"), QStringLiteral("beta")})
        if (m_replies.contains(c) && (channel.isEmpty() || m_replies.value(channel) < m_replies.value(c)))
            channel = c;
    const VersionValue version = m_replies.value(channel);
    const QString date = m_replyDates.value(channel);
    m_replies.clear();
    m_replyDates.clear();
    if (!(version <= m_current)) {
        m_latest = version;
        // The answer pattern accepts digits and dashes in any arrangement, so the date can be
        // invalid while the version is still announced.
        m_releaseDate = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
        const QString src = QStringLiteral("?src=") + srcValue();
        const QString channelBase = m_baseAddress + m_productCode + QLatin1Char('/') + channel;
        m_downloadUrl = channelBase + QLatin1Char('/') + ZSystemInfo::platformName() + src;
        m_historyUrl = channelBase + QStringLiteral("/history") + src;
        get(QLatin1Char('/') + channel + QStringLiteral("/changelog"), false);
    } else if (m_cycleUserRequest) {
        emit AlreadyLatestVersion();
    }
}

QString ZUpdateManager::restrictedChangeLog(const QString &html)
{
    // Elements whose content must not survive at all.
    static const QRegularExpression blocks(
        QStringLiteral("<(script|style|iframe|object|embed|svg|math|head|template)\\b[^>]*>.*?</\\1\\s*>|"
                       "<(script|style|iframe|object|embed|img|image|link|meta|base|frame|frameset|input|form|audio|"
                       "video|source)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString cleaned = html.left(MaxChangeLogBytes);
    // The first alternative removes an element with its content up to the matching end tag; the
    // second removes lone tags, including those with no end tag.
    cleaned.remove(blocks);
    QTextDocument doc;
    doc.setHtml(cleaned);
    // Whatever the document still refers to is dropped with the image formats.
    QString out = doc.toHtml();
    static const QRegularExpression images(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    out.remove(images);
    // Links only to web pages and mail addresses.
    static const QRegularExpression otherLinks(QStringLiteral("\\shref=\"(?!https?:|mailto:)[^\"]*\""),
                                               QRegularExpression::CaseInsensitiveOption);
    // Relies on toHtml() writing attributes in double quotes. The attribute goes but the link's
    // text stays.
    out.remove(otherLinks);
    return out;
}
