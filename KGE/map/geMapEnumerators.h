#pragma once
// Enumerators of the map code that other subsystems run over the map's queries.
#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objMap.h"

namespace KGE {

// Counts the visible buildings.
class BuildingsEnum final : public IMapEnum {
public:
    int OnObject(GameObject*) override
    {
        ++count;
        return kContinue;
    }
    uint32_t GetRequiredFlags() override { return efBuilding | efVisible; }

    int32_t count = 0;
};

} // namespace KGE
