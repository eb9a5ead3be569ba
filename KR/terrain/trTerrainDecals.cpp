#include "KR/terrain/trTerrainDecals.h"

#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/terrain/trTerrain.h"

namespace KR {

namespace {

constexpr int32_t kReach = 1000;

class TerrainDecalEnum final : public KGE::IMapEnum {
public:
    int OnObject(KGE::GameObject* object) override
    {
        const KGE::Entity* entity = object->GetEntity();
        if (!entity || !entity->IsTerrainDecal(object->state) || (object->flags & KGE::gofLockedOrientation))
            return kContinue;
        // A render object set meanwhile by another thread wins over the reset. The one taken away
        // forgets the object before the collector frees it, which may be after the object is gone.
        KGE::IRenderObj* render = object->renderObj.load();
        if (object->ExchangeRenderObject(nullptr, render))
            KGE::DetachRenderObject(render);
        return kContinue;
    }
    uint32_t GetRequiredFlags() override { return KGE::efVisible; }
};

} // namespace

void UpdateTerrainDecals(Terrain* terrain)
{
    RenderTrace::Step("UpdateTerrainDecals");
    if (terrain && terrain->GetFirst())
        InvalidateTerrainDecals(*static_cast<KGE::IMap*>(terrain->GetFirst()), terrain->GetHeightsChanged());
}

void InvalidateTerrainDecals(KGE::IMap& map, const KSL::Box& heightsChanged)
{
    if (heightsChanged.IsEmpty())
        return;
    KSL::Box box = heightsChanged;
    box.min.x -= kReach, box.min.y -= kReach;
    box.max.x += kReach, box.max.y += kReach;
    TerrainDecalEnum decals;
    map.EnumBox(box, decals);
}

} // namespace KR
