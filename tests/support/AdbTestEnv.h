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
#include <utility>
#include <vector>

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

// One package file of an install session (base.apk, split_config.arm64_v8a.apk, ...).
struct SplitPart
{
    QString name;      // the split name adb gave: the file's base name
    qint64 size = -1;  // bytes received
    QByteArray sha256; // lower-case hex of the bytes received
};

// One install session (adb install-multiple) that the simulated phone committed or abandoned.
struct SplitInstallRecord
{
    QStringList args;        // flags of install-create without adb's "-S TOTAL", e.g. {"-r", "-s"}
    QList<SplitPart> splits; // in the order written
    QString answer;          // the commit's answer ("Success", a failure text); empty when abandoned
    QString mode;            // "legacy" (pm install-*) or "stream" (cmd package install-*)
    bool abandoned = false;  // install-abandon instead of install-commit
};

// One file that arrived through the sync service (adb push, and adb install's push).
struct PushRecord
{
    QString path; // where adb sent it on the phone
    qint64 size = -1;
    QByteArray sha256; // lower-case hex
};

// One application the simulated phone has installed: its APK is the host file.
struct SimApp
{
    QString package;
    QString path; // where the phone keeps the APK, e.g. "/data/app/~~AbC==/com.x-XyZ==/base.apk"
    QString file; // the host file served as that APK
    qint64 mtime = 1700000000;
    bool system = false;
    qint64 versionCode = 1; // `pm list packages --show-versioncode`, `dumpsys package`
    // Split APKs beside the base one: split name ("config.arm64_v8a") and host file.
    QList<std::pair<QString, QString>> splits = {};
};

// One uninstall that the simulated phone answered.
struct UninstallRecord
{
    QString package;
    QStringList args; // options before the package, e.g. {"-k", "--user", "0"}
    QString answer;   // "Success" or the failure text the phone printed
    QString mode;     // service it came through: "shell" (adb uninstall, adb shell) or "exec"
    QString command;  // "pm" (pm uninstall) or "cmd" (cmd package uninstall)
};

struct AdbResult
{
    bool finished = false; // false: could not start or timed out (then killed)
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One device line of `adb devices -l`.
struct AdbDevice
{
    QString serial;
    QString state;   // "device", "offline", "unauthorized", ...
    QString product; // empty while adb has not had the phone's banner (e.g. unauthorized)
    QString model;   // as adb shows it: characters other than letters and digits become '_'
    QString device;
    int transportId = 0;
};

class AdbTestEnv;

// One simulated phone (fake_phone.py) for the env's adb server. Its configuration is
// read again by the phone for every request, so the setters act on a running phone;
// the identity, streamed install and auth mode are read when adb connects.
class SimPhone
{
public:
    SimPhone(const AdbTestEnv &env, const QString &dir, const QString &stem, int lifetimeSeconds);
    ~SimPhone();

    SimPhone(const SimPhone &) = delete;
    SimPhone &operator=(const SimPhone &) = delete;

    // Starts the simulator (on a new port after stop()); it is not attached until connect().
    bool start();
    // Makes the phone unreachable: the simulator ends; adb then sees it offline.
    void stop();
    bool isRunning() const;
    int port() const { return m_port; }
    QString serial() const; // "127.0.0.1:PORT", as adb names the phone
    QString errorString() const { return m_error; }

    // `adb connect`, then waits until `adb devices` lists the phone as "device" (adb
    // connect exits with 0 even when it fails).
    bool connect(int timeoutMs = 20000);
    // One `adb connect` and its output, without waiting for a state.
    AdbResult adbConnect() const;
    // `adb disconnect`, then waits until the phone is gone from the list.
    bool disconnect(int timeoutMs = 10000);
    bool isConnected() const;
    // Starts the phone again after stop() and connects it unless it is attached already.
    bool ensureConnected(int timeoutMs = 20000);

