/*
 * Runs a private adb server and simulated phones as child processes, so that tests can drive the
 * real adb command without a device. AdbTestEnv owns the temporary folder, the server and the
 * phones; a SimPhone steers its script through a JSON config file and learns what happened from a
 * JSON-lines log. At start the first phone is launched, the server is brought up on a free port,
 * and then the phone's port is read; connecting the two is a separate call. The server port is
 * also put into this process's environment, and the destructor restores the old value.
 */
#include "AdbTestEnv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using vestrel::test::pythonPath;

namespace {

const QByteArray kPortVar = "ANDROID_ADB_SERVER_PORT";

// The child dies with the thread that started it, even when the test crashes.
void dieWithParent(QProcess &process)
{
    // Taken before the fork, so the child compares against the pid of the test process and not
    // against its own.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between the fork and prctl(), the death signal would never come. The
        // child then has another parent already, and this check ends it.
        if (::getppid() != parent)
            ::_exit(1);
    });
}

// Gives the process graceMs to end by itself, then kills it. A grace of 0 kills at once unless it
// has already ended. The wait after kill() lets QProcess collect the exit before the object is
// destroyed. Null is accepted.
void endProcess(QProcess *process, int graceMs)
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    if (!process->waitForFinished(graceMs)) {
        process->kill();
        process->waitForFinished(2000);
    }
}

bool portAccepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    // A short limit, because startServer() calls this in a loop and watches its own deadline
    // between the calls.
    const bool ok = socket.waitForConnected(200);
    socket.abort();
    return ok;
}

QString scriptPath(const QString &name)
{
    // The folder is a string literal fixed at build time, so the scripts are found whatever the
    // working directory is.
    return QDir(QStringLiteral(VESTREL_TEST_SUPPORT_DIR)).filePath(name);
}

// Starts a helper script; it prints its port on the first line of its output.
bool launchScript(QProcess &process, const QString &script, const QStringList &args, QString *error)
{
    dieWithParent(process);
    // Standard output carries the port; errors of the script show in the test's output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(pythonPath(), QStringList{scriptPath(script)} + args);
    if (!process.waitForStarted(10000)) {
        *error = u"cannot start %1: %2"_s.arg(script, process.errorString());
        return false;
    }
    // Started does not mean ready: the port is still to be read with waitForPortLine().
    // AdbTestEnv::start() uses the gap to bring up the server.
    return true;
}

// Blocks until the script has written a whole line, for at most 15 seconds. On a timeout, an early
// exit or text that is no number it ends the process, sets the error and returns 0, which callers
// take as "no port".
int waitForPortLine(QProcess &process, QString *error)
{
    QDeadlineTimer deadline(15000);
    while (!process.canReadLine()) {
        // The loop condition looks for a line first, so a line that was already buffered counts
        // even if the script has ended since.
        if (deadline.hasExpired() || process.state() != QProcess::Running) {
            *error = u"the phone simulator did not report its port"_s;
            endProcess(&process, 0);
            return 0;
        }
        // Part of a line can wake this up too; the loop then waits again with the time that is
        // left, at least 1 ms.
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const int port = process.readLine().trimmed().toInt();
    if (port <= 0) {
        *error = u"the phone simulator reported no port"_s;
        endProcess(&process, 0);
    }
    return port;
}

// Commands of the services opened as prefix + command, in order.
QStringList serviceCommands(const vestrel::test::JsonLinesLog &log, const QString &prefix)
{
    QStringList commands;
    for (const QJsonObject &entry : log.entries()) {
        const QString service = entry.value(u"service"_s).toString();
        // With the prefix "shell:", the service "shell:ls /sdcard" yields "ls /sdcard". A service
        // such as "shell,v2:ls" does not start with that prefix and is left out.
        if (entry.value(u"event"_s).toString() == u"open"_s && service.startsWith(prefix))
            commands.append(service.mid(prefix.size()));
    }
    return commands;
}

} // namespace

// ---- SimPhone

