#pragma once
// The prefab functions of the scripts' table `editor`.
struct lua_State;

namespace EDIT {

void RegisterPrefabEditorLua(lua_State* L);

} // namespace EDIT
