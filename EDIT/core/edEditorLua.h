#pragma once
// The script table `editor`: the mode functions, the undo functions, the change brush's mode and
// ApplyWater; also the global GenerateGroupIDs.
struct lua_State;

namespace EDIT {

void RegisterEditorLua(lua_State* L);

} // namespace EDIT