SimPhone::SimPhone(const AdbTestEnv &env, const QString &dir, const QString &stem, int lifetimeSeconds)
    : m_env(env), m_dir(dir), m_stem(stem), m_lifetime(lifetimeSeconds),
      m_log(QDir(dir).filePath(stem + u"-log.jsonl"_s))
{
    // The file is written here already, so it exists before the script is started with --config,
    // even if the test never calls a setter.
    m_config.insert(u"listing"_s, QJsonArray());
    m_config.insert(u"crlf"_s, false);
    m_config.insert(u"install_default"_s, u"Success"_s);
    writeConfig();
}

SimPhone::~SimPhone()
{
    // Does not wait for adb to notice, unlike stop(), so a phone can be destroyed after the server
    // has gone.
    endSimulator(1500);
}

// Asks the script to end by closing its input and kills it after graceMs. m_port stays as it was:
// stop() and a later start() still need the old serial.
void SimPhone::endSimulator(int graceMs)
{
    if (!m_process)
        return;
    m_process->closeWriteChannel(); // end of input ends the simulator
    endProcess(m_process.get(), graceMs);
    m_process.reset();
}

QString SimPhone::serial() const
{
    return u"127.0.0.1:%1"_s.arg(m_port);
}

bool SimPhone::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Restarting may change the serial, because the port is read afresh from the new process. The old
// serial must be disconnected before launch(), which resets m_port to 0.
bool SimPhone::start()
{
    if (isRunning())
        return true;
    // adb would keep the stopped phone as a second, offline device: forget it.
    if (m_port != 0 && m_env.serverPort() != 0)
        m_env.runAdb({u"disconnect"_s, serial()}, 10000);
    return launch() && finishStart();
}

// First half of a start: runs the script but does not wait for its port. Until finishStart() has
// succeeded, m_port is 0 and serial() names no usable address.
bool SimPhone::launch()
{
    m_port = 0;
    m_process = std::make_unique<QProcess>();
    const QDir dir(m_dir);
    const bool started =
        launchScript(*m_process, u"fake_phone.py"_s,
                     {u"--config"_s, dir.filePath(m_stem + u".json"_s), u"--log"_s, m_log.path(), u"--port-file"_s,
                      dir.filePath(m_stem + u".port"_s), u"--lifetime"_s, QString::number(m_lifetime)},
                     &m_error);
    if (!started)
        m_process.reset();
    return started;
}

// Second half of a start: waits for the port of the process that launch() created. On failure the
// process is dropped, so isRunning() is false afterwards.
bool SimPhone::finishStart()
{
    if (!m_process)
        return false;
    m_port = waitForPortLine(*m_process, &m_error);
    if (m_port == 0) {
        m_process.reset();
        return false;
    }
    return true;
}

// Blocks for up to 2 seconds of grace, plus the kill if needed, and then around 5 seconds for adb.
// The result of that last wait is not reported.
void SimPhone::stop()
{
    if (!m_process)
        return;
    endSimulator(2000);
    // adb notices the closed connection at once; wait until it no longer offers it.
    m_env.waitForDeviceState(serial(), u"device"_s, false, 5000);
}

// A single attempt whose raw result goes to the caller, for tests that look at adb's own answer.
// It does not check the device list as connect() does.
AdbResult SimPhone::adbConnect() const
{
    return m_env.runAdb({u"connect"_s, serial()}, 30000);
}

// Repeats "adb connect" until the device list shows the phone as "device"; the list decides, not
// the exit code or the text of the command. The deadline is looked at between rounds, so a slow
// round can overrun it, and a timeout of 0 makes no attempt.
bool SimPhone::connect(int timeoutMs)
{
    if (!isRunning()) {
        m_error = u"the phone is not running"_s;
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const AdbResult result = m_env.runAdb({u"connect"_s, serial()}, 10000);
        if (m_env.waitForDeviceState(serial(), u"device"_s, true, 1000))
            return true;
        // Keeps what adb said in the latest failed round, so errorString() can explain a timeout.
        m_error = QString::fromUtf8(result.out + result.err).trimmed();
    }
    return false;
}

bool SimPhone::isConnected() const
{
    // A timeout of 0 still runs "adb devices" once, so this is one query and not a cached state.
    return m_env.waitForDeviceState(serial(), u"device"_s, true, 0);
}

