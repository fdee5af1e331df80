#pragma once

#include <QByteArray>
#include <QFile>

namespace vestrel::bench {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 where there is none.
inline qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const qsizetype length = qsizetype(qstrlen(field));
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.size() > length && line.at(length) == ':')
            return line.mid(length + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace vestrel::bench
