/*
 * Downloads a batch of addresses in parallel and returns one result per request, in request order.
 * fetchAll() blocks its caller in a local event loop, where startMore() fills free slots and
 * finish() settles a reply and calls startMore() again. Size cap, time limit and shutdown all work
 * by aborting replies, which then pass through finish() like the others. The limits and the cookie
 * store are shared by all threads, each behind its own mutex.
 */
#include "device/HttpFetch.h"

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
    // setAllCookies() is protected in QNetworkCookieJar, so emptying the store needs this
    // subclass.
    void clearAll() { setAllCookies({}); }
};

QMutex cookieMutex;
// Callers hold cookieMutex for as long as they use the returned store, because the jar itself does
// no locking.
CookieStore &cookieStore()
{
    static auto *store = new CookieStore; // lives until the process ends
    return *store;
}

// A jar without cookies of its own: both overrides forward to the shared store. The manager can
// thus delete its jar at the end of a batch while the cookies live on for the next one.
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

// State of one request that its signal handlers share. The flags record why a reply was aborted,
// since the reply itself only reports a cancelled operation.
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
        // A redirect is not followed here, so a 302 reaches finish() as a status outside 200 to
        // 299 and becomes an error.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    } else {
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        r.setMaximumRedirectsAllowed(3);
        // Manual in both directions: these requests neither send the shared cookies nor store new
        // ones.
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
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == u"http" || url.scheme() == u"https");
}

} // namespace

NetLimits netLimits()
{
    // The caller gets a copy made under the lock, so a later setNetLimits() does not alter limits
    // already handed out.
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

QList<FetchResult> fetchAll(const QList<FetchRequest> &requests, const NetLimits &limits)
{
    QList<FetchResult> results(requests.size());
    if (requests.isEmpty())
        return results;

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    auto *jar = new ProgramCookieJar;
    manager.setCookieJar(jar); // owned by the manager

    QEventLoop loop;
    std::vector<Transfer> transfers(size_t(requests.size()));
    qsizetype next = 0;
    int running = 0;
    bool stopping = false;
    // With zero slots startMore() would never start a request, so at least one is granted.
    const int parallel = qMax(1, limits.parallel);

    // Declared ahead of finish() because the two lambdas call each other; it gets its body below,
    // before the first reply exists.
    std::function<void()> startMore;
    auto finish = [&](qsizetype i) {
        Transfer &t = transfers[size_t(i)];
        QNetworkReply *reply = t.reply;
        FetchResult &result = results[i];
        if (reply) {
            if (!t.tooLarge && reply->isOpen())
                result.body += reply->readAll();
            // Bytes that arrive with the end of the reply have not passed the readyRead check, so
            // the cap is tested once more. A body of exactly maxBytes is accepted.
            if (result.body.size() > requests[i].maxBytes)
                t.tooLarge = true;
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            // The order matters: an aborted reply also carries an error, which would hide the time
            // limit or size cap that caused it.
            if (t.timedOut)
                result.error = u"time limit"_s;
            else if (t.tooLarge)
                result.error = u"too large"_s;
            else if (reply->error() != QNetworkReply::NoError)
                result.error = reply->errorString();
            else if (result.status < 200 || result.status > 299)
                result.error = u"HTTP status %1"_s.arg(result.status);
            result.ok = result.error.isEmpty();
            // A failed result never carries a partial body.
            if (!result.ok)
                result.body.clear();
            reply->disconnect();
            reply->deleteLater();
        }
        // Cleared before startMore(), whose shutdown pass aborts each reply still set here; a
        // finished one must not be aborted again.
        t.reply = nullptr;
        --running;
        startMore();
        if (running == 0 && (next >= requests.size() || stopping))
            loop.quit();
    };

    startMore = [&] {
        while (!stopping && running < parallel && next < requests.size()) {
            if (shutdownRequested()) {
                stopping = true;
                break;
            }
            const qsizetype i = next++;
            const FetchRequest &request = requests[i];
            // Such a request takes no slot and never reaches finish(), so its error is written
            // here and the loop moves on.
            if (!fetchableUrl(request.url)) {
                results[i].error = u"not an http address"_s;
                continue;
            }
            QNetworkReply *reply = manager.get(makeRequest(request));
            Transfer &t = transfers[size_t(i)];
            t.reply = reply;
            ++running;

            // Limits the whole transfer, not the pause between packets. As a child of the reply
            // the timer is deleted with it.
            auto *timer = new QTimer(reply);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, reply, [&t, reply] {
                t.timedOut = true;
                reply->abort();
            });
            timer->start(qMax(1, limits.timeoutMs));

            const qint64 cap = request.maxBytes;
            // A declared length above the cap ends the transfer before its body is read. Replies
            // without a length are caught by the running count in readyRead.
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&t, reply, cap] {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && length.toLongLong() > cap) {
                    // Set before abort(), which can run finish() before it returns.
                    t.tooLarge = true;
                    reply->abort();
                }
            });
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [&t, &results, i, reply, cap] {
                if (t.tooLarge)
                    return;
                results[i].body += reply->readAll();
                if (results[i].body.size() > cap) {
                    t.tooLarge = true;
                    reply->abort();
                }
            });
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&finish, i] { finish(i); });
        }
        if (stopping) {
            // The vector is never resized after its creation, so the references held by the
            // handlers stay valid while abort() leads back into finish() and this function.
            for (Transfer &t : transfers) {
                if (t.reply)
                    t.reply->abort();
            }
        }
    };

    // A stalled transfer sends no signals, so shutdown is polled by a timer instead of being
    // noticed only when a reply ends.
    QTimer shutdownPoll;
    QObject::connect(&shutdownPoll, &QTimer::timeout, &loop, [&] {
        if (!shutdownRequested() || stopping)
            return;
        stopping = true;
        startMore();
        if (running == 0)
            loop.quit();
    });
    shutdownPoll.start(ShutdownPollMs);

    startMore();
    // If every address was rejected, nothing is running and no signal would ever quit the loop.
    if (running > 0)
        loop.exec();

    // After a shutdown, requests from next onwards were never touched; those already started got
    // their error in finish().
    for (qsizetype i = next; i < requests.size(); ++i)
        results[i].error = u"not started"_s;
    return results;
}

} // namespace vestrel
