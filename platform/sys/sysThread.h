#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace plat {

// Kernel thread id of the calling thread; never 0.
uint32_t CurrentThreadId();

// Names the calling thread for debuggers and tools (cut to the 15 characters the kernel keeps).
void SetCurrentThreadName(const char* name);

void SleepMs(uint32_t milliseconds);

enum class ThreadPriority { Low, BelowNormal, Normal, AboveNormal, High };

// A joinable thread with a chosen stack size. Priorities are best effort: lowering works for any
// user, raising needs privileges the game does not ask for, so a refused change is ignored.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread(); // joins a thread still running

    // Starts the body on a new thread named `name`; false when the system refuses a thread.
    bool Start(std::function<void()> body, const char* name, size_t stackBytes = 0,
               ThreadPriority priority = ThreadPriority::Normal);
    void Join();
    bool IsStarted() const { return m_started; }

    struct Launch;

private:
    unsigned long m_handle = 0;
    bool m_started = false;
};

} // namespace plat
