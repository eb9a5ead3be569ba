#pragma once
// The particle manager: it loads every particle definition at boot, clones definitions into live
// instances, simulates the instances on the thread "Particles" and deletes released ones at a safe
// point; it also holds the behaviour registry and the particle detail level.
#include "KSL/core/crProgressiveLoad.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crSync.h"

#include <cstdint>

namespace KR {

// Guards every instance's particles: held by the simulation while it steps, by the renderer while it
// reads particles and by an owner while it places or releases its instance. Taken before the
// manager lock, never after it.
extern KSL::CriticalSection g_ParticleLock;

} // namespace KR

namespace KR::Particles {

class IRenderObj;

// Guards the manager's sets and its definitions during a reload.
extern KSL::CriticalSection g_ManagerLock;

// A loader of the "*.par.xml" files under a folder and its subfolders (owned by the caller); its
// Begin creates the manager.
KSL::IProgressiveLoad* CreateProgressiveLoad(const char* folder);
// A live instance of the named definition; null when there is none.
IRenderObj* CreateParticleSystem(KSL::StrID name);
bool HasParticleSystem(KSL::StrID name);
// True once the loader has read every definition file: before that, a name without a definition
// may still be on its way.
bool ParticleDefinitionsLoaded();
// The game-logic thread's per-frame work: behaviours that prepare on that thread.
void Update();
// One simulation pass up to the clocks: instances on game time advance to `gameTime`, the others to
// `time` (milliseconds).
void Simulate(int32_t time, int32_t gameTime);
// The particle thread's step: a pass whenever the clock moved and kr.SimulateParticles is on. The
// clock is the game time with kr.ParticlesGameTime, else the real-time animation clock.
void Tick(int32_t gameTime, int32_t animClock);
// Reloads every definition and brings every instance in line with its own (takes the particle lock).
void ReloadAll();
// A world change: both clocks of the manager start again at 0.
void ResetClocks();
// The end of a game state: no instance is simulated any more; instances without an owner are
// released, the others when their owner releases them.
void ResetInstances();
int GetParticleDetail();
void SetParticleDetail(int percent);
int GetInstanceCount();
// The release path of an instance (Release calls it).
void UnregisterRenderObj(IRenderObj* instance);
// kr.PartShutdownTime as read when the manager was created, milliseconds.
int GetShutdownTime();
// Deletes the manager with its instances and definitions, and the behaviour registry.
void Done();

} // namespace KR::Particles
