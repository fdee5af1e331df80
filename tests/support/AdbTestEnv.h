#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "TestFiles.h"

#include <memory>

class QProcess;

// One install that the simulated phone received.
struct InstallRecord
{
    QStringList args;  // flags as adb passed them to the phone, e.g. {"-s", "-r"}
    QString name;      // file name of the package; empty for a streamed install
    qint64 size = -1;  // bytes received, -1 when nothing had been pushed
    QByteArray sha256; // lower-case hex of the bytes received
    QString answer;    // what the phone answered ("Success", a failure text)
    QString mode;      // "push" (sync + pm install) or "stream" (cmd package install)
};

struct AdbResult
{
    bool finished = false; // false: could not start or timed out (then killed)
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A test-only adb server on its own port and a simulated phone (fake_phone.py) for
// the real adb to talk to. start() sets ANDROID_ADB_SERVER_PORT in this process's
// environment, so every adb started from the test (directly or by the code under
// test) uses this server. The destructor kills the server, ends the phone and
// restores the environment; nothing is left running.
class AdbTestEnv
{
public:
    explicit AdbTestEnv(int lifetimeSeconds = 600);
    ~AdbTestEnv();

    AdbTestEnv(const AdbTestEnv &) = delete;
    AdbTestEnv &operator=(const AdbTestEnv &) = delete;

    // Starts the adb server and the phone. The phone is not attached until connect().
    bool start();
    QString errorString() const { return m_error; }

    // `adb connect 127.0.0.1:PORT`, then waits until `adb devices` lists the phone as
    // "device" (adb connect exits with 0 even when it fails).
    bool connect(int timeoutMs = 20000);
    // `adb disconnect 127.0.0.1:PORT`, then waits until the phone is gone from the list.
    bool disconnect(int timeoutMs = 10000);
    // Whether `adb devices` lists the phone as "device" right now.
    bool isConnected() const;
    // The state most tests start from: the phone running and attached. Reuses the
    // connection a test before left (one `adb devices`); starts the phone again after
    // stopPhone() and connects only when the phone is not attached.
    bool ensureConnected(int timeoutMs = 20000);
    // Makes the phone unreachable: the simulator ends; adb then sees it offline.
    void stopPhone();
    // Starts a simulator again after stopPhone() (on a new port; connect() again).
    bool startPhone();
    bool isPhoneRunning() const;

    int phonePort() const { return m_phonePort; }
    int serverPort() const { return m_serverPort; }
    QString serial() const; // "127.0.0.1:PORT", as adb names the phone
    static QString adbPath();

    // Runs the real adb against this server (with -P of this server).
    AdbResult runAdb(const QStringList &args, int timeoutMs = 30000) const;

    // What `ls data/app` prints: one line per entry, LF or CR LF line endings. CR LF
    // also applies to the other shell output (the install answer), as on older phones.
    void setListing(const QStringList &lines, bool crlf = false);
    // Exact listing text, line endings included (for output a line list cannot give).
    void setRawListing(const QString &text);
    // Install answer: the default one and, per package file name, others.
    void setInstallAnswer(const QString &defaultAnswer, const QHash<QString, QString> &byFileName = {});
    // Answer to every install whose flags hold -s (e.g. "Unknown option -s"); empty: none.
    // It is chosen before the per-file answers.
    void setSdCardAnswer(const QString &answer);
    void setInstallDelay(int ms);
    void setListingDelay(int ms);
    // Advertise `cmd`, so adb streams the package instead of pushing it (the phone then
    // does not learn the file name). Read when adb connects: connect after changing it.
    void setStreamedInstall(bool on);

    // Log of the phone since start (or since clearLog()).
    QList<InstallRecord> installLog() const;
    QStringList shellCommands() const; // commands of "shell:" services, in order
    int connectCount() const;          // transport handshakes (adb connect, reconnects)
    void clearLog();

private:
    bool startServer();
    bool launchPhone();
    bool finishPhoneStart();
    void stopServer();
    void writeConfig();
    bool waitForState(const QString &state, bool present, int timeoutMs) const;

    int m_lifetime;
    QTemporaryDir m_dir;
    QJsonObject m_config;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_phone;
    int m_serverPort = 0;
    int m_phonePort = 0;
    vestrel::test::JsonLinesLog m_log;
    QString m_error;
    bool m_hadPortVar = false;
    QByteArray m_oldPortVar;
    bool m_portVarSet = false;
};