// Starts the phone if it is not running and skips "adb connect" if it is already listed as
// "device". The timeout covers the connecting, not the start.
bool SimPhone::ensureConnected(int timeoutMs)
{
    if (!isRunning() && !start())
        return false;
    return isConnected() || connect(timeoutMs);
}

bool SimPhone::disconnect(int timeoutMs)
{
    m_env.runAdb({u"disconnect"_s, serial()}, 10000);
    // Both states must be gone: a phone listed as "offline" would already pass the first check.
    // Each wait gets the full timeoutMs, so the call can take about twice that.
    return m_env.waitForDeviceState(serial(), u"device"_s, false, timeoutMs) &&
           m_env.waitForDeviceState(serial(), u"offline"_s, false, timeoutMs);
}

// Writes all of m_config each time. QSaveFile replaces the target only at commit(), so a simulator
// reading at the same moment sees the complete old or the complete new JSON, not half a file.
void SimPhone::writeConfig()
{
    QSaveFile file(QDir(m_dir).filePath(m_stem + u".json"_s));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(m_config).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

void SimPhone::setListing(const QStringList &lines, bool crlf)
{
    m_config.insert(u"listing"_s, QJsonArray::fromStringList(lines));
    m_config.insert(u"crlf"_s, crlf);
    // Drops a raw text from an earlier setRawListing(), so the config holds the lines alone. The
    // other way round, setRawListing() leaves "listing" and "crlf" in place.
    m_config.remove(u"listing_raw"_s);
    writeConfig();
}

void SimPhone::setRawListing(const QString &text)
{
    m_config.insert(u"listing_raw"_s, text);
    writeConfig();
}

void SimPhone::setInstallAnswer(const QString &defaultAnswer, const QHash<QString, QString> &byFileName)
{
    // Built from scratch: names from an earlier call are forgotten, and an empty hash leaves the
    // default answer alone in force here.
    QJsonObject byName;
    for (auto it = byFileName.cbegin(); it != byFileName.cend(); ++it)
        byName.insert(it.key(), it.value());
    m_config.insert(u"install_default"_s, defaultAnswer);
    m_config.insert(u"install_by_name"_s, byName);
    writeConfig();
}

void SimPhone::setSdCardAnswer(const QString &answer)
{
    // An empty answer removes the key, which puts the config back to the state before the first
    // call.
    if (answer.isEmpty())
        m_config.remove(u"install_sd_answer"_s);
    else
        m_config.insert(u"install_sd_answer"_s, answer);
    writeConfig();
}

void SimPhone::setInstallDelay(int ms)
{
    m_config.insert(u"install_delay_ms"_s, ms);
    writeConfig();
}

void SimPhone::setListingDelay(int ms)
{
    m_config.insert(u"listing_delay_ms"_s, ms);
    writeConfig();
}

void SimPhone::setLinkRate(qint64 bytesPerSecond)
{
    m_config.insert(u"link_bytes_per_s"_s, bytesPerSecond);
    writeConfig();
}

void SimPhone::setStreamedInstall(bool on)
{
    m_config.insert(u"streamed_install"_s, on);
    writeConfig();
}

void SimPhone::setIdentity(const QString &model, const QString &product, const QString &device)
{
    // An empty value takes the key out instead of storing an empty string. The three changes go
    // into one write, so no mixed identity reaches the file.
    const auto set = [this](const QString &key, const QString &value) {
        if (value.isEmpty())
            m_config.remove(key);
        else
            m_config.insert(key, value);
    };
    set(u"model"_s, model);
    set(u"product"_s, product);
    set(u"device"_s, device);
    writeConfig();
}

void SimPhone::setAuth(const QString &mode)
{
    m_config.insert(u"auth"_s, mode);
    writeConfig();
}

void SimPhone::setSilent(bool on)
{
    m_config.insert(u"silent"_s, on);
    writeConfig();
}

void SimPhone::setProps(const QHash<QString, QString> &props)
{
    // Replaces the whole set: a property that is not in this call's hash disappears from the
    // config. The other setters that take a hash work the same way.
    QJsonObject object;
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        object.insert(it.key(), it.value());
    m_config.insert(u"props"_s, object);
    writeConfig();
}

void SimPhone::setWifiIp(const QString &address)
{
    m_config.insert(u"wifi_ip"_s, address);
    writeConfig();
}

void SimPhone::setSdk(int sdk)
{
    m_config.insert(u"sdk"_s, sdk);
    writeConfig();
}

void SimPhone::setMissingCommands(const QStringList &names)
{
    m_config.insert(u"missing_commands"_s, QJsonArray::fromStringList(names));
    writeConfig();
}

void SimPhone::setHeldReads(const QStringList &paths)
{
    m_config.insert(u"read_held"_s, QJsonArray::fromStringList(paths));
    writeConfig();
}

void SimPhone::setBrokenPulls(const QHash<QString, qint64> &bytesByPath)
{
    // Maps a path to a byte count. An empty hash writes an empty object and so clears the paths
    // set before.
    QJsonObject broken;
    for (auto it = bytesByPath.cbegin(); it != bytesByPath.cend(); ++it)
        broken.insert(it.key(), it.value());
    m_config.insert(u"pull_broken"_s, broken);
    writeConfig();
}

void SimPhone::setGrownPulls(const QHash<QString, qint64> &extraByPath)
{
    QJsonObject grown;
    for (auto it = extraByPath.cbegin(); it != extraByPath.cend(); ++it)
        grown.insert(it.key(), it.value());
    m_config.insert(u"pull_grown"_s, grown);
    writeConfig();
}

void SimPhone::setUnpluggedPulls(const QHash<QString, qint64> &bytesByPath)
{
    QJsonObject unplugged;
    for (auto it = bytesByPath.cbegin(); it != bytesByPath.cend(); ++it)
        unplugged.insert(it.key(), it.value());
    m_config.insert(u"pull_unplugged"_s, unplugged);
    writeConfig();
}

void SimPhone::setHeldPulls(const QStringList &paths)
{
    m_config.insert(u"pull_held"_s, QJsonArray::fromStringList(paths));
    writeConfig();
}

void SimPhone::setApps(const QList<SimApp> &apps)
{
    QJsonArray list;
    for (const SimApp &app : apps) {
        // An app without splits still gets "splits" as an empty array, so the key is present for
        // each app.
        QJsonArray splits;
        for (const auto &[name, file] : app.splits)
            splits.append(QJsonObject{{u"name"_s, name}, {u"file"_s, file}});
        list.append(QJsonObject{{u"package"_s, app.package},
                                {u"path"_s, app.path},
                                {u"file"_s, app.file},
                                {u"mtime"_s, app.mtime},
                                {u"system"_s, app.system},
                                {u"version_code"_s, app.versionCode},
                                {u"splits"_s, splits}});
    }
    m_config.insert(u"apps"_s, list);
    // The phone forgets what was uninstalled when the generation changes, even for the same list.
    m_config.insert(u"apps_generation"_s, ++m_appsGeneration);
    writeConfig();
}

void SimPhone::setUninstallAnswers(const QHash<QString, QString> &byPackage)
{
    QJsonObject answers;
    for (auto it = byPackage.cbegin(); it != byPackage.cend(); ++it)
        answers.insert(it.key(), it.value());
    m_config.insert(u"uninstall_by_package"_s, answers);
    writeConfig();
}

void SimPhone::setInstallMultipleAnswer(const QString &answer)
{
    m_config.insert(u"install_multiple_answer"_s, answer);
    writeConfig();
}

void SimPhone::setSplitAnswers(const QHash<QString, QString> &byName)
{
    QJsonObject answers;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        answers.insert(it.key(), it.value());
    m_config.insert(u"split_answers"_s, answers);
    writeConfig();
}

void SimPhone::setInstallFailures(const QJsonObject &byKey)
{
    m_config.insert(u"install_failures"_s, byKey);
    writeConfig();
}

// Turns the "install" events of the log into records, in log order. Installs of split packages are
// logged under another event and come from splitInstallLog().
QList<InstallRecord> SimPhone::installLog() const
{
    QList<InstallRecord> records;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() != u"install"_s)
            continue;
        InstallRecord record;
        for (const QJsonValue &arg : entry.value(u"args"_s).toArray())
            record.args.append(arg.toString());
        record.name = entry.value(u"name"_s).toString();
        const QJsonValue size = entry.value(u"size"_s);
        // JSON numbers are doubles, hence the cast. An entry without a size gives -1, which keeps
        // it apart from an empty file of size 0.
        record.size = size.isDouble() ? qint64(size.toDouble()) : -1;
        record.sha256 = entry.value(u"sha256"_s).toString().toLatin1();
        record.answer = entry.value(u"answer"_s).toString();
        record.mode = entry.value(u"mode"_s).toString();
        records.append(record);
    }
    return records;
}

