#pragma once

// Header-only: a config.ini in a fresh temporary folder, for the INI tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vestrel::test {

class TempConfig
{
protected:
    // A new empty folder; call from each test's init().
    bool makeDir()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        return m_dir->isValid();
    }

    QString path() const { return m_dir->filePath(QStringLiteral("config.ini")); }

    void store(const QByteArray &bytes) const
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    QByteArray stored() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace vestrel::test
