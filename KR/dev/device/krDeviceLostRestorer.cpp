#include "KR/dev/device/krDeviceLostRestorer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace KR {

namespace {

// Function-local so that restorers made by static initialisers of other units find it ready.
// The entry lock is held only for moments and never while a restorer is called, so it takes no part
// in the lock orders of the restorers' own callbacks (a texture manager that makes a restorer under
// its lock, a reset callback that takes that lock). Passes run one at a time; the pass lock is
// re-entrant, so that a callback may run a pass of its own.
struct RestorerList {
    std::mutex lock;
    std::condition_variable left; // a pass has left a restorer
    // A restorer destroyed during a pass leaves a null entry, so that the pass's positions stay
    // valid; the outermost pass removes them.
    std::vector<DeviceLostRestorer*> entries;
    int passDepth = 0;
    std::thread::id passThread;
    std::vector<DeviceLostRestorer*> visiting; // innermost last
    std::recursive_mutex passLock;
};

RestorerList& List()
{
    static RestorerList list;
    return list;
}

} // namespace

DeviceLostRestorer::DeviceLostRestorer(int pass) : m_pass(pass)
{
    RestorerList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.entries.push_back(this);
}

DeviceLostRestorer::~DeviceLostRestorer()
{
    Unregister();
}

void DeviceLostRestorer::Unregister()
{
    RestorerList& list = List();
    std::unique_lock<std::mutex> guard(list.lock);
    // Another thread waits while a pass is calling this restorer; the pass's own thread (a callback
    // destroying a restorer) cannot and need not.
    const bool passThread = list.passDepth > 0 && list.passThread == std::this_thread::get_id();
    if (!passThread)
        list.left.wait(
            guard, [&] { return std::find(list.visiting.begin(), list.visiting.end(), this) == list.visiting.end(); });
    auto found = std::find(list.entries.begin(), list.entries.end(), this);
    if (found == list.entries.end())
        return;
    if (list.passDepth > 0)
        *found = nullptr;
    else
        list.entries.erase(found);
}

void ForEachDeviceLostRestorer(const std::function<bool(DeviceLostRestorer&)>& visit)
{
    RestorerList& list = List();
    std::lock_guard<std::recursive_mutex> pass(list.passLock);
    size_t end;
    {
        std::lock_guard<std::mutex> guard(list.lock);
        if (list.passDepth++ == 0)
            list.passThread = std::this_thread::get_id();
        end = list.entries.size();
    }
    for (size_t i = 0; i < end; ++i) {
        DeviceLostRestorer* restorer;
        {
            std::lock_guard<std::mutex> guard(list.lock);
            restorer = list.entries[i];
            if (restorer)
                list.visiting.push_back(restorer);
        }
        if (!restorer)
            continue;
        const bool more = visit(*restorer);
        {
            std::lock_guard<std::mutex> guard(list.lock);
            list.visiting.pop_back();
        }
        list.left.notify_all();
        if (!more)
            break;
    }
    std::lock_guard<std::mutex> guard(list.lock);
    if (--list.passDepth == 0) {
        list.passThread = std::thread::id();
        list.entries.erase(std::remove(list.entries.begin(), list.entries.end(), nullptr), list.entries.end());
    }
}

} // namespace KR
