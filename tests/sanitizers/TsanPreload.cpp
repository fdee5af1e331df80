// Preloaded into the test programs of a ThreadSanitizer build only (never linked
// into the program). Qt is not built with TSan, so two things go wrong without it:
// - QProcess (forkfd) starts children with clone(CLONE_VM | CLONE_VFORK): the
//   child runs on the parent's memory and TSan's per-thread state, and the runtime
//   aborts or deadlocks. Here such a clone becomes an ordinary fork().
// - QWaitCondition::wait() unlocks and relocks the caller's QMutex inside Qt,
//   where TSan sees neither; QMutex's inline lock()/unlock() in our code are
//   annotated, so TSan would take the mutex as still held by the waiter. The
//   wrapper tells TSan about the unlock and relock.
// - QThreadPool hands a queued task to a busy pool thread, and reports it done
//   to waitForDone(), under a QMutex inside Qt. The wrappers of start(),
//   tryTake() and waitForDone() add the hand-offs that TSan cannot see.
// - QMetaObject::invokeMethod() with a functor builds the functor on the calling
//   thread and posts it; the receiver's thread runs and destroys it after taking
//   the event from a queue under a QMutex inside Qt. The wrapper of
//   invokeMethodImpl() adds that hand-off.
// Only calls from the test program are wrapped; Qt's own go straight through.

// Children (adb, aapt, python) inherit the preload: it needs neither Qt nor TSan loaded.
#define QT_NO_VERSION_TAGGING
#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <QWaitCondition>

#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

extern "C" {
// From the TSan runtime, which every test program of a TSan build loads.
__attribute__((weak)) void __tsan_mutex_pre_lock(void *addr, unsigned flags);
__attribute__((weak)) void __tsan_mutex_post_lock(void *addr, unsigned flags, int recursion);
__attribute__((weak)) int __tsan_mutex_pre_unlock(void *addr, unsigned flags);
__attribute__((weak)) void __tsan_mutex_post_unlock(void *addr, unsigned flags);
__attribute__((weak)) void __tsan_acquire(void *addr);
__attribute__((weak)) void __tsan_release(void *addr);
}

namespace {

template <typename Fn> Fn nextSymbol(const char *name, const char *version = nullptr)
{
    void *sym = version ? dlvsym(RTLD_NEXT, name, version) : dlsym(RTLD_NEXT, name);
    if (!sym)
        abort();
    return reinterpret_cast<Fn>(sym);
}

// True when the code at address belongs to the test program itself, whose
// QMutex::lock()/unlock() calls are annotated (Qt's own are not).
bool inMainProgram(const void *address)
{
    Dl_info info;
    link_map *map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) || !map)
        return false;
    return map->l_name == nullptr || map->l_name[0] == '\0';
}

bool underTsan()
{
    return __tsan_acquire != nullptr;
}

// One task given to a pool by the test program; tryTake() may claim it while queued.
struct Task
{
    enum State { Queued, Running, Taken };
    std::atomic_int state{Queued};
};

std::mutex tasksMutex;
std::unordered_map<QRunnable *, std::shared_ptr<Task>> queuedRunnables;

// Runs fn on a pool thread after what the starting thread did before start(),
// and before what a successful waitForDone() does afterwards.
std::function<void()> handedOff(QThreadPool *pool, const std::shared_ptr<Task> &task, std::function<void()> fn)
{
    __tsan_release(task.get());
    return [pool, task, fn = std::move(fn)]() mutable {
        __tsan_acquire(task.get());
        int queued = Task::Queued;
        if (task->state.compare_exchange_strong(queued, Task::Running))
            fn();
        fn = nullptr;
        __tsan_release(pool);
    };
}

} // namespace

void QThreadPool::start(QRunnable *runnable, int priority)
{
    using Start = void (*)(QThreadPool *, QRunnable *, int);
    using StartFunction = void (*)(QThreadPool *, std::function<void()>, int);
    static const auto realStart = nextSymbol<Start>("_ZN11QThreadPool5startEP9QRunnablei", "Qt_6");
    static const auto realStartFunction =
        nextSymbol<StartFunction>("_ZN11QThreadPool5startESt8functionIFvvEEi", "Qt_6");
    if (!runnable || !underTsan() || !inMainProgram(__builtin_return_address(0)))
        return realStart(this, runnable, priority);

    auto task = std::make_shared<Task>();
    {
        std::lock_guard lock(tasksMutex);
        queuedRunnables[runnable] = task;
    }
    realStartFunction(this,
                      handedOff(this, task,
                                [runnable, task] {
                                    {
                                        std::lock_guard lock(tasksMutex);
                                        auto it = queuedRunnables.find(runnable);
                                        if (it != queuedRunnables.end() && it->second == task)
                                            queuedRunnables.erase(it);
                                    }
                                    // As Qt's pool: autoDelete is read first, since run() may delete the object.
                                    const bool autoDelete = runnable->autoDelete();
                                    runnable->run();
                                    if (autoDelete)
                                        delete runnable;
                                }),
                      priority);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    using StartFunction = void (*)(QThreadPool *, std::function<void()>, int);
    static const auto realStartFunction =
        nextSymbol<StartFunction>("_ZN11QThreadPool5startESt8functionIFvvEEi", "Qt_6");
    if (!functionToRun || !underTsan() || !inMainProgram(__builtin_return_address(0)))
        return realStartFunction(this, std::move(functionToRun), priority);
    realStartFunction(this, handedOff(this, std::make_shared<Task>(), std::move(functionToRun)), priority);
}

