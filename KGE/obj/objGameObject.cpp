#include "KGE/obj/objGameObject.h"

namespace KGE {

// The class records that give the fade distances are not built yet: the packed range stays as set.
void GameObject::UpdateFadeDistance() {}

} // namespace KGE
