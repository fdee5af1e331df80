#include "ApkFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace vestrel::test {

namespace {

// Building the full set runs aapt about a dozen times; a loaded machine is slow.
constexpr int ScriptTimeoutMs = 300'000;

bool runScript(const QStringList &args, const QString &manifestPath, QJsonObject *manifest, QString *error)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(pythonPath(),
                 QStringList{ApkFixtures::scriptPath()} + args + QStringList{u"--manifest"_s, manifestPath});
    if (!python.waitForStarted()) {
        *error = u"python3 did not start: "_s + python.errorString();
        return false;
    }
    if (!python.waitForFinished(ScriptTimeoutMs)) {
        python.kill();
        python.waitForFinished();
        *error = u"make_apks.py did not finish"_s;
        return false;
    }
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        *error = u"make_apks.py failed with exit code %1"_s.arg(python.exitCode());
        return false;
    }
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"no manifest from make_apks.py"_s;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        *error = u"bad manifest from make_apks.py: "_s + parseError.errorString();
        return false;
    }
    *manifest = doc.object();
    return true;
}

ApkFixtures::Apk apkFromJson(const QString &key, const QJsonObject &o)
{
    ApkFixtures::Apk apk;
    apk.key = key;
    apk.path = o.value("path"_L1).toString();
    apk.fileName = o.value("fileName"_L1).toString();
    apk.label = o.value("label"_L1).toString();
    apk.version = o.value("version"_L1).toString();
    apk.icon = o.value("icon"_L1).toString();
    apk.iconSha256 = o.value("iconSha256"_L1).toString();
    apk.iconSize = o.value("iconSize"_L1).toInt();
    apk.pngIcon = o.value("pngIcon"_L1).toString();
    apk.pngIconSha256 = o.value("pngIconSha256"_L1).toString();
    apk.pngIconSize = o.value("pngIconSize"_L1).toInt();
    apk.iconColor = o.value("iconColor"_L1).toString();
    apk.drawnColor = o.value("drawnColor"_L1).toString();
    apk.size = o.value("size"_L1).toInteger();
    apk.valid = o.value("valid"_L1).toBool();
    apk.packageName = o.value("package"_L1).toString();
    apk.versionCode = o.value("versionCode"_L1).toInteger();
    apk.minSdk = o.value("minSdk"_L1).toInt();
    for (const QJsonValue &abi : o.value("nativeCode"_L1).toArray())
        apk.nativeCode.append(abi.toString());
    apk.base = o.value("base"_L1).toString();
    for (const QJsonValue &v : o.value("splits"_L1).toArray())
        apk.splits.append(v.toString());
    for (const QJsonValue &v : o.value("obb"_L1).toArray())
        apk.obb.append(v.toString());
    apk.tableSize = o.value("tableSize"_L1).toInteger();
    return apk;
}

} // namespace

QString ApkFixtures::scriptPath()
{
    return QStringLiteral(VESTREL_TEST_SUPPORT_DIR "/make_apks.py");
}

ApkFixtures::ApkFixtures(double bigMb) : ApkFixtures({u"--big-mb"_s, QString::number(bigMb)}, true) {}

ApkFixtures ApkFixtures::splitPackages(double baseMb, double obbMb, bool xapkStored)
{
    QStringList args{u"--split-packages"_s, u"--big-mb"_s, QString::number(baseMb), u"--obb-mb"_s,
                     QString::number(obbMb)};
    if (xapkStored)
        args << u"--xapk-stored"_s;
    return ApkFixtures(args, true);
}

ApkFixtures ApkFixtures::resourceTable(double tableMb)
{
    return ApkFixtures({u"--table-mb"_s, QString::number(tableMb)}, true);
}

ApkFixtures ApkFixtures::edgeCases()
{
    return ApkFixtures({u"--edge-cases"_s}, true);
}

ApkFixtures ApkFixtures::iconShapes()
{
    return ApkFixtures({u"--icon-shapes"_s}, true);
}

ApkFixtures::ApkFixtures(const QStringList &scriptArgs, bool) : m_dir(std::make_unique<QTemporaryDir>())
{
    if (!m_dir->isValid()) {
        m_error = u"no temporary folder: "_s + m_dir->errorString();
        return;
    }
    const QString out = m_dir->filePath(u"apks"_s);
    if (!runScript(QStringList{out} + scriptArgs, m_dir->filePath(u"manifest.json"_s), &m_manifest, &m_error))
        return;
    const QJsonObject apks = m_manifest.value("apks"_L1).toObject();
    for (auto it = apks.begin(); it != apks.end(); ++it)
        m_apks.append(apkFromJson(it.key(), it.value().toObject()));
    if (m_apks.isEmpty())
        m_error = u"make_apks.py made no APK"_s;
}

ApkFixtures::~ApkFixtures() = default;

const ApkFixtures &ApkFixtures::shared()
{
    static const ApkFixtures fixtures;
    return fixtures;
}

QStringList ApkFixtures::makeCopies(const QString &dir, int count, Apk *expected, QString *error)
{
    QString ignored;
    QString &err = error ? *error : ignored;
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        err = u"no temporary folder"_s;
        return {};
    }
    QJsonObject manifest;
    if (!runScript({dir, u"--copies"_s, QString::number(count)}, scratch.filePath(u"manifest.json"_s), &manifest, &err))
        return {};
    QStringList paths;
    for (const QJsonValue &v : manifest.value("copies"_L1).toArray())
        paths.append(v.toString());
    if (expected)
        *expected = apkFromJson(u"copy"_s, manifest.value("copy"_L1).toObject());
    return paths;
}

QString ApkFixtures::dir() const
{
    return m_manifest.value("dir"_L1).toString();
}

ApkFixtures::Apk ApkFixtures::apk(const QString &key) const
{
    for (const Apk &a : m_apks) {
        if (a.key == key)
            return a;
    }
    return {};
}

QString ApkFixtures::loopLink() const
{
    return m_manifest.value("apks"_L1).toObject().value("looped"_L1).toObject().value("loop"_L1).toString();
}

} // namespace vestrel::test
