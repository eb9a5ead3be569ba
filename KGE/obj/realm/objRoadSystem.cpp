/*
 * Supplies road sizes and picks the road system in use, a published one taking precedence over
 * that of the current realm.
 */
#include "KGE/obj/realm/objRoadSystem.h"

#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"

#include <atomic>

namespace KGE {

namespace {
std::atomic<IRoadSystem*> s_published{nullptr};
} // namespace

void GetRoadSizes(const GameObject* object, int32_t& width, int32_t& second)
{
    constexpr int32_t kDefaultRoadSize = 1200;
    const Entity* entity = object->GetEntity();
    if (!entity) {
        width = second = kDefaultRoadSize;
        return;
    }
    // The sizes depend on the object's current state, so they can differ between states of one
    // entity.
    entity->GetSize(object->state, width, second);
}

IRoadSystem* GetCurrentRoadSystem()
{
    // The pointer is loaded once, so the value tested is the value returned even if another thread
    // withdraws it in between.
    if (IRoadSystem* published = s_published.load())
        return published;
    IRealm* realm = GameObject::GetRealm();
    return realm ? realm->GetRoadSystem() : nullptr;
}

void SetCurrentRoadSystem(IRoadSystem* roads)
{
    s_published = roads;
}

} // namespace KGE
