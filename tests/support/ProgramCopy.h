#pragma once

// Header-only: only tests that start the built program (VESTREL_PROGRAM) include it.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace vestrel::test {

// A portable copy of the built program in a test's own folder: work/prog/vestrel
// with its img/ and 0.png (so config.ini is work/prog/config.ini), and a private
// work/runtime for its single-instance socket. Empty when it could not be laid out.
inline QString copyProgram(const QTemporaryDir &work)
{
    const QString prog = work.filePath(QStringLiteral("prog"));
    const QString runtime = work.filePath(QStringLiteral("runtime"));
    const bool ok = QDir().mkpath(prog + QStringLiteral("/img")) &&
                    QFile::copy(QStringLiteral(VESTREL_PROGRAM), prog + QStringLiteral("/vestrel")) &&
                    QFile::copy(QStringLiteral(VESTREL_DEFAULT_ICON), prog + QStringLiteral("/0.png")) &&
                    QDir().mkpath(runtime) &&
                    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ok ? prog + QStringLiteral("/vestrel") : QString();
}

// The environment the copy runs in: offscreen, with the copy's runtime folder.
inline QProcessEnvironment programEnvironment(const QTemporaryDir &work)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("runtime")));
    return env;
}

} // namespace vestrel::test
