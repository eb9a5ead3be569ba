// Copies of objects: of the same class off the map with the script table copied, or of another
// class in the source's place. Orientation, scale, flags, state and a running transition come along.
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/objects/objParticleObject.h"
#include "KGE/obj/realm/objRealm.h"

#include <algorithm>

namespace KGE {

GameObject* GameObject::Clone(GameObject* source, KSL::StrID className)
{
    RealmBatch batch;
    GameObject* copy = nullptr;
    if (source->ex->idParFile != KSL::StrID()) {
        copy = CreateParticleObject(source->classInfo->name.c_str(), source->ex->idParFile);
        if (copy)
            CopyLuaTable(copy, source);
    } else if (className == KSL::StrID()) {
        // The class's entity, not an override the source may carry.
        copy = Create(source->classInfo->name, ptInvalidPos);
        if (copy)
            CopyLuaTable(copy, source);
    } else {
        copy = Create(className, source->pos);
    }
    if (!copy)
        return nullptr;
    // CopyObj is the scripts': a copy or a source it destroyed is copied no further, and no copy of
    // a destroyed object is left behind.
    if ((copy->flags & gofWaitingGC) || (source->flags & gofWaitingGC)) {
        Destroy(copy);
        return nullptr;
    }
    const GameObjectEx& from = *source->ex;
    copy->SetEnumFlags(source->enumFlags);
    copy->SetAngle(source->GetVisualAngleDeg() * 60, from.timeAngle, from.timeAngleDelta);
    const KSL::Point visualAxis = source->GetVisualAxis();
    copy->SetAxis(visualAxis.x, visualAxis.y, visualAxis.z, from.timeAxis, from.timeAxisDelta);
    copy->SetScale(source->scale);
    copy->SetFlags(source->flags);
    copy->SetState(source->state, 0, 100, KSL::StrID());
    if (from.HasTransition()) {
        if (GameObjectEx* to = copy->GetEx()) {
            to->prevPos = from.prevPos;
            to->prevOrientation = from.prevOrientation;
            std::copy(std::begin(from.colorStart), std::end(from.colorStart), to->colorStart);
            to->timePos = from.timePos;
            to->timeAngle = from.timeAngle;
            to->timeAxis = from.timeAxis;
            to->timeColorModifier = from.timeColorModifier;
            to->timeOpacity = from.timeOpacity;
            to->timePosDelta = from.timePosDelta;
            to->timeAngleDelta = from.timeAngleDelta;
            to->timeAxisDelta = from.timeAxisDelta;
            to->timeColorModifierDelta = from.timeColorModifierDelta;
            to->timeOpacityDelta = from.timeOpacityDelta;
        }
    }
    return copy;
}

} // namespace KGE
