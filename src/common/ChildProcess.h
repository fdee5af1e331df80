#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <optional>

class QProcess;

namespace vestrel {

// Every child the program starts goes through this before start(): on Linux the
// child is killed when the program dies, even by SIGKILL, so no adb is left
// running under init.
void bindToProgram(QProcess &process);

// Ends a child that may still run: its signals are cut first, so whoever started
// it hears nothing more, then a running child is killed and given waitMs to go.
// Each caller picks its own wait: a run at the program's end may take longer.
void endChild(QProcess &process, int waitMs);

// The "pos:" field of a /proc/PID/fdinfo/FD text (fs/proc/fd.c prints
// "pos:\t%lli\n" first): the offset of that descriptor; none when the text
// holds no such field.
std::optional<qint64> fdinfoPosition(QByteArrayView text);

// Where a running process stands in each of files: the offset of the
// descriptor it holds the file open by (-1: none open; the furthest of
// several), read from the links of /proc/PID/fd and /proc/PID/fdinfo. Files
// are named by absolute paths; a link is compared with their canonical path.
// None where the system does not tell (not Linux, /proc hidden, the process
// gone).
std::optional<QList<qint64>> filePositions(qint64 pid, const QStringList &files);

// Whether this system tells where a process of this user stands in its files.
bool filePositionsReadable();

} // namespace vestrel
