#pragma once
// Object groups: rings of objects kept by the world editor. Objects sit below the editor, so the
// editor registers its group map here while it exists; without one no object is grouped.
#include "KGE/obj/objects/objGameObject.h"

#include <cstdint>
#include <map>

namespace KGE {

class IObjectGroups {
public:
    virtual ~IObjectGroups() = default;
    // The next object of the object's ring; null when the object is in none.
    virtual GameObject* GetNextInGroup(GameObject* object) const = 0;
    virtual void SetNextInGroup(GameObject* object, GameObject* next) = 0;
    virtual void RemoveObjectFromGroup(GameObject* object) = 0;
    // A group of -1 does nothing.
    virtual void SetObjectGroup(GameObject* object, int32_t group) = 0;
    // -1 for an object without a group id.
    virtual int32_t GetObjectGroup(GameObject* object) const = 0;
    virtual void GenerateGroupIDs() = 0;
    // Forgets which object enters each group; the rings and the ids stay.
    virtual void ClearGroupHeads() = 0;

    // The groups as a save game keeps them: each object's group id, each object's next in its ring,
    // and the object that enters each group.
    struct Tables {
        std::map<GameObject*, int32_t> groupOf;
        std::map<GameObject*, GameObject*> next;
        std::map<int32_t, GameObject*> heads;
    };
    virtual Tables GetTables() const { return {}; }
    // Replaces all three tables at once (a loaded save game's groups).
    virtual void SetTables(Tables /*tables*/) {}
};

// The registered group map (null for none).
void SetObjectGroups(IObjectGroups* groups);
IObjectGroups* GetObjectGroups();

// Walks the ring of one object, starting with the object itself.
class GroupEnum : public GameObject::IGroupEnum, public KSL::CRefCounted {
public:
    explicit GroupEnum(GameObject* first);
    // True while there is a current object: the first call gives the start object, each further
    // one its next in the ring, until the ring leads back to the start.
    bool Next() override;
    // The current object; null before the first step, after the end and for an ungrouped object.
    GameObject* Get() const override;
    void Reset() override;

private:
    bool m_valid = false;
    GameObject* m_first = nullptr;
    GameObject* m_current = nullptr;
};

} // namespace KGE
