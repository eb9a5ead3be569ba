#include "KGE/app/appDistanceModifiers.h"

#include "KGE/app/appGame.h"
#include "KGE/map/geRealm.h"
#include "KGE/obj/objGameSession.h"
#include "KGE/map/geMap.h"
#include "KGE/obj/objGameObject.h"
#include "KR/dev/krConfigVars.h"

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

// Takes the touched mark of the billboard modifier, else that of the general one.
bool TakeModifierChange()
{
    if (KR::cv::kr_BillboardDistanceModifier.IsTouched()) {
        KR::cv::kr_BillboardDistanceModifier.ClearTouched();
        return true;
    }
    if (KR::cv::kr_DistanceModifier.IsTouched()) {
        KR::cv::kr_DistanceModifier.ClearTouched();
        return true;
    }
    return false;
}

} // namespace

namespace Game {

void UpdateDistanceModifiers()
{
    if (!TakeModifierChange())
        return;
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return;
    const KSL::Point size = map->GetSize();
    map->AddBillboardDirty(KSL::Point(0, 0));
    map->AddBillboardDirty(KSL::Point(size.x - 1, size.y - 1));
    CUpdateDistanceModifiers enumerator;
    KSL::ScopedLock lock(g_MapLock);
    map->EnumAll(enumerator);
    map->EnumDetached(enumerator);
    map->EnumOutside(enumerator);
}

} // namespace Game
} // namespace KGE
