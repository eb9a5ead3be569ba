/*
 * Turns a distance change reported by the renderer into one pass over the shown realm's map: its
 * billboards are marked first, then the objects without a parent recompute their fade distances
 * under the map lock.
 */
#include "Src/app/appDistanceModifiers.h"

#include "Src/app/appGame.h"
#include "Src/app/appRenderEngine.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/map/queries/geMap.h"
#include "KGE/obj/objects/objGameObject.h"

namespace KGE {

namespace {

// Attached objects are left out: their fade distances follow their parent's, which recomputes them.
class CUpdateDistanceModifiers final : public IMapEnum {
public:
    int OnObject(GameObject* object) override
    {
        if (!object->GetParent())
            object->UpdateFadeDistance();
        return kContinue;
    }
};

} // namespace

namespace Game {

void UpdateDistanceModifiers()
{
    if (!Renderer().TakeDistanceModifierChange())
        return;
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return;
    const KSL::Point size = map->GetSize();
    // Two opposite corners stand for the whole map: at 512 by 512 they are (0, 0) and (511, 511).
    map->AddBillboardDirty(KSL::Point(0, 0));
    map->AddBillboardDirty(KSL::Point(size.x - 1, size.y - 1));
    CUpdateDistanceModifiers enumerator;
    // One hold of the lock covers all three walks.
    KSL::ScopedLock lock(g_MapLock);
    map->EnumAll(enumerator);
    map->EnumDetached(enumerator);
    map->EnumOutside(enumerator);
}

} // namespace Game
} // namespace KGE
