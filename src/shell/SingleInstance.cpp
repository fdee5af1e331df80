#include "shell/SingleInstance.h"

#include "common/ProgDir.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vestrel {

namespace {

// The running start's answer once it has taken the files.
constexpr char Ack = '\x06';
// A message larger than any list of paths is no message of ours.
constexpr qint64 MaxMessage = 16 * 1024 * 1024;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;
constexpr int ConnectMs = 1000;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    // One window per configuration: each portable copy keeps its own config.ini
    // beside it, the installed program the user's one, and a copy that handed
    // its files to another's window would open them with the other's settings.
    const QString config = ConfigDir();
    const QString canonical = QDir(config).canonicalPath();
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(canonical.isEmpty() ? config : canonical),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    // XDG_RUNTIME_DIR: the user's own folder, unreadable to others.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u"/vestrel-"_s +
           QString::fromLatin1(key) + u".socket"_s;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Start SingleInstance::start(const QStringList &paths, int timeoutMs)
{
    // Two starts at once must not both find no one and both listen; the lock
    // of a start that died is taken over (QLockFile checks its process).
    QLockFile lock(m_socketPath + u".lock"_s);
    lock.tryLock(timeoutMs);

    // A local socket connects at once when someone listens; the wait never
    // shrinks to nothing, or a long wait for the lock would pass a running start by.
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (socket.waitForConnected(ConnectMs))
        return handOver(socket, paths, QDeadlineTimer(std::max(timeoutMs, ConnectMs)));

    // No one answers: a socket left by a start that died is removed.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            readFrom(socket);
        }
    });
    if (!m_server->listen(m_socketPath))
        qWarning("vestrel: cannot listen on %s: %s", qPrintable(m_socketPath), qPrintable(m_server->errorString()));
    return Start::First;
}

SingleInstance::Start SingleInstance::handOver(QLocalSocket &socket, const QStringList &paths,
                                               const QDeadlineTimer &deadline)
{
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << paths;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return Start::NoAnswer;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return Start::NoAnswer;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == Ack ? Start::HandedOver : Start::NoAnswer;
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (socket->bytesAvailable() > MaxMessage) {
        socket->abort();
        return;
    }
    QDataStream in(socket);
    in.setVersion(StreamVersion);
    in.startTransaction();
    QStringList paths;
    in >> paths;
    if (!in.commitTransaction()) {
        if (in.status() == QDataStream::ReadCorruptData)
            socket->abort();
        return; // else: more to come
    }
    emit received(paths);
    socket->write(&Ack, 1);
    socket->flush();
}

} // namespace vestrel
