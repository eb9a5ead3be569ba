#pragma once
#include <atomic>
#include <cstdint>

namespace KSL {

// Logs how long its scope took, on the "Debug" category.
class ScopeTimer {
public:
    explicit ScopeTimer(const char* name);
    ~ScopeTimer();
    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
    uint32_t m_start;
    const char* m_name;
};

// Accumulates the time and the calls of one hot operation over the run. Declared as a
// function-local static; nested or recursive calls count once, with the outermost call's time.
// Threads running the operation at once share the counters (atomic, so the figures are only
// approximate, never torn).
struct TimingHook {
    explicit TimingHook(const char* name);
    TimingHook(const TimingHook&) = delete;
    TimingHook& operator=(const TimingHook&) = delete;

    std::atomic<uint32_t> total{0}; // units of 10 microseconds
    std::atomic<uint32_t> calls{0};
    const char* name;
    TimingHook* next;
    std::atomic<uint32_t> depth{0};
};

class TimingScope {
public:
    explicit TimingScope(TimingHook& hook);
    ~TimingScope() { End(); }
    void End();
    TimingScope(const TimingScope&) = delete;
    TimingScope& operator=(const TimingScope&) = delete;

private:
    uint32_t m_start;
    TimingHook* m_hook;
};

TimingHook* FindTimingHook(const char* name);

namespace Debug {
void ReportHook(const char* name);
// The totals of every hook that has been set up, newest first.
void ReportHooks();
} // namespace Debug

} // namespace KSL

#define KSL_TIMING_HOOK(hookName) \
    static ::KSL::TimingHook s_timingHook_(hookName); \
    ::KSL::TimingScope timingScope_(s_timingHook_)
