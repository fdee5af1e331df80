#pragma once

#include <QObject>
#include <QStringList>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

namespace vestrel {

// One running window per user and configuration: the first start listens on a
// local socket in the user's runtime folder, named after the folder of the
// config.ini it uses; a later start with the same configuration hands its file
// arguments over and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        First,      // no other start runs: this one is the program (listening if it could)
        HandedOver, // a running start took the files
        NoAnswer,   // one runs, but did not take the files in time
    };

    // socketPath: the socket's full path; one per user and configuration by default.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // Hands paths (absolute) to a running start, or becomes the running one.
    // Waits at most about timeoutMs for another start's lock and for its answer.
    Start start(const QStringList &paths, int timeoutMs = 5000);
    bool isListening() const;

signals:
    // A later start's files (none when it was started without any).
    void received(const QStringList &paths);

private:
    Start handOver(QLocalSocket &socket, const QStringList &paths, const QDeadlineTimer &deadline);
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};

} // namespace vestrel