    // See AdbTestEnv for the setters that both have.
    void setListing(const QStringList &lines, bool crlf = false);
    void setRawListing(const QString &text);
    void setInstallAnswer(const QString &defaultAnswer, const QHash<QString, QString> &byFileName = {});
    void setSdCardAnswer(const QString &answer);
    void setInstallDelay(int ms);
    void setListingDelay(int ms);
    void setStreamedInstall(bool on);
    // The phone takes what adb writes at this many bytes a second (0: at once),
    // as a slow USB or WiFi link does.
    void setLinkRate(qint64 bytesPerSecond);
    // ro.product.model / .name / .device: the banner (`adb devices -l`) and getprop.
    void setIdentity(const QString &model, const QString &product = {}, const QString &device = {});
    // "none": attached at once; "pending": adb lists it "unauthorized" until
    // setAuth("accepted"), which completes the handshake as tapping "Allow" does.
    void setAuth(const QString &mode);
    // Takes connections and never answers (adb lists it "offline" while it tries).
    void setSilent(bool on);
    // Properties over the phone's own for `getprop` (ro.build.version.sdk, ...).
    void setProps(const QHash<QString, QString> &props);
    // Address of wlan0 (a /24, or "a.b.c.d/len"); empty: WiFi off, wlan0 down.
    void setWifiIp(const QString &address);
    // The Android version the phone answers as (API level); a ro.build.version.sdk of
    // setProps() takes precedence, as it does for getprop.
    void setSdk(int sdk);
    // Commands the phone's system lacks (a stripped system without dd, ...).
    void setMissingCommands(const QStringList &names);
    // dd of these paths stalls, sending nothing, until a later call leaves them out.
    void setHeldReads(const QStringList &paths);
    // A pull of each path sends that many bytes, then fails as a read error on the phone does.
    void setBrokenPulls(const QHash<QString, qint64> &bytesByPath);
    // A pull of these paths sends the data but not its end until a later call leaves
    // them out, and fails then.
    void setHeldPulls(const QStringList &paths);
    // A pull of each path sends that many bytes more than the file holds.
    void setGrownPulls(const QHash<QString, qint64> &extraByPath);
    // A pull of each path gets about that many bytes, then the phone is unplugged
    // (its connection ends and no new one is taken) until this is set again without it.
    void setUnpluggedPulls(const QHash<QString, qint64> &bytesByPath);
    // The installed applications (`pm list packages`, `ls data/app` without a listing of
    // its own, stat, dd and pull of their paths). Each call installs the list afresh:
    // apps uninstalled before are back.
    void setApps(const QList<SimApp> &apps);
    // Answers of `pm uninstall` / `cmd package uninstall` per package, in place of the
    // phone's own; the app then stays installed.
    void setUninstallAnswers(const QHash<QString, QString> &byPackage);
    // The commit's answer of every install session ("Success" unless set).
    void setInstallMultipleAnswer(const QString &answer);
    // Failure texts per split name: a session that had such a split written commits with
    // its text, as a phone refusing one split fails the whole session.
    void setSplitAnswers(const QHash<QString, QString> &byName);
    // Packages the package manager refuses, by file name or SHA-256: {"code":
    // INSTALL_FAILED_..., "package", "version_code", ...}; the phone words the failure
    // as its Android version does and lets the package in with Android's own remedy.
    void setInstallFailures(const QJsonObject &byKey);

    QList<InstallRecord> installLog() const;
    QList<SplitInstallRecord> splitInstallLog() const;
    QList<PushRecord> pushLog() const;
    QList<UninstallRecord> uninstallLog() const;
    QStringList shellCommands() const; // commands of "shell:" services, in order
    QStringList execCommands() const;  // commands of "exec:" services (adb exec-out), in order
    // The words of each simple command the phone's shell ran (a line of "a; b" runs two).
    QList<QStringList> commandsRun() const;
    qint64 bytesRead() const;         // bytes of app files read by dd and pull
    QStringList pulledPaths() const;  // the files `adb pull` read, in order
    int connectCount() const;         // completed transport handshakes
    QList<int> tcpipRequests() const; // ports of `adb tcpip PORT`, in order
    void clearLog();

private:
    friend class AdbTestEnv;
    bool launch();
    bool finishStart();
    void writeConfig();
    void endSimulator(int graceMs);

    const AdbTestEnv &m_env;
    QString m_dir;
    QString m_stem;
    int m_lifetime;
    QJsonObject m_config;
    int m_appsGeneration = 0;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    vestrel::test::JsonLinesLog m_log;
    QString m_error;
};

// A test-only adb server on its own port and simulated phones (fake_phone.py) for
// the real adb to talk to. start() sets ANDROID_ADB_SERVER_PORT in this process's
// environment, so every adb started from the test (directly or by the code under
// test) uses this server. The destructor kills the server, ends the phones and
// restores the environment; nothing is left running. Phone 0 always exists; the
// methods about "the phone" act on it.
class AdbTestEnv
{
public:
    explicit AdbTestEnv(int lifetimeSeconds = 600);
    ~AdbTestEnv();

    AdbTestEnv(const AdbTestEnv &) = delete;
    AdbTestEnv &operator=(const AdbTestEnv &) = delete;

    // Starts the adb server and phone 0. The phone is not attached until connect().
    bool start();
    // What failed last: of the env, else of phone 0.
    QString errorString() const { return m_error.isEmpty() ? phone().errorString() : m_error; }

    // Another phone, started but not attached (check isRunning()). The env keeps it.
    SimPhone &addPhone();
    SimPhone &phone(int index = 0) { return *m_phones.at(index); }
    const SimPhone &phone(int index = 0) const { return *m_phones.at(index); }
    int phoneCount() const { return int(m_phones.size()); }

