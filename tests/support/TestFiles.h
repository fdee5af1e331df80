#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace vestrel::test {

// The Python that runs the helper scripts: Debian's first, since a version-manager
// shim on PATH can cost a second a start.
QString pythonPath();

// Writes bytes to path, making the folders on the way; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);

// A stand-in package in dir (name may hold subfolders): the zip signature and the
// name, or the given content. Enough for adb to push; no readable APK. Returns its
// path, empty when it could not be written.
QString makeApk(const QString &dir, const QString &name, const QByteArray &content = {});

// The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
QByteArray sha256OfFile(const QString &path);

// Every file below dir (hidden ones too), relative to it, sorted.
QStringList filesBelow(const QString &dir);

// A JSON-lines log that a helper process appends to: the objects written since the
// last clear() (lines that are no object, such as a half-written last one, are skipped).
class JsonLinesLog
{
public:
    explicit JsonLinesLog(const QString &path = {}) : m_path(path) {}
    QString path() const { return m_path; }

    QList<QJsonObject> entries() const;
    void clear();

private:
    QString m_path;
    qint64 m_offset = 0;
};

} // namespace vestrel::test