bool QThreadPool::tryTake(QRunnable *runnable)
{
    using TryTake = bool (*)(QThreadPool *, QRunnable *);
    static const auto realTryTake = nextSymbol<TryTake>("_ZN11QThreadPool7tryTakeEP9QRunnable", "Qt_6");
    std::shared_ptr<Task> task;
    {
        std::lock_guard lock(tasksMutex);
        auto it = queuedRunnables.find(runnable);
        if (it == queuedRunnables.end())
            return realTryTake(this, runnable);
        task = it->second;
        queuedRunnables.erase(it);
    }
    // The pool still holds the wrapper, which finds the task taken and does nothing.
    int queued = Task::Queued;
    return task->state.compare_exchange_strong(queued, Task::Taken);
}

bool QThreadPool::waitForDone(int msecs)
{
    using WaitForDone = bool (*)(QThreadPool *, int);
    static const auto realWaitForDone = nextSymbol<WaitForDone>("_ZN11QThreadPool11waitForDoneEi", "Qt_6");
    const bool done = realWaitForDone(this, msecs);
    if (done && underTsan())
        __tsan_acquire(this);
    return done;
}

namespace {

// Wraps a functor queued by the test program. Every operation on it happens after the
// ones before: building on the caller's thread, then calling and destroying on the
// receiver's, or the last reference dropped by the caller once the call has run.
class HandedOffSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit HandedOffSlot(QtPrivate::QSlotObjectBase *inner) : QSlotObjectBase(&impl), m_inner(inner)
    {
        __tsan_release(this);
    }

private:
    static void impl(int which, QSlotObjectBase *base, QObject *receiver, void **args, bool *ret)
    {
        auto *self = static_cast<HandedOffSlot *>(base);
        __tsan_acquire(self);
        switch (which) {
        case Destroy:
            self->m_inner->destroyIfLastRef();
            delete self;
            return;
        case Call:
            self->m_inner->call(receiver, args);
            break;
        case Compare:
            *ret = self->m_inner->compare(args);
            break;
        }
        __tsan_release(self);
    }

    QtPrivate::QSlotObjectBase *m_inner;
};

} // namespace

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot, Qt::ConnectionType type,
                                   void *ret)
{
    using InvokeMethodImpl = bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *);
    static const auto realInvokeMethodImpl = nextSymbol<InvokeMethodImpl>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv", "Qt_6");
    // A blocking call would also need the way back to the caller; our code makes none.
    if (!slot || !underTsan() || type == Qt::BlockingQueuedConnection || !inMainProgram(__builtin_return_address(0)))
        return realInvokeMethodImpl(object, slot, type, ret);
    return realInvokeMethodImpl(object, new HandedOffSlot(slot), type, ret);
}

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list ap;
    va_start(ap, arg);
    pid_t *parentTid = va_arg(ap, pid_t *);
    void *tls = va_arg(ap, void *);
    pid_t *childTid = va_arg(ap, pid_t *);
    va_end(ap);

    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid < 0)
            return -1;
        if (flags & CLONE_PIDFD) {
            const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
            if (pidfd < 0) {
                const int error = errno;
                kill(pid, SIGKILL);
                errno = error;
                return -1;
            }
            *reinterpret_cast<int *>(parentTid) = pidfd;
        }
        return pid;
    }

    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto realClone = nextSymbol<Clone>("clone");
    return realClone(fn, stack, flags, arg, parentTid, tls, childTid);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    using Wait = bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer);
    static const auto realWait = nextSymbol<Wait>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer", "Qt_6");
    if (!__tsan_mutex_pre_lock || !inMainProgram(__builtin_return_address(0)))
        return realWait(this, lockedMutex, deadline);

    __tsan_mutex_pre_unlock(lockedMutex, 0);
    __tsan_mutex_post_unlock(lockedMutex, 0);
    const bool woken = realWait(this, lockedMutex, deadline);
    __tsan_mutex_pre_lock(lockedMutex, 0);
    __tsan_mutex_post_lock(lockedMutex, 0, 0);
    return woken;
}