QList<SplitInstallRecord> SimPhone::splitInstallLog() const
{
    QList<SplitInstallRecord> records;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() != u"install-multiple"_s)
            continue;
        SplitInstallRecord record;
        for (const QJsonValue &arg : entry.value(u"args"_s).toArray())
            record.args.append(arg.toString());
        for (const QJsonValue &value : entry.value(u"splits"_s).toArray()) {
            const QJsonObject split = value.toObject();
            // The default of -1 marks a split whose size was not logged, as in installLog().
            record.splits.append({split.value(u"name"_s).toString(), qint64(split.value(u"size"_s).toDouble(-1)),
                                  split.value(u"sha256"_s).toString().toLatin1()});
        }
        record.answer = entry.value(u"answer"_s).toString();
        record.mode = entry.value(u"mode"_s).toString();
        // A missing key reads as false, so the script need not log it for the usual case.
        record.abandoned = entry.value(u"abandoned"_s).toBool();
        records.append(record);
    }
    return records;
}

QList<PushRecord> SimPhone::pushLog() const
{
    QList<PushRecord> records;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() == u"push"_s) {
            records.append({entry.value(u"path"_s).toString(), qint64(entry.value(u"size"_s).toDouble(-1)),
                            entry.value(u"sha256"_s).toString().toLatin1()});
        }
    }
    return records;
}

