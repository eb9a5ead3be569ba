#pragma once
// A name a script asks for that nothing has (a sound, a particle system) plays or draws nothing.
// The game maker hears of each name once, at the script line that first asks for it, not on every
// call: a sound or an effect is often asked for every frame.
#include "KSL/core/crDebug.h"

struct lua_State;

namespace KGE {

// Logs "<script position><function>: no <kind> is named '<name>'<consequence>" the first time
// `function` is given `name`.
void LuaReportUnknownName(lua_State* L, KSL::DebugCategory& category, const char* function, const char* kind,
                          const char* name, const char* consequence);

} // namespace KGE
