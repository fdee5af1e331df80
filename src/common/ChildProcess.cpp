#include "common/ChildProcess.h"

#include <QProcess>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace vestrel {

void bindToProgram(QProcess &process)
{
#ifdef Q_OS_LINUX
    // The death signal follows the thread that forked, not the process. The UI
    // thread lives as long as the program; worker threads start their children in
    // a call that waits for the child to end (ConsoleRunner), and a pool thread
    // only expires while idle, so no starting thread ends before its child.
    const pid_t program = ::getpid();
    process.setChildProcessModifier([program] {
        // Runs in the forked child: async-signal-safe calls only.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before the line above took effect.
        if (::getppid() != program)
            ::_exit(127);
    });
#else
    Q_UNUSED(process);
#endif
}

void endChild(QProcess &process, int waitMs)
{
    process.disconnect();
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(waitMs);
}

} // namespace vestrel
