/*
 * Answers every request for a particle object with null, whatever the arguments.
 */
#include "KGE/obj/objParticleObject.h"

namespace KGE {

GameObject* CreateParticleObject(const char*, KSL::StrID)
{
    return nullptr;
}

} // namespace KGE
