/*
 * Answers placement, size and opacity questions from an object's stored fields; scale and opacity
 * are percentages multiplied up the parent chain by recursion.
 */
#include "KGE/obj/objGameObject.h"

namespace KGE {

Entity* GameObject::GetEntity() const
{
    if (ex && ex->shapeshifterEntity)
        return ex->shapeshifterEntity;
    return classInfo ? classInfo->entity : nullptr;
}

KSL::Point GameObject::GetVisualPos(int32_t) const
{
    KSL::Point p = pos;
    if (!p.HasHeight() && groundZ != KSL::Point::NoHeight)
        p.z = groundZ;
    return p;
}

int32_t GameObject::GetWorldScale() const
{
    const GameObject* parent = GetParent();
    // Percent times percent needs one division by 100: scale 50 under a parent's 150 gives 75. The
    // division truncates at each level.
    return parent ? scale * parent->GetWorldScale() / 100 : scale;
}

int32_t GameObject::GetRadius() const
{
    return classInfo ? classInfo->radius * GetWorldScale() / 100 : 0;
}

int32_t GameObject::GetOpacityAt(int32_t time) const
{
    const GameObject* parent = GetParent();
    return parent ? opacity * parent->GetOpacityAt(time) / 100 : opacity;
}

bool GameObject::ExchangeRenderObject(IRenderObj* replacement, IRenderObj* expected)
{
    // On failure the replacement is not stored, and the caller learns only that another pointer
    // was there.
    return renderObj.compare_exchange_strong(expected, replacement);
}

// The class records that give the fade distances are not built yet: the packed range stays as set.
void GameObject::UpdateFadeDistance() {}

} // namespace KGE
