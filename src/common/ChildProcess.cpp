#include "common/ChildProcess.h"

#include <QProcess>

namespace vestrel {

void endChild(QProcess &process, int waitMs)
{
    process.disconnect();
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(waitMs);
}

} // namespace vestrel
