#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "TestFiles.h"

#include <memory>

class QProcess;

// One request as the catalogue stand-in received it.
struct CatalogueRequest
{
    QString method;
    QString path; // request target as sent, query included
    QList<QPair<QByteArray, QByteArray>> headers;

    // Value of a header, name compared without regard to case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// A local HTTP/1.1 server (catalogue_server.py) standing in for the application
// catalogue site. Pages can be changed while it runs; requests are served
// concurrently. The destructor stops it; nothing is left running.
class CatalogueServer
{
public:
    struct Page
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8"; // empty: no Content-Type
        int delayMs = -1;                                    // -1: the server's delay
        QByteArray location;                                 // Location header
        QList<QByteArray> setCookies;                        // one Set-Cookie each
        QList<QPair<QByteArray, QByteArray>> headers;        // further headers
        bool hang = false;                                   // never answers
    };

    explicit CatalogueServer(int lifetimeSeconds = 600);
    ~CatalogueServer();

    CatalogueServer(const CatalogueServer &) = delete;
    CatalogueServer &operator=(const CatalogueServer &) = delete;

    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    int port() const { return m_port; }
    QString host() const;                // "127.0.0.1:PORT"
    QUrl baseUrl() const;                // "http://127.0.0.1:PORT"
    QUrl url(const QString &path) const; // baseUrl() + path

    // Pages, keyed by path ("/app/com.example"); unknown paths answer 404.
    void setPage(const QString &path, const Page &page);
    void setPage(const QString &path, const QByteArray &body,
                 const QByteArray &contentType = "text/html; charset=utf-8");
    void setPageFile(const QString &path, const QString &filePath, const QByteArray &contentType = "image/png");
    void setStatus(const QString &path, int status, const QByteArray &body = {});
    void setRedirect(const QString &path, const QString &location, int status = 302);
    void setCookie(const QString &path, const QByteArray &setCookie); // on an existing page
    void setPageDelay(const QString &path, int ms);                   // on an existing page
    void setHang(const QString &path);
    void removePage(const QString &path);
    void clearPages();
    void setDelay(int ms); // default pause before every answer

    QList<CatalogueRequest> requestLog() const; // since start or clearLog(), in arrival order
    QStringList requestedPaths() const;
    int requestCount(const QString &path) const;
    void clearLog();

private:
    void writeConfig();
    QJsonObject pageObject(const QString &path) const;
    void setPageObject(const QString &path, const QJsonObject &page);

    int m_lifetime;
    QTemporaryDir m_dir;
    QJsonObject m_pages;
    int m_delayMs = 0;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    vestrel::test::JsonLinesLog m_log;
    QString m_error;
};
