/*
 * Keeps a locked list of the live restorers: construction appends the object, destruction removes
 * it, and readers walk a copy without holding the lock.
 */
#include "KR/dev/krDeviceLostRestorer.h"

#include <algorithm>
#include <mutex>

namespace KR {

namespace {

// Function-local so that restorers made by static initialisers of other units find it ready.
struct RestorerList {
    std::mutex lock;
    std::vector<DeviceLostRestorer*> entries;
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
    RestorerList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.entries.erase(std::remove(list.entries.begin(), list.entries.end(), this), list.entries.end());
}

std::vector<DeviceLostRestorer*> GetDeviceLostRestorers()
{
    RestorerList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    // The copy holds plain pointers and keeps no restorer alive, so an entry must not be used once
    // its object is destroyed.
    return list.entries;
}

} // namespace KR
