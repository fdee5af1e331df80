#pragma once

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

} // namespace vestrel