// Lists the "uninstall" events in log order. Fields that an entry lacks come out as empty strings
// or an empty list.
QList<UninstallRecord> SimPhone::uninstallLog() const
{
    QList<UninstallRecord> records;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() != u"uninstall"_s)
            continue;
        UninstallRecord record;
        record.package = entry.value(u"package"_s).toString();
        for (const QJsonValue &arg : entry.value(u"args"_s).toArray())
            record.args.append(arg.toString());
        record.answer = entry.value(u"answer"_s).toString();
        record.mode = entry.value(u"mode"_s).toString();
        record.command = entry.value(u"command"_s).toString();
        records.append(record);
    }
    return records;
}

QStringList SimPhone::shellCommands() const
{
    return serviceCommands(m_log, u"shell:"_s);
}

QStringList SimPhone::execCommands() const
{
    return serviceCommands(m_log, u"exec:"_s);
}

// Gives commands as separate words, taken from the "run" events. shellCommands() and
// execCommands() instead give the unsplit text of the services opened.
QList<QStringList> SimPhone::commandsRun() const
{
    QList<QStringList> commands;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() != u"run"_s)
            continue;
        QStringList words;
        for (const QJsonValue &word : entry.value(u"words"_s).toArray())
            words.append(word.toString());
        commands.append(words);
    }
    return commands;
}

// Sums all "read" events, whichever way the data was read, while pulledPaths() looks at those with
// via "pull" alone. A file read twice counts twice.
qint64 SimPhone::bytesRead() const
{
    qint64 bytes = 0;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() == u"read"_s)
            bytes += qint64(entry.value(u"bytes"_s).toDouble());
    }
    return bytes;
}

QStringList SimPhone::pulledPaths() const
{
    // Keeps log order and repeats, so a path pulled again shows up a second time.
    QStringList paths;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() == u"read"_s && entry.value(u"via"_s).toString() == u"pull"_s)
            paths << entry.value(u"path"_s).toString();
    }
    return paths;
}

