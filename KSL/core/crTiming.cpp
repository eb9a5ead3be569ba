/*
 * Measures durations with GetPreciseTime and writes them to the debug log. A ScopeTimer logs one
 * scope as it ends, while a TimingHook gathers totals from its TimingScope objects until a report
 * prints them. Hooks link themselves into a global list on construction and are not taken out
 * again, so a hook has to live as long as the list is used.
 */
#include "KSL/core/crTiming.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"

#include <atomic>
#include <cstring>

namespace KSL {

namespace {
std::atomic<TimingHook*> s_hooks{nullptr};
}

ScopeTimer::ScopeTimer(const char* name) : m_start(GetPreciseTime()), m_name(name) {}

ScopeTimer::~ScopeTimer()
{
    // Unsigned subtraction stays right across a wrap; 250 units print as 2.5 ms.
    const uint32_t elapsed = GetPreciseTime() - m_start;
    char text[256];
    snprintf(text, sizeof text, "%s: %0.5f ms\n", m_name, elapsed * 0.01);
    KSL_PRINTF(g_catDebug, "%s", text);
}

TimingHook::TimingHook(const char* name_) : name(name_), next(s_hooks.load())
{
    // A failed exchange loads the new head into `next`, so the retry links to the current first
    // hook.
    while (!s_hooks.compare_exchange_weak(next, this)) {}
}

TimingScope::TimingScope(TimingHook& hook) : m_start(GetPreciseTime()), m_hook(&hook)
{
    ++hook.depth;
}

void TimingScope::End()
{
    if (!m_hook)
        return;
    if (--m_hook->depth == 0) {
        m_hook->total += GetPreciseTime() - m_start;
        ++m_hook->calls;
    }
    // Makes the destructor's End do nothing after an explicit one, so the depth drops once per
    // scope.
    m_hook = nullptr;
}

TimingHook* FindTimingHook(const char* name)
{
    for (TimingHook* hook = s_hooks.load(); hook; hook = hook->next)
        if (strcmp(hook->name, name) == 0)
            return hook;
    return nullptr;
}

void Debug::ReportHooks()
{
    for (const TimingHook* hook = s_hooks.load(); hook; hook = hook->next)
        ReportHook(hook->name);
}

void Debug::ReportHook(const char* name)
{
    const TimingHook* hook = FindTimingHook(name);
    if (!hook) {
        KSL_PRINTF(g_catDebug, "Hook '%s' not found!\n", name);
        return;
    }
    const uint32_t total = hook->total, calls = hook->calls;
    // 250 units in 5 calls give 0.5 ms per call; a hook that has not run yet avoids the division
    // by zero.
    const double perCall = calls ? double(total) / calls * 0.01 : 0.0;
    KSL_PRINTF(g_catDebug, "%s: %0.5f ms in %d calls, %0.5f per call\n", hook->name, total * 0.01, int(calls), perCall);
}

} // namespace KSL
