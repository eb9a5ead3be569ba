#include "KR/dev/device/krRenderTrace.h"

#include <atomic>
#include <mutex>

namespace KR {

namespace {
std::mutex s_lock;
// Read without the lock first, so that steps cost nothing while no recorder is attached.
std::atomic<std::vector<std::string>*> s_steps{nullptr};
} // namespace

void RenderTrace::Attach(std::vector<std::string>* steps)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_steps = steps;
}

void RenderTrace::Step(const char* name)
{
    if (!s_steps.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(s_lock);
    if (std::vector<std::string>* steps = s_steps.load())
        steps->emplace_back(name);
}

} // namespace KR