int SimPhone::connectCount() const
{
    int count = 0;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() == u"connect"_s)
            ++count;
    }
    return count;
}

QList<int> SimPhone::tcpipRequests() const
{
    QList<int> ports;
    for (const QJsonObject &entry : m_log.entries()) {
        if (entry.value(u"event"_s).toString() == u"tcpip"_s)
            ports.append(entry.value(u"port"_s).toInt());
    }
    return ports;
}

void SimPhone::clearLog()
{
    // Clears the log alone; the config and the running simulator stay. Call it between two steps
    // of a test to count just the events of the second.
    m_log.clear();
}

// ---- AdbTestEnv

AdbTestEnv::AdbTestEnv(int lifetimeSeconds) : m_lifetime(lifetimeSeconds)
{
    // The first phone exists from here on but is not running, so a test can configure it before
    // start(). Phones keep a reference to this object and must not outlive it.
    m_phones.push_back(std::make_unique<SimPhone>(*this, m_dir.path(), u"phone"_s, m_lifetime));
}

// The order saves time: closing all inputs first lets the phones end while the server is being
// stopped, so clearing the list afterwards seldom has to wait. The environment is restored last,
// when the adb calls made here are over.
AdbTestEnv::~AdbTestEnv()
{
    for (const auto &phone : m_phones) {
        if (phone->m_process)
            phone->m_process->closeWriteChannel(); // they end while the server stops
    }
    stopServer();
    m_phones.clear();
    if (m_portVarSet) {
        // The flag is needed because qgetenv() returns an empty value both for an unset variable
        // and for one set to nothing.
        if (m_hadPortVar)
            qputenv(kPortVar.constData(), m_oldPortVar);
        else
            qunsetenv(kPortVar.constData());
    }
}

QString AdbTestEnv::adbPath()
{
    const QString found = QStandardPaths::findExecutable(u"adb"_s);
    // The fixed path is a fallback. If adb is not there either, starting the process fails and
    // startServer() reports it.
    return found.isEmpty() ? u"/usr/bin/adb"_s : found;
}

// A free port on 127.0.0.1, away from adb's own (5037) and the emulator ports.
int AdbTestEnv::freePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        // Port 0 lets the system choose. The probe closes when it goes out of scope, so another
        // process could take the port before adb binds it; startServer() therefore tries again
        // with a new one.
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        const int port = probe.serverPort();
        // A probe that lands on 5555, for example, is dropped and the next attempt asks again.
        // After 50 attempts without a usable port the result is 0.
        if (port == 5037 || (port >= 5554 && port <= 5585))
            continue;
        return port;
    }
    return 0;
}

// True means that the server accepts connections and the first phone has reported its port. The
// phone is not yet connected to adb; that takes connect() or ensureConnected(). After a failure, a
// phone already launched runs on until the destructor ends it.
bool AdbTestEnv::start()
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder"_s;
        return false;
    }
    // The simulator boots while the server comes up.
    SimPhone &first = phone();
    if (!first.launch()) {
        m_error = first.errorString();
        return false;
    }
    if (!startServer())
        return false;
    if (!first.finishStart()) {
        m_error = first.errorString();
        return false;
    }
    return true;
}

SimPhone &AdbTestEnv::addPhone()
{
    // The size is taken before the new phone is added, so the second phone gets "phone1" and with
    // it phone1.json, phone1.port and phone1-log.jsonl. Distinct stems keep the phones from
    // sharing files in the one folder.
    const QString stem = u"phone%1"_s.arg(m_phones.size());
    m_phones.push_back(std::make_unique<SimPhone>(*this, m_dir.path(), stem, m_lifetime));
    SimPhone &added = *m_phones.back();
    // The outcome is not returned: check isRunning() or errorString() on the phone. The reference
    // stays valid when more phones are added, since the list holds pointers.
    added.start();
    return added;
}

