#pragma once

#include <QObject>

class QSocketNotifier;

namespace vestrel {

// SIGTERM (log-out, kill), SIGINT (Ctrl+C) and SIGHUP (the terminal closed) as
// one request to end, heard on the thread that made this object, so that they
// take the same way out as the window's close. A signal that was ignored when the
// program started (nohup) stays ignored. A second signal of the same kind while
// the first is being handled ends the program at once, as it did before.
// Only one object may exist; elsewhere than on Unix it never fires.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

signals:
    void received(int signal);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace vestrel