    // The devices `adb devices -l` lists now.
    QList<AdbDevice> devices() const;
    // Waits until `adb devices` lists serial with the state (present) or not (!present).
    bool waitForDeviceState(const QString &serial, const QString &state, bool present = true,
                            int timeoutMs = 10000) const;
    // Waits until `adb devices` no longer lists serial in any state.
    bool waitForDeviceGone(const QString &serial, int timeoutMs = 10000) const;

    // Phone 0, as before there were several.
    bool connect(int timeoutMs = 20000) { return phone().connect(timeoutMs); }
    bool disconnect(int timeoutMs = 10000) { return phone().disconnect(timeoutMs); }
    bool isConnected() const { return phone().isConnected(); }
    // The state most tests start from: the phone running and attached. Reuses the
    // connection a test before left (one `adb devices`); starts the phone again after
    // stopPhone() and connects only when the phone is not attached.
    bool ensureConnected(int timeoutMs = 20000) { return phone().ensureConnected(timeoutMs); }
    void stopPhone() { phone().stop(); }
    bool startPhone() { return phone().start(); }
    bool isPhoneRunning() const { return phone().isRunning(); }

    int phonePort() const { return phone().port(); }
    int serverPort() const { return m_serverPort; }
    QString serial() const { return phone().serial(); }
    static QString adbPath();
    // A free port on 127.0.0.1, away from adb's own (5037) and the emulator ports.
    static int freePort();

    // Runs the real adb against this server (with -P of this server).
    AdbResult runAdb(const QStringList &args, int timeoutMs = 30000) const;
    // Starts a long-running adb (e.g. track-devices) against this server; it dies with
    // the test. Null when it could not start.
    std::unique_ptr<QProcess> startAdb(const QStringList &args) const;

    // What `ls data/app` prints: one line per entry, LF or CR LF line endings. CR LF
    // also applies to the other shell output (the install answer), as on older phones.
    void setListing(const QStringList &lines, bool crlf = false) { phone().setListing(lines, crlf); }
    // Exact listing text, line endings included (for output a line list cannot give).
    void setRawListing(const QString &text) { phone().setRawListing(text); }
    // Install answer: the default one and, per package file name, others.
    void setInstallAnswer(const QString &defaultAnswer, const QHash<QString, QString> &byFileName = {})
    {
        phone().setInstallAnswer(defaultAnswer, byFileName);
    }
    // Answer to every install whose flags hold -s (e.g. "Unknown option -s"); empty: none.
    // It is chosen before the per-file answers.
    void setSdCardAnswer(const QString &answer) { phone().setSdCardAnswer(answer); }
    void setInstallDelay(int ms) { phone().setInstallDelay(ms); }
    void setListingDelay(int ms) { phone().setListingDelay(ms); }
    // Advertise `cmd`, so adb streams the package instead of pushing it (the phone then
    // does not learn the file name). Read when adb connects: connect after changing it.
    void setStreamedInstall(bool on) { phone().setStreamedInstall(on); }
    void setSdk(int sdk) { phone().setSdk(sdk); }
    void setApps(const QList<SimApp> &apps) { phone().setApps(apps); }
    void setUninstallAnswers(const QHash<QString, QString> &byPackage) { phone().setUninstallAnswers(byPackage); }
    void setInstallMultipleAnswer(const QString &answer) { phone().setInstallMultipleAnswer(answer); }
    void setSplitAnswers(const QHash<QString, QString> &byName) { phone().setSplitAnswers(byName); }
    void setInstallFailures(const QJsonObject &byKey) { phone().setInstallFailures(byKey); }

    // Log of the phone since start (or since clearLog()).
    QList<InstallRecord> installLog() const { return phone().installLog(); }
    QList<SplitInstallRecord> splitInstallLog() const { return phone().splitInstallLog(); } // install-multiple
    QList<PushRecord> pushLog() const { return phone().pushLog(); }                         // every completed sync SEND
    QList<UninstallRecord> uninstallLog() const { return phone().uninstallLog(); }
    QStringList shellCommands() const { return phone().shellCommands(); } // commands of "shell:" services
    QStringList execCommands() const { return phone().execCommands(); }   // commands of "exec:" services
    qint64 bytesRead() const { return phone().bytesRead(); }              // app bytes read by dd and pull
    QStringList pulledPaths() const { return phone().pulledPaths(); }     // files `adb pull` read
    int connectCount() const { return phone().connectCount(); }           // transport handshakes
    void clearLog() { phone().clearLog(); }

private:
    bool startServer();
    void stopServer();
    bool serverUp() const;

    int m_lifetime;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<SimPhone>> m_phones;
    std::unique_ptr<QProcess> m_server;
    int m_serverPort = 0;
    QString m_error;
    bool m_hadPortVar = false;
    QByteArray m_oldPortVar;
    bool m_portVarSet = false;
};
