/*
 * Keeps waiting reads in one deque for each priority and serves the lowest index first, so a
 * steady flow at a low index holds back the later ones.
 */
#include "KSL/io/ioAsyncReadQueue.h"

#include <algorithm>

namespace KSL {

void AsyncReadQueue::Push(AsyncReadRequest request, uint32_t priority)
{
    // Clamped before it sizes the vector: priority 1000 uses list 255, so there are at most 256
    // lists.
    priority = std::min(priority, kLowestPriority);
    if (priority >= m_lists.size())
        m_lists.resize(size_t(priority) + 1);
    m_lists[priority].push_back(std::move(request));
}

bool AsyncReadQueue::Take(AsyncReadRequest& request)
{
    for (std::deque<AsyncReadRequest>& list : m_lists)
        if (!list.empty()) {
            request = std::move(list.front());
            list.pop_front();
            return true;
        }
    return false;
}

bool AsyncReadQueue::Remove(uint32_t id)
{
    // A request does not store its priority, so the lists are searched in turn.
    for (std::deque<AsyncReadRequest>& list : m_lists) {
        auto found = std::find_if(list.begin(), list.end(), [id](const AsyncReadRequest& r) { return r.id == id; });
        if (found != list.end()) {
            list.erase(found);
            return true;
        }
    }
    return false;
}

size_t AsyncReadQueue::Clear()
{
    size_t count = 0;
    for (const std::deque<AsyncReadRequest>& list : m_lists)
        count += list.size();
    m_lists.clear();
    return count;
}

bool AsyncReadQueue::IsEmpty() const
{
    return std::all_of(m_lists.begin(), m_lists.end(), [](const auto& list) { return list.empty(); });
}

uint32_t NextRequestId(uint32_t& counter)
{
    // After 0xFFFFFFFE is issued the counter stands at 0xFFFFFFFF, which is skipped, and the next
    // id is 1.
    if (counter == 0 || counter == 0xFFFFFFFFu)
        counter = 1;
    return counter++;
}

} // namespace KSL
