/*
 * Wraps a kernel thread: Start passes a heap-allocated Launch to ThreadEntry, which names the new
 * thread, sets its priority, runs the body and frees the Launch. The handle stays in use until
 * Join, which the destructor calls as well.
 */
#include "platform/sys/sysThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace plat {

uint32_t CurrentThreadId()
{
    // Kept per thread, so only a thread's first call enters the kernel.
    thread_local uint32_t id = uint32_t(syscall(SYS_gettid));
    return id;
}

void SetCurrentThreadName(const char* name)
{
    char shortName[16];
    strncpy(shortName, name ? name : "", sizeof shortName - 1);
    shortName[sizeof shortName - 1] = 0;
    pthread_setname_np(pthread_self(), shortName);
}

void SleepMs(uint32_t milliseconds)
{
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal cuts the sleep short and leaves the remaining time in ts, so the loop sleeps just
    // the rest.
    while (nanosleep(&ts, &ts) != 0) {}
}

struct Thread::Launch {
    std::function<void()> body;
    std::string name;
    ThreadPriority priority;
};

static int NiceFor(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Low: return 10;
    case ThreadPriority::BelowNormal: return 5;
    case ThreadPriority::Normal: return 0;
    case ThreadPriority::AboveNormal: return -5;
    case ThreadPriority::High: return -10;
    }
    return 0;
}

static void* ThreadEntry(void* arg)
{
    Thread::Launch* launch = static_cast<Thread::Launch*>(arg);
    SetCurrentThreadName(launch->name.c_str());
    // Linux applies this to the single thread whose id is given.
    if (int nice = NiceFor(launch->priority))
        setpriority(PRIO_PROCESS, id_t(CurrentThreadId()), nice); // best effort
    launch->body();
    delete launch;
    return nullptr;
}

Thread::~Thread()
{
    Join();
}

bool Thread::Start(std::function<void()> body, const char* name, size_t stackBytes, ThreadPriority priority)
{
    // Still true after the body has returned: a Join must come before another Start.
    if (m_started)
        return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackBytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t size = stackBytes < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : stackBytes;
        // Rounded up to whole pages: 20000 bytes become 20480 with pages of 4096.
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, size);
    }
    Launch* launch = new Launch{std::move(body), name ? name : "", priority};
    pthread_t handle;
    const int rc = pthread_create(&handle, &attr, &ThreadEntry, launch);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread exists to free it.
        delete launch;
        return false;
    }
    m_handle = handle;
    m_started = true;
    return true;
}

void Thread::Join()
{
    if (!m_started)
        return;
    pthread_join(pthread_t(m_handle), nullptr);
    m_started = false;
}

} // namespace plat
