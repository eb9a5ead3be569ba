/*
 * Keeps a table from class name to record behind one mutex, held only while the table itself is
 * touched. The pointer a lookup returns is used after the lock is released, so its owner must keep
 * the record alive until then.
 */
#include "KGE/obj/objClassInfo.h"

#include <mutex>
#include <unordered_map>

namespace KGE {

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<KSL::StrID, ClassInfo*, KSL::StrIDHash> infos;
};

Registry& ClassInfos()
{
    static Registry registry;
    return registry;
}

} // namespace

ClassInfo* FindClassInfo(KSL::StrID className)
{
    Registry& registry = ClassInfos();
    std::lock_guard lock(registry.lock);
    const auto found = registry.infos.find(className);
    return found == registry.infos.end() ? nullptr : found->second;
}

void AddClassInfo(ClassInfo* info)
{
    Registry& registry = ClassInfos();
    std::lock_guard lock(registry.lock);
    registry.infos[info->name] = info;
}

void RemoveClassInfo(ClassInfo* info)
{
    Registry& registry = ClassInfos();
    std::lock_guard lock(registry.lock);
    const auto found = registry.infos.find(info->name);
    // A newer record entered under the same name stays when the older one is removed.
    if (found != registry.infos.end() && found->second == info)
        registry.infos.erase(found);
}

} // namespace KGE
