#include "shell/EndSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vestrel {

#ifdef Q_OS_UNIX

namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's end of the pair and the reader's; -1 while no object exists.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;

// Only write(2) here: the UI thread does the rest when the notifier fires.
void onSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    int pair[2];
    // Non-blocking, so that the handler never waits on a full pair; not passed to children.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    readEnd = pair[0];
    writeEnd = pair[1];
    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readSignal);
    for (int number : Handled) {
        struct sigaction old = {};
        if (::sigaction(number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // A second signal while the first is handled takes the default action: the
        // way out when the orderly end hangs.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(number, &action, nullptr);
    }
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int number : Handled) {
        struct sigaction current = {};
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == onSignal)
            ::sigaction(number, &fallback, nullptr);
    }
    const int end = writeEnd;
    writeEnd = -1;
    ::close(end);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(readEnd);
    readEnd = -1;
}

void EndSignals::readSignal()
{
    unsigned char number = 0;
    while (::read(readEnd, &number, 1) == 1)
        emit received(number);
}

#else

EndSignals::EndSignals(QObject *parent) : QObject(parent) {}

EndSignals::~EndSignals() = default;

void EndSignals::readSignal() {}

#endif

} // namespace vestrel
