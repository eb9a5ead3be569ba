#pragma once
// The scripts' tables of frame animations and transitions, read into their records.
#include "KR/ui/krUILTypes.h"

#include <memory>

struct lua_State;

namespace KGE {

// The table at the index; raises the argument type error for a value that is not a table.
std::unique_ptr<KR::UIL::AnimationRecord> ReadUilAnimationParams(lua_State* L, int index);
// The table at the index; rectangle keys that need "rect" or "rect2" raise without them when
// `requireRect` is set, and a rectangle key that is no box raises "'box' expected".
std::unique_ptr<KR::UIL::TransitionRecord> ReadUilTransitionParams(lua_State* L, int index, bool requireRect);
void InitUilTransitionParams(KR::UIL::TransitionRecord& record);
// The scripts' clock: the result of the global function "RealTime", 0 when it fails.
int32_t CallRealTime(lua_State* L);

} // namespace KGE
