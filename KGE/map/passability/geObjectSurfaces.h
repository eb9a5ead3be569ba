#pragma once
// A game object's surfaces written into the realm's terrain grids: the walk, blockpass, sail, road
// and gate marks of passability, the terrain types and the heights. It sits with the terrain, which
// the game objects below cannot reach.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"

#include <array>
#include <vector>

namespace KGE {

// The world triangles of each surface type (three corners each) and one attribute byte per triangle.
struct SurfaceLists {
    std::array<std::vector<KSL::Point>, kSurfaceTypes> points;
    std::array<std::vector<uint8_t>, kSurfaceTypes> attributes;

    void Clear();
    size_t Count(int type) const { return attributes[size_t(type)].size(); }
};

// Appends the object's world surfaces of the types in `mask` (and, with `recurse`, those of the
// objects attached to it, each counting one more in `counter`) and grows `box` by their bounds.
void CollectWorldSurfaces(GameObject* object, KSL::Box& box, SurfaceLists& lists, uint32_t mask, int32_t& counter,
                          bool recurse);

// Writes the object's surfaces of the as* types in `flags` into the current realm's terrain.
void ApplySurfaces(GameObject* object, int32_t flags);

// The terrain types under all the object's surfaces (and those of the objects attached to it) go
// back to the types painted on the ground. Returns the box they covered, empty when there were none.
KSL::Box RestoreTerrainTexture(GameObject* object);

} // namespace KGE
