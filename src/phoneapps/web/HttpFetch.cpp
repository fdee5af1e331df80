/*
 * Runs a batch of GET requests on the calling thread and blocks until each has a result. A
 * FetchRun starts transfers, waits in its own event loop, and lets every finished transfer start
 * the next ones; time limit, size cap and shutdown all end a transfer through abort(), so finish()
 * is the one place where a started request gets its outcome. Each run has its own network manager,
 * while the cookies and the current limits are shared by all threads, each behind its own mutex.
 */
#include "phoneapps/web/HttpFetch.h"

#include "common/Shutdown.h"

#include <QEventLoop>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// How often a waiting fetch looks for a shutdown request.
constexpr int ShutdownPollMs = 50;

QMutex limitsMutex;
NetLimits currentLimits;

// One cookie store for the whole program run, shared by the short-lived network
// managers of the worker runs (each on a worker thread).
class CookieStore : public QNetworkCookieJar
{
public:
    // setAllCookies is protected in QNetworkCookieJar, which is why the store is a class of its
    // own.
    void clearAll() { setAllCookies({}); }
};

// Held around every use of the store, as QNetworkCookieJar does no locking itself.
QMutex cookieMutex;
CookieStore &cookieStore()
{
    static auto *store = new CookieStore; // lives until the process ends
    return *store;
}

// A manager takes ownership of its jar, so the shared store cannot be handed to it directly. This
// jar keeps no cookies; it passes each call on to the store and can go with its manager.
class ProgramCookieJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        QMutexLocker lock(&cookieMutex);
        return cookieStore().cookiesForUrl(url);
    }

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        QMutexLocker lock(&cookieMutex);
        return cookieStore().setCookiesFromUrl(cookies, url);
    }
};

// State of one request. The flags are set before abort(), because the finished handler reads them
// to tell the cause.
struct Transfer
{
    QPointer<QNetworkReply> reply;
    bool timedOut = false;
    bool tooLarge = false;
};

QNetworkRequest makeRequest(const FetchRequest &request)
{
    QNetworkRequest r(request.url);
    if (request.catalogue) {
        r.setRawHeader("User-Agent", catalogueUserAgent());
        r.setRawHeader("Accept", catalogueAccept());
        // A redirect comes back as the answer itself, so a 302 ends up as the error "HTTP status
        // 302".
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    } else {
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        r.setMaximumRedirectsAllowed(3);
        r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return r;
}

bool fetchableUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http" || url.scheme() == u"https");
}

} // namespace

NetLimits netLimits()
{
    QMutexLocker lock(&limitsMutex);
    return currentLimits;
}

void setNetLimits(const NetLimits &limits)
{
    QMutexLocker lock(&limitsMutex);
    currentLimits = limits;
}

QByteArray catalogueUserAgent()
{
    return "Mozilla/3.0 (compatible; Indy Library)";
}

QByteArray catalogueAccept()
{
    return "text/html, */*";
}

void clearProgramCookies()
{
    QMutexLocker lock(&cookieMutex);
    cookieStore().clearAll();
}

namespace {

// One fetchAll call: up to limits.parallel requests at a time on one network
// manager, driven by a local event loop on the calling thread.
class FetchRun
{
public:
    // Keeps a reference to requests, so the list must outlive the run. Results and transfers get
    // their full size here and are not resized later, since the signal handlers hold references
    // into them. At least one request may run at a time; with 0 none would start.
    FetchRun(const QList<FetchRequest> &requests, const NetLimits &limits)
        : m_requests(requests), m_limits(limits), m_results(requests.size()), m_transfers(size_t(requests.size())),
          m_parallel(qMax(1, limits.parallel))
    {
        m_manager.setProxy(QNetworkProxy::NoProxy);
        m_manager.setCookieJar(new ProgramCookieJar); // owned by the manager
    }

    QList<FetchResult> run()
    {
        // Wakes the loop even when the network is silent, so a shutdown is noticed without waiting
        // for a transfer.
        QTimer shutdownPoll;
        QObject::connect(&shutdownPoll, &QTimer::timeout, &m_loop, [this] { checkShutdown(); });
        shutdownPoll.start(ShutdownPollMs);

        startMore();
        // With nothing in flight, because every address was refused or shutdown came first, no
        // finish() would ever quit the loop.
        if (m_running > 0)
            m_loop.exec();

        // m_next is the first request not started: if a shutdown stops ten requests at m_next = 4,
        // entries 4 to 9 get this error.
        for (qsizetype i = m_next; i < m_requests.size(); ++i)
            m_results[i].error = u"not started"_s;
        return m_results;
    }

private:
    void startMore()
    {
        // The first request goes alone: the site's answer to it may set cookies
        // that every later request must carry, as it would one after another.
        const int limit = m_firstAnswered ? m_parallel : 1;
        // A refused address does not raise m_running, so the loop goes straight on to the next
        // one, and the first real request still goes alone.
        while (!m_stopping && m_running < limit && m_next < m_requests.size()) {
            if (shutdownRequested()) {
                m_stopping = true;
                break;
            }
            start(m_next++);
        }
        if (m_stopping)
            abortAll();
    }

