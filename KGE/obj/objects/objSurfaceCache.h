#pragma once
// The world surfaces of objects, computed per object and surface type on demand and kept until the
// object changes or the entry grows old. Nothing is stored before the first ageing step.
#include "KGE/obj/entities/objEntity.h"

#include <cstdint>
#include <vector>

namespace KGE {

class GameObject;

class ObjSurfaceCache {
public:
    static bool Lookup(const GameObject* object, int32_t type, std::vector<Entity::Surface>& out);
    // Stores the surfaces of a type not yet stored for the object (an entry is stamped with the
    // step it was made at).
    static void Store(const GameObject* object, int32_t type, const std::vector<Entity::Surface>& surfaces);
    static void Invalidate(const GameObject* object);
    // Once per rendered frame: from 1000 entries on, entries at least as old as the age that
    // leaves about 800 younger ones are dropped, or all of them when none is younger.
    static void Age();
    static void Clear();
    static size_t Size();
    static uint32_t Step();
};

} // namespace KGE
