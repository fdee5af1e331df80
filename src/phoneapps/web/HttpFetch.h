#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace vestrel {

// Bounds of every catalogue request and icon download.
struct NetLimits
{
    int timeoutMs = 15000; // whole request, connect to last byte
    qint64 pageBytes = 2 * 1024 * 1024;
    qint64 iconBytes = 1 * 1024 * 1024;
    int parallel = 6; // requests in flight at a time
};

// The limits the workers use; tests and benchmarks set shorter ones.
NetLimits netLimits();
void setNetLimits(const NetLimits &limits);

struct FetchRequest
{
    QUrl url;
    qint64 maxBytes = 0;
    // The catalogue client: its two headers, the program's cookies, no redirects.
    // Otherwise a plain download that follows up to three redirects, never to a
    // less safe scheme, and sends no cookies.
    bool catalogue = false;
};

struct FetchResult
{
    bool ok = false; // a 2xx answer, whole, within time and size limits
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QString error; // why it is not ok
};

// Runs GET requests from the calling thread, a worker thread, waiting in a local
// event loop: at most `limits.parallel` at a time, each within its time and size
// limits. Results come back in the order of the requests. At shutdown the requests
// in flight are aborted and the unstarted ones fail at once.
QList<FetchResult> fetchAll(const QList<FetchRequest> &requests, const NetLimits &limits);

// The catalogue client's headers.
QByteArray catalogueUserAgent();
QByteArray catalogueAccept();

// Cookies that the catalogue site set, kept until the program ends.
void clearProgramCookies();

} // namespace vestrel
