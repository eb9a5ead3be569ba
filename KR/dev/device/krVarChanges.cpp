/*
 * Keeps the changed variables as a set of addresses behind one lock, so several marks before a
 * take count once and a take removes the mark it reports.
 */
#include "KR/dev/device/krVarChanges.h"

#include <mutex>
#include <unordered_set>

namespace KR {

namespace {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<KGE::LuaVar*>& Marks()
{
    static std::unordered_set<KGE::LuaVar*> marks;
    return marks;
}

} // namespace

void MarkVarChanged(KGE::LuaVar* variable)
{
    std::lock_guard<std::mutex> guard(Lock());
    Marks().insert(variable);
}

bool TakeVarChanged(KGE::LuaVar& variable)
{
    std::lock_guard<std::mutex> guard(Lock());
    return Marks().erase(&variable) != 0;
}

} // namespace KR
