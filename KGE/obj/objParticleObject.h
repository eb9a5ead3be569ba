#pragma once
// Game objects that show a particle effect. Stands in until game objects are built: no object can
// be created yet, so none is returned.
#include "KSL/core/crStrID.h"

namespace KGE {

struct GameObject;

// An object of the class (or "ParSystem" when null) showing the particle file; null on failure.
GameObject* CreateParticleObject(const char* className, KSL::StrID particleFile);

} // namespace KGE
