#include "KR/dev/device/krDeviceLostRestorer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace KR {

namespace {

// Function-local so that restorers made by static initialisers of other units find it ready.
// Re-entrant, so that a restorer's callback may make or destroy restorers on the pass's thread.
struct RestorerList {
    std::recursive_mutex lock;
    // A restorer destroyed during a pass leaves a null entry, so that the pass's positions stay
    // valid; the outermost pass removes them.
    std::vector<DeviceLostRestorer*> entries;
    int passDepth = 0;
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
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    list.entries.push_back(this);
}

DeviceLostRestorer::~DeviceLostRestorer()
{
    Unregister();
}

void DeviceLostRestorer::Unregister()
{
    RestorerList& list = List();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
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
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    ++list.passDepth;
    const size_t end = list.entries.size();
    for (size_t i = 0; i < end; ++i) {
        DeviceLostRestorer* restorer = list.entries[i];
        if (restorer && !visit(*restorer))
            break;
    }
    if (--list.passDepth == 0)
        list.entries.erase(std::remove(list.entries.begin(), list.entries.end(), nullptr), list.entries.end());
}

} // namespace KR