    void start(qsizetype i)
    {
        const FetchRequest &request = m_requests[i];
        if (!fetchableUrl(request.url)) {
            m_results[i].error = u"not an http address"_s;
            return;
        }
        QNetworkReply *reply = m_manager.get(makeRequest(request));
        Transfer &t = m_transfers[size_t(i)];
        t.reply = reply;
        ++m_running;

        // Child of the reply, so it is deleted with it. It is not restarted when data arrives: it
        // bounds the whole transfer, redirects included.
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [&t, reply] {
            t.timedOut = true;
            reply->abort();
        });
        timer->start(qMax(1, m_limits.timeoutMs));
        watchSize(i, reply);
        QObject::connect(reply, &QNetworkReply::finished, &m_loop, [this, i] { finish(i); });
    }

    // A body past the request's cap ends the transfer, whether the size is
    // announced or only seen as the data arrives.
    void watchSize(qsizetype i, QNetworkReply *reply)
    {
        Transfer &t = m_transfers[size_t(i)];
        const qint64 cap = m_requests[i].maxBytes;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&t, reply, cap] {
            // An announced length ends the transfer before the body is collected. A length equal
            // to the cap still passes.
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > cap) {
                t.tooLarge = true;
                reply->abort();
            }
        });
        QByteArray &body = m_results[i].body;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&t, &body, reply, cap] {
            if (t.tooLarge)
                return;
            body += reply->readAll();
            if (body.size() > cap) {
                t.tooLarge = true;
                reply->abort();
            }
        });
    }

    void finish(qsizetype i)
    {
        Transfer &t = m_transfers[size_t(i)];
        if (QNetworkReply *reply = t.reply) {
            FetchResult &result = m_results[i];
            // Takes what arrived after the last readyRead; an aborted reply may already be closed
            // and is not read.
            if (!t.tooLarge && reply->isOpen())
                result.body += reply->readAll();
            if (result.body.size() > m_requests[i].maxBytes)
                t.tooLarge = true;
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            result.error = failureOf(t, *reply, result.status);
            result.ok = result.error.isEmpty();
            // A failed result carries no partial body, but keeps its status and content type.
            if (!result.ok)
                result.body.clear();
            reply->disconnect();
            // This runs inside the reply's own signal, so the reply may not be deleted on the
            // spot.
            reply->deleteLater();
        }
        // Cleared before startMore(), so that abortAll() does not touch this reply again.
        t.reply = nullptr;
        --m_running;
        // Set after a failure too, or the remaining requests would go on one at a time.
        m_firstAnswered = true;
        startMore();
        if (m_running == 0 && (m_next >= m_requests.size() || m_stopping))
            m_loop.quit();
    }

    static QString failureOf(const Transfer &t, const QNetworkReply &reply, int status)
    {
        // Our own abort() also leaves a network error on the reply, so the flags are looked at
        // first to report the real cause.
        if (t.timedOut)
            return u"time limit"_s;
        if (t.tooLarge)
            return u"too large"_s;
        if (reply.error() != QNetworkReply::NoError)
            return reply.errorString();
        if (status < 200 || status > 299)
            return u"HTTP status %1"_s.arg(status);
        return {};
    }

    // abort() can run finish() at once, which comes back here through startMore(). The nested call
    // is harmless: finished transfers have a null reply, and the vector keeps its size.
    void abortAll()
    {
        for (Transfer &t : m_transfers) {
            if (t.reply)
                t.reply->abort();
        }
    }

    void checkShutdown()
    {
        if (!shutdownRequested() || m_stopping)
            return;
        m_stopping = true;
        // With m_stopping set this starts nothing and only aborts what is in flight.
        startMore();
        if (m_running == 0)
            m_loop.quit();
    }

    const QList<FetchRequest> &m_requests;
    const NetLimits m_limits;
    QList<FetchResult> m_results;
    std::vector<Transfer> m_transfers;
    const int m_parallel;
    bool m_firstAnswered = false;
    // Declared after the results and transfers, so it is destroyed before them, along with any
    // replies whose handlers refer to them.
    QNetworkAccessManager m_manager;
    QEventLoop m_loop;
    qsizetype m_next = 0;
    int m_running = 0;
    bool m_stopping = false;
};

} // namespace

QList<FetchResult> fetchAll(const QList<FetchRequest> &requests, const NetLimits &limits)
{
    if (requests.isEmpty())
        return QList<FetchResult>(requests.size());
    return FetchRun(requests, limits).run();
}

} // namespace vestrel
