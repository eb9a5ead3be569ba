#pragma once
// Game objects that show a particle effect: objects of a class without an entity that carry a
// particle file, and the sound a sound description of that file gives them.
#include "KSL/core/crStrID.h"

namespace KGE {

class GameObject;

// An object of the class (or "ParSystem" when null) showing the particle file, off the map; null
// when it could not be made.
GameObject* CreateParticleObject(const char* className, KSL::StrID particleFile);

} // namespace KGE
