#pragma once
// Stands in until the particle system is built: no definition is loaded, so no system is created,
// and nothing simulates; it keeps the detail level scripts set and read, and whether it was shut down.
#include "KSL/core/crProgressiveLoad.h"
#include "KSL/core/crStrID.h"

namespace KR::Particles {

// One simulation step of the "Particles" thread.
void Tick();
// The per-frame update on the "Lua" thread.
void Update();
void ResetInstances();
void ResetCounters();
// A loader of the definitions in a folder; done at once (owned by the caller).
KSL::IProgressiveLoad* CreateProgressiveLoad(const char* folder);
void ReloadAll();
int GetParticleDetail();
void SetParticleDetail(int detail);
bool HasParticleSystem(const char* name);

// A live particle system and where it stands, in renderer units.
struct ParticleSystem {
    float position[3] = {};
};
// A live system of the loaded definition with that name; null when none can be made.
ParticleSystem* CreateParticleSystem(KSL::StrID name);
void Done();

} // namespace KR::Particles
