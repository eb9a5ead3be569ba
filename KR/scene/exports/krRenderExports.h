#pragma once
// The script globals that steer renderer features outside the scene parameters: post-processing
// switches, sky sprites, shadow-bias reloads, shader precompiles, billboard refreshes, texture
// prefetching and particle effects.
#include "KSL/core/crStrID.h"

struct lua_State;

namespace KR {

// With them, the renderer's other script functions (RegisterKREngineLua).
void RegisterRenderExports(lua_State* L);

// The particle file a script names: lower-cased (A to Z only) and without a ".par.xml" ending.
KSL::StrID ParticleFileId(const char* fileName);

} // namespace KR
