/*
 * Builds, dissolves and walks object rings through the registered group map, which holds the
 * links. GroupObjects first frees the listed objects from their old rings and then links them into
 * a new one. GroupEnum follows the links from a start object until they lead back to it, and like
 * the other functions it copes with a missing map.
 */
#include "KGE/obj/realm/objObjectGroups.h"

#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/handles/objObjList.h"

namespace KGE {

namespace {

// Borrowed, not owned: nothing here deletes it, so whoever registers a map has to pass null before
// the map goes away.
IObjectGroups* s_groups = nullptr;

} // namespace

void SetObjectGroups(IObjectGroups* groups)
{
    s_groups = groups;
}

IObjectGroups* GetObjectGroups()
{
    return s_groups;
}

void GameObject::UngroupObjects(ObjList& list)
{
    ObjList::Iterator it;
    for (it.Init(list, 0); !it.AtEnd(); it.Advance()) {
        if (s_groups)
            s_groups->RemoveObjectFromGroup(it.Get());
    }
}

void GameObject::RemoveFromGroup(Handle handle)
{
    GameObject* object = g_pHandleManager ? g_pHandleManager->Resolve(handle) : nullptr;
    if (object && s_groups)
        s_groups->RemoveObjectFromGroup(object);
}

void GameObject::GroupObjects(ObjList& list)
{
    // Old links have to go first, because the loop below takes an object that already has a next
    // for one it has linked.
    UngroupObjects(list);
    if (!s_groups)
        return;
    GameObject* first = nullptr;
    GameObject* previous = nullptr;
    ObjList::Iterator it;
    for (it.Init(list, 0); !it.AtEnd(); it.Advance()) {
        // The first object is passed over once it is met again, so a repeated first object cannot
        // close the ring early.
        GameObject* object = it.Get();
        if (!first) {
            // The list A, B, C, B gives A to B and B to C; the second B already has a next and is
            // skipped. The latest object has none yet, hence the separate test against previous.
            first = previous = object;
        } else if (object != previous && object != first && !s_groups->GetNextInGroup(object)) {
            s_groups->SetNextInGroup(previous, object);
            previous = object;
        }
    }
    // Closes the ring, here C to A. A single object becomes its own next and so counts as grouped;
    // an empty list links nothing.
    if (previous)
        s_groups->SetNextInGroup(previous, first);
}

bool GameObject::IsGrouped(GameObject* object)
{
    return object && s_groups && s_groups->GetNextInGroup(object);
}

KSL::RCPtr<GameObject::IGroupEnum> GameObject::GetGroupEnum(GameObject* object)
{
    return KSL::RCPtr<IGroupEnum>(new GroupEnum(object));
}

GroupEnum::GroupEnum(GameObject* first) : m_valid(GameObject::IsGrouped(first)), m_first(first) {}

bool GroupEnum::Next()
{
    if (!m_valid)
        return false;
    // No current object while still valid means the walk has not begun. For a ring A, B, C the
    // calls give A, B, C and then false.
    if (!m_current) {
        m_current = m_first;
        return true;
    }
    m_current = s_groups ? s_groups->GetNextInGroup(m_current) : nullptr;
    if (!m_current || m_current == m_first) {
        // Clearing the flag keeps further calls returning false until Reset; without it the null
        // current object would start the walk again.
        m_valid = false;
        m_current = nullptr;
        return false;
    }
    return true;
}

GameObject* GroupEnum::Get() const
{
    return m_valid ? m_current : nullptr;
}

void GroupEnum::Reset()
{
    if (!m_first)
        return;
    m_valid = GameObject::IsGrouped(m_first);
    m_current = nullptr;
}

} // namespace KGE