bool AdbTestEnv::startServer()
{
    // adb keeps its key and a per-port file under $HOME/.android: give the server its
    // own home so the user's stays untouched.
    const QString home = m_dir.filePath(u"home"_s);
    QDir().mkpath(home);

    // Up to three rounds, each with its own port. If a server is already held, the loop is skipped
    // and the call just sets the variable again.
    for (int attempt = 0; attempt < 3 && !m_server; ++attempt) {
        const int port = freePort();
        if (port == 0)
            continue;
        auto server = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kPortVar), QString::number(port));
        env.insert(u"HOME"_s, home);
        // No emulator scan of 5555..5585, no USB, no mDNS: only the phone we connect.
        env.insert(u"ADB_EMU"_s, u"0"_s);
        env.insert(u"ADB_USB"_s, u"0"_s);
        env.insert(u"ADB_MDNS"_s, u"0"_s);
        server->setProcessEnvironment(env);
        server->setStandardOutputFile(QProcess::nullDevice());
        // The file is truncated at each start, so it shows the output of the latest attempt.
        server->setStandardErrorFile(m_dir.filePath(u"adb-server.log"_s));
        server->setStandardInputFile(QProcess::nullDevice());
        dieWithParent(*server);
        // A foreground server is our own child: it cannot outlive the test.
        server->start(adbPath(), {u"-P"_s, QString::number(port), u"nodaemon"_s, u"server"_s});
        // Returns instead of trying again: if the program itself cannot be started, another port
        // would not help. A server that starts but does not listen gets another round.
        if (!server->waitForStarted(10000)) {
            m_error = u"cannot start adb: %1"_s.arg(server->errorString());
            return false;
        }
        QDeadlineTimer deadline(15000);
        bool up = false;
        while (!deadline.hasExpired() && server->state() == QProcess::Running) {
            // The process runs before it listens, so an accepted connection is the sign that
            // commands can be sent.
            if (portAccepts(port)) {
                up = true;
                break;
            }
            QThread::msleep(20);
        }
        if (!up) {
            endProcess(server.get(), 0);
            m_error = u"adb server did not come up on port %1"_s.arg(port);
            continue;
        }
        // Stored only after the port has answered, so a server that failed to come up never counts
        // as ours.
        m_server = std::move(server);
        m_serverPort = port;
    }
    if (!m_server)
        return false;

    // Saved on the first start only. On a later one the variable already holds our own port, and
    // saving that would lose the user's value.
    if (!m_portVarSet) {
        m_hadPortVar = qEnvironmentVariableIsSet(kPortVar.constData());
        m_oldPortVar = qgetenv(kPortVar.constData());
        m_portVarSet = true;
    }
    // Set in this process too, so adb commands started by the code under test reach this server
    // and not the user's.
    qputenv(kPortVar.constData(), QByteArray::number(m_serverPort));
    return true;
}

void AdbTestEnv::stopServer()
{
    // Sent even if our child has already ended, because another adb call may have launched a
    // daemon on the same port. m_serverPort is not reset, and runAdb() lets this one command
    // through without a server.
    if (m_serverPort != 0)
        runAdb({u"kill-server"_s}, 5000);
    if (m_server) {
        endProcess(m_server.get(), 1500);
        m_server.reset();
    }
}

// Runs one adb command and blocks until it ends or is killed after timeoutMs. finished is set for
// a normal exit whatever the exit code, so callers that need success must look at exitCode as
// well.
AdbResult AdbTestEnv::runAdb(const QStringList &args, int timeoutMs) const
{
    AdbResult result;
    // Any other command would launch a daemon server of its own on our port, one that
    // nothing here would end.
    if (!serverUp() && args.value(0) != u"kill-server"_s) {
        result.err = "the test adb server is not running";
        return result;
    }
    QProcess adb;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPortVar), QString::number(m_serverPort));
    adb.setProcessEnvironment(env);
    adb.setStandardInputFile(QProcess::nullDevice());
    adb.start(adbPath(), QStringList{u"-P"_s, QString::number(m_serverPort)} + args);
    if (!adb.waitForStarted(10000))
        return result;
    if (!adb.waitForFinished(timeoutMs)) {
        adb.kill();
        adb.waitForFinished(2000);
        // What adb printed before the kill is still handed over, which helps to explain a timeout.
        result.out = adb.readAllStandardOutput();
        result.err = adb.readAllStandardError();
        return result;
    }
    result.finished = adb.exitStatus() == QProcess::NormalExit;
    result.exitCode = adb.exitCode();
    result.out = adb.readAllStandardOutput();
    result.err = adb.readAllStandardError();
    return result;
}

