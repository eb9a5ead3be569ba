#pragma once
// The changed marks of the variables the renderer re-applies when scripts change them. A mark is
// raised by the variable's change callback (a script set of a new value, or a touch) on any
// thread, and taken by the render thread.
namespace KGE {
class LuaVar;
}

namespace KR {

void MarkVarChanged(KGE::LuaVar* variable);
// True when the variable was changed since the last call; clears the mark.
bool TakeVarChanged(KGE::LuaVar& variable);

} // namespace KR
