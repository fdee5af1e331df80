#include "CatalogueServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using vestrel::test::pythonPath;

QByteArray CatalogueRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool CatalogueRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CatalogueServer::CatalogueServer(int lifetimeSeconds)
    : m_lifetime(lifetimeSeconds), m_log(m_dir.filePath(u"requests.jsonl"_s))
{
}

CatalogueServer::~CatalogueServer()
{
    stop();
}

bool CatalogueServer::start()
{
    if (isRunning())
        return true;
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder"_s;
        return false;
    }
    writeConfig();

    m_process = std::make_unique<QProcess>();
    // The server dies with the thread that started it, even when the test crashes;
    // end of its input (our pipe closing) ends it too.
    const pid_t parent = ::getpid();
    m_process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
    });
    // Standard output carries the port; errors of the script show in the test's output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString script = QDir(QStringLiteral(VESTREL_TEST_SUPPORT_DIR)).filePath(u"catalogue_server.py"_s);
    m_process->start(pythonPath(), {script, u"--config"_s, m_dir.filePath(u"catalogue.json"_s), u"--log"_s,
                                    m_dir.filePath(u"requests.jsonl"_s), u"--port-file"_s,
                                    m_dir.filePath(u"catalogue.port"_s), u"--lifetime"_s, QString::number(m_lifetime)});
    if (!m_process->waitForStarted(10000)) {
        m_error = u"cannot start catalogue_server.py: %1"_s.arg(m_process->errorString());
        m_process.reset();
        return false;
    }
    QDeadlineTimer deadline(15000);
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            m_error = u"catalogue_server.py did not report its port"_s;
            stop();
            return false;
        }
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_port = m_process->readLine().trimmed().toInt();
    if (m_port <= 0) {
        m_error = u"catalogue_server.py reported no port"_s;
        stop();
        return false;
    }
    return true;
}

void CatalogueServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(1500)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

bool CatalogueServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString CatalogueServer::host() const
{
    return u"127.0.0.1:%1"_s.arg(m_port);
}

QUrl CatalogueServer::baseUrl() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port));
}

QUrl CatalogueServer::url(const QString &path) const
{
    return QUrl(baseUrl().toString() + path);
}

void CatalogueServer::writeConfig()
{
    QJsonObject config;
    config.insert(u"delay_ms"_s, m_delayMs);
    config.insert(u"pages"_s, m_pages);
    QSaveFile file(m_dir.filePath(u"catalogue.json"_s));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(config).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

QJsonObject CatalogueServer::pageObject(const QString &path) const
{
    return m_pages.value(path).toObject();
}

void CatalogueServer::setPageObject(const QString &path, const QJsonObject &page)
{
    m_pages.insert(path, page);
    writeConfig();
}

void CatalogueServer::setPage(const QString &path, const Page &page)
{
    QJsonObject object;
    object.insert(u"status"_s, page.status);
    object.insert(u"body_b64"_s, QString::fromLatin1(page.body.toBase64()));
    object.insert(u"content_type"_s, QString::fromUtf8(page.contentType));
    if (page.delayMs >= 0)
        object.insert(u"delay_ms"_s, page.delayMs);
    if (!page.location.isEmpty())
        object.insert(u"location"_s, QString::fromUtf8(page.location));
    if (!page.setCookies.isEmpty()) {
        QJsonArray cookies;
        for (const QByteArray &cookie : page.setCookies)
            cookies.append(QString::fromUtf8(cookie));
        object.insert(u"set_cookie"_s, cookies);
    }
    if (!page.headers.isEmpty()) {
        QJsonObject headers;
        for (const auto &[name, value] : page.headers)
            headers.insert(QString::fromUtf8(name), QString::fromUtf8(value));
        object.insert(u"headers"_s, headers);
    }
    if (page.hang)
        object.insert(u"hang"_s, true);
    setPageObject(path, object);
}

void CatalogueServer::setPage(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    Page page;
    page.body = body;
    page.contentType = contentType;
    setPage(path, page);
}

void CatalogueServer::setPageFile(const QString &path, const QString &filePath, const QByteArray &contentType)
{
    QJsonObject object;
    object.insert(u"status"_s, 200);
    object.insert(u"body_file"_s, QFileInfo(filePath).absoluteFilePath());
    object.insert(u"content_type"_s, QString::fromUtf8(contentType));
    setPageObject(path, object);
}

void CatalogueServer::setStatus(const QString &path, int status, const QByteArray &body)
{
    Page page;
    page.status = status;
    page.body = body;
    setPage(path, page);
}

void CatalogueServer::setRedirect(const QString &path, const QString &location, int status)
{
    Page page;
    page.status = status;
    page.location = location.toUtf8();
    setPage(path, page);
}

void CatalogueServer::setCookie(const QString &path, const QByteArray &setCookie)
{
    QJsonObject object = pageObject(path);
    QJsonArray cookies = object.value(u"set_cookie"_s).toArray();
    cookies.append(QString::fromUtf8(setCookie));
    object.insert(u"set_cookie"_s, cookies);
    setPageObject(path, object);
}

void CatalogueServer::setPageDelay(const QString &path, int ms)
{
    QJsonObject object = pageObject(path);
    object.insert(u"delay_ms"_s, ms);
    setPageObject(path, object);
}

void CatalogueServer::setHang(const QString &path)
{
    Page page;
    page.hang = true;
    setPage(path, page);
}

void CatalogueServer::removePage(const QString &path)
{
    m_pages.remove(path);
    writeConfig();
}

void CatalogueServer::clearPages()
{
    m_pages = {};
    writeConfig();
}

void CatalogueServer::setDelay(int ms)
{
    m_delayMs = ms;
    writeConfig();
}

QList<CatalogueRequest> CatalogueServer::requestLog() const
{
    QList<CatalogueRequest> requests;
    for (const QJsonObject &entry : m_log.entries()) {
        CatalogueRequest request;
        request.method = entry.value(u"method"_s).toString();
        request.path = entry.value(u"path"_s).toString();
        for (const QJsonValue &pair : entry.value(u"headers"_s).toArray()) {
            const QJsonArray nameValue = pair.toArray();
            // The server reads header bytes as Latin-1: give them back as they came.
            request.headers.append({nameValue.at(0).toString().toLatin1(), nameValue.at(1).toString().toLatin1()});
        }
        requests.append(request);
    }
    return requests;
}

QStringList CatalogueServer::requestedPaths() const
{
    QStringList paths;
    for (const CatalogueRequest &request : requestLog())
        paths.append(request.path);
    return paths;
}

int CatalogueServer::requestCount(const QString &path) const
{
    return int(requestedPaths().count(path));
}

void CatalogueServer::clearLog()
{
    m_log.clear();
}
