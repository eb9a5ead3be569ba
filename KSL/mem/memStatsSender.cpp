/*
 * Keeps one process-wide, priority-ordered list of the live StatsSender objects and gathers their
 * texts. Constructors insert and destructors erase by pointer, while GetStatsSenders and
 * CollectStats walk the same list, all under the list's lock. The list owns no sender; it holds
 * plain pointers.
 */
#include "KSL/mem/memStatsSender.h"

#include "KSL/core/crSync.h"

#include <algorithm>
#include <atomic>
#include <list>

namespace KSL {

namespace {

struct SenderEntry {
    int priority;
    StatsSender* sender;
};

// The list and its lock live together; senders destroyed after the list has gone (objects freed at
// exit) find the flag cleared and do nothing.
std::atomic<bool> s_listAlive{false};

struct SenderList {
    SenderList() { s_listAlive = true; }
    ~SenderList() { s_listAlive = false; }
    std::list<SenderEntry> entries;
    CriticalSection lock;
};

SenderList& List()
{
    // Built on first use, so a sender constructed during static initialisation finds a ready list.
    static SenderList list;
    return list;
}

} // namespace

StatsSender::StatsSender(int priority)
{
    SenderList& list = List();
    ScopedLock hold(list.lock);
    auto at = list.entries.begin();
    // Passing equal priorities keeps construction order: a new 5 in 0, 5, 9 lands between 5 and 9.
    while (at != list.entries.end() && at->priority <= priority)
        ++at;
    list.entries.insert(at, SenderEntry{priority, this});
}

StatsSender::~StatsSender()
{
    if (!s_listAlive)
        return;
    SenderList& list = List();
    ScopedLock hold(list.lock);
    for (auto at = list.entries.begin(); at != list.entries.end(); ++at) {
        if (at->sender == this) {
            list.entries.erase(at);
            return;
        }
    }
}

// The result is a snapshot: its pointers stay valid only while the senders live.
std::vector<std::pair<int, StatsSender*>> GetStatsSenders()
{
    std::vector<std::pair<int, StatsSender*>> senders;
    SenderList& list = List();
    ScopedLock hold(list.lock);
    for (const SenderEntry& entry : list.entries)
        senders.emplace_back(entry.priority, entry.sender);
    return senders;
}

std::string CollectStats(float elapsedSeconds, int passThrough, int detail)
{
    std::string text;
    char buffer[2048];
    SenderList& list = List();
    ScopedLock hold(list.lock);
    for (const SenderEntry& entry : list.entries) {
        const int length = entry.sender->GetStats(elapsedSeconds, passThrough, detail, buffer, sizeof(buffer));
        // A cut text reports the full buffer size, 2048, but the last byte is the terminator, so
        // at most 2047 characters are appended.
        if (length > 0)
            text.append(buffer, static_cast<size_t>(std::min<int>(length, sizeof(buffer) - 1)));
    }
    return text;
}

int StatsTextLength(int formatted, int bufferSize)
{
    if (formatted < 0)
        return 0;
    return formatted >= bufferSize ? bufferSize : formatted;
}

} // namespace KSL
