#pragma once
// How the editor moves, turns and scales a placed object: the terrain types its surfaces painted
// go back to the ground's first, so that nothing of them stays behind where it stood, and whatever
// it covered before and after is invalidated, which paints them again where it stands now. The
// caller batches the invalidations of a whole step (KGE::RealmBatch).
#include "KGE/map/passability/geObjectSurfaces.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"

namespace EDIT {

template <class Change>
void RepositionObject(KGE::GameObject* object, Change change)
{
    KSL::Box covered = object->GetBoundingBox();
    covered.AddBox(KGE::RestoreTerrainTexture(object));
    change();
    covered.AddBox(object->GetBoundingBox());
    if (KGE::IRealm* realm = KGE::GameObject::GetRealm())
        realm->InvalidateRect(covered, -1);
}

} // namespace EDIT
