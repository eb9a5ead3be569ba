#pragma once
// Construction shapes of game objects: the placement descriptor read from an object, its shape in
// the world, and the merged shape of several objects.
#include "Src/construction/ConstructionShape.h"

#include "KSL/core/crStrID.h"

#include <string>
#include <vector>

namespace KGE {
class GameObject;
}

struct PlaceDesc {
    KSL::StrID entityName;  // the class's entity name, or a shapeshifter's current class
    std::string entityFile; // the entity whose surfaces give the shape; may be empty
    KSL::Point pos;
    int32_t angle = 0; // whole degrees, 0 .. 359
    int16_t axis[3] = {0, 0, 4096};
    uint16_t scale = 100;
    bool halfTurn = false;
};

PlaceDesc MakePlaceDesc(KGE::GameObject* object);
ConstructionShape BuildObjectShape(const PlaceDesc& desc);
inline ConstructionShape BuildObjectShape(KGE::GameObject* object)
{
    return BuildObjectShape(MakePlaceDesc(object));
}

// The shapes of the objects merged into one hull per list, grown by offset; false when no object
// stands at a valid position.
bool BuildCompositeShape(const std::vector<KGE::GameObject*>& objects, int32_t offset, bool withTerrain,
                         ConstructionShape& out);
