#pragma once

// Header-only: the program-folder setter lives in the program's common library,
// which every test links but this support library does not.

#include "common/ProgDir.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace vestrel::test {

// A program folder of the test's own: <temporary root>/prog, holding the icon
// cache folder img/ and the default icon 0.png (the program's own asset) unless
// told otherwise. It is the program folder while the object lives.
class ProgramFolder
{
public:
    enum Part { Bare = 0, IconCache = 1, DefaultIcon = 2, Everything = IconCache | DefaultIcon };

    explicit ProgramFolder(int parts = Everything) : m_parts(parts)
    {
        m_ok = m_root.isValid() && reset();
        setProgDirForTesting(path());
    }
    ~ProgramFolder() { setProgDirForTesting(QString()); }
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    bool isValid() const { return m_ok; }
    // The folder (without a trailing '/') and the temporary folder that holds it.
    QString path() const { return m_root.filePath(QStringLiteral("prog")); }
    QString root() const { return m_root.path(); }
    QString filePath(const QString &relative) const { return QDir(path()).filePath(relative); }

    // Empties the folder and lays out its parts again; makes it the program folder.
    bool reset()
    {
        QDir dir(path());
        bool ok = dir.removeRecursively() && QDir().mkpath(path());
        if (m_parts & IconCache)
            ok = ok && dir.mkpath(QStringLiteral("img"));
        if (m_parts & DefaultIcon)
            ok = ok && QFile::copy(QStringLiteral(VESTREL_DEFAULT_ICON), dir.filePath(QStringLiteral("0.png")));
        setProgDirForTesting(path());
        return ok;
    }

private:
    QTemporaryDir m_root;
    int m_parts;
    bool m_ok = false;
};

} // namespace vestrel::test
