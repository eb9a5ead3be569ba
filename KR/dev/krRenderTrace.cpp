/*
 * Appends step names to an attached list under a lock, and drops them while none is attached.
 */
#include "KR/dev/krRenderTrace.h"

#include <mutex>

namespace KR {

namespace {
std::mutex s_lock;
// Borrowed: the list must live until another Attach replaces it.
std::vector<std::string>* s_steps = nullptr;
} // namespace

void RenderTrace::Attach(std::vector<std::string>* steps)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_steps = steps;
}

void RenderTrace::Step(const char* name)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_steps)
        s_steps->emplace_back(name);
}

} // namespace KR
