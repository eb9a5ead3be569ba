#pragma once
// Game objects that show a particle effect. They stand in until the objects carry particle files and
// their sounds: none is created yet.
#include "KSL/core/crStrID.h"

namespace KGE {

class GameObject;

// An object of the class (or "ParSystem" when null) showing the particle file; null on failure.
GameObject* CreateParticleObject(const char* className, KSL::StrID particleFile);

} // namespace KGE