// Looks at our own child process, not at the port: a foreign daemon listening there does not
// count.
bool AdbTestEnv::serverUp() const
{
    return m_server && m_server->state() == QProcess::Running;
}

// For commands that keep running while the test goes on. The caller owns the process and does the
// waiting and reading; destroying it kills a command that still runs. Null means no running server
// or a failed start.
std::unique_ptr<QProcess> AdbTestEnv::startAdb(const QStringList &args) const
{
    if (!serverUp())
        return nullptr;
    auto adb = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPortVar), QString::number(m_serverPort));
    adb->setProcessEnvironment(env);
    adb->setStandardInputFile(QProcess::nullDevice());
    // Unlike in runAdb(), nothing here waits for the command, so it is tied to the life of the
    // calling thread.
    dieWithParent(*adb);
    adb->start(adbPath(), QStringList{u"-P"_s, QString::number(m_serverPort)} + args);
    if (!adb->waitForStarted(10000))
        return nullptr;
    return adb;
}

// A failed command gives an empty list, the same as no devices. Use waitForDeviceState() or
// waitForDeviceGone() where the difference matters.
QList<AdbDevice> AdbTestEnv::devices() const
{
    QList<AdbDevice> found;
    const AdbResult result = runAdb({u"devices"_s, u"-l"_s}, 5000);
    // "%-22s %s" of serial and state, then " product:... model:... device:... transport_id:N"
    // (append_transport(), system/core adb/transport.cpp).
    for (const QByteArray &raw : result.out.split('\n')) {
        const QStringList words = QString::fromUtf8(raw).split(u' ', Qt::SkipEmptyParts);
        // Drops blank lines and the heading "List of devices attached".
        if (words.size() < 2 || words.first() == u"List"_s)
            continue;
        AdbDevice device;
        device.serial = words.at(0);
        device.state = words.at(1);
        for (const QString &word : words.mid(2)) {
            // Everything after the first colon, so a value may itself contain colons. For
            // "transport_id:3" this is "3", and transportId becomes 3. Words with other keys are
            // ignored.
            const QString value = word.section(u':', 1);
            if (word.startsWith(u"product:"_s))
                device.product = value;
            else if (word.startsWith(u"model:"_s))
                device.model = value;
            else if (word.startsWith(u"device:"_s))
                device.device = value;
            else if (word.startsWith(u"transport_id:"_s))
                device.transportId = value.toInt();
        }
        found.append(device);
    }
    return found;
}

// Polls `adb devices` until serial is listed with the state (present) or not (!present).
bool AdbTestEnv::waitForDeviceState(const QString &serial, const QString &state, bool present, int timeoutMs) const
{
    const QByteArray wanted = (serial + u'\t' + state).toUtf8();
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const AdbResult devices = runAdb({u"devices"_s}, 5000);
        bool listed = false;
        for (const QByteArray &line : devices.out.split('\n')) {
            if (line.trimmed() == wanted)
                listed = true;
        }
        // An adb call that failed also lists nothing. Without the test of finished, it would pass
        // for a device that has gone.
        if (devices.finished && listed == present)
            return true;
        // Checked after the query, so a timeout of 0 asks exactly once. While the server is down
        // no query finishes, and the call returns false at the deadline.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

// Waits until the serial is not listed in any state. waitForDeviceState() with present false is
// weaker: it is already content when the device changes from "device" to "offline".
bool AdbTestEnv::waitForDeviceGone(const QString &serial, int timeoutMs) const
{
    // The tab ends the serial, so a longer port number that begins with the same digits does not
    // match.
    const QByteArray prefix = (serial + u'\t').toUtf8();
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const AdbResult devices = runAdb({u"devices"_s}, 5000);
        bool listed = false;
        for (const QByteArray &line : devices.out.split('\n')) {
            if (line.startsWith(prefix))
                listed = true;
        }
        if (devices.finished && !listed)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}
